function names = plugin_names(source_dir)
% PLUGIN_NAMES  The plug-ins named in SOURCE_DIR/plugins/plugin_list.txt, one
%   a line: the list that CMake and matlab/make.m build.
  text = fileread(fullfile(source_dir, 'plugins', 'plugin_list.txt'));
  names = regexp(text, '^[A-Za-z]\w*', 'match', 'lineanchors');
end
