function remove_folder(folder)
% REMOVE_FOLDER  Deletes FOLDER and all it holds, without asking.
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end
