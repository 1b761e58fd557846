function run_octave_demo(plugin_dir, table_file, png_file)
% RUN_OCTAVE_DEMO  Runs matlab/graph_recovery_demo at its 'ci' size with the
%   plug-ins of PLUGIN_DIR, writes what it prints to TABLE_FILE (and shows
%   it) and its figure to PNG_FILE. Files of an earlier run are removed
%   first, so that a run that stops early leaves none behind.
  use_plugins(plugin_dir);
  for file = {table_file, png_file}
    if exist(file{1}, 'file')
      delete(file{1});
    end
  end
  text = evalc('graph_recovery_demo(''ci'', png_file)');
  fputs(stdout, text);
  fid = fopen(table_file, 'w');
  fputs(fid, text);
  fclose(fid);
end
