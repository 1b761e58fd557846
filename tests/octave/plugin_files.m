function files = plugin_files(folder, names, extension)
% PLUGIN_FILES  Each plug-in NAMES{k}EXTENSION in FOLDER: its modification
%   time and contents, -1 and [] when it is missing.
  files = struct('mtime', cell(size(names)), 'bytes', []);
  for k = 1:numel(names)
    files(k).mtime = -1;
    file = fullfile(folder, [names{k} extension]);
    [info, status] = stat(file);
    if status == 0
      files(k).mtime = info.mtime;
      fid = fopen(file, 'r');
      files(k).bytes = fread(fid, Inf, 'uint8=>uint8');
      fclose(fid);
    end
  end
end
