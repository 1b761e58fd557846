function run_octave_demo(plugin_dir, work_dir, table_file, full_png)
% RUN_OCTAVE_DEMO  Runs matlab/graph_recovery_demo at its 'ci' size, as
%   GRAPH_RECOVERY_DEMO('ci') with no file named, from a copy in WORK_DIR
%   (made anew) with the plug-ins of PLUGIN_DIR, and writes what it prints
%   to TABLE_FILE (and shows it). Beside the copy lies FULL_PNG as
%   graph_recovery_demo.png, where the full demo writes its figure: the ci
%   run is to write WORK_DIR/graph_recovery_demo_ci.png and leave that one
%   as it was. A table of an earlier run is removed first, so that a run
%   that stops early leaves none behind.
  if exist(table_file, 'file')
    delete(table_file);
  end
  if exist(work_dir, 'dir')
    confirm_recursive_rmdir(false, 'local');
    rmdir(work_dir, 's');
  end
  mkdir(work_dir);
  here = fileparts(mfilename('fullpath'));
  copyfile(fullfile(here, '..', '..', 'matlab', 'graph_recovery_demo.m'), work_dir);
  copyfile(full_png, fullfile(work_dir, 'graph_recovery_demo.png'));
  use_plugins(plugin_dir);
  addpath(work_dir);
  copy = fullfile(work_dir, 'graph_recovery_demo.m');
  if ~strcmp(which('graph_recovery_demo'), copy)
    error('run_octave_demo:wrongFile', 'graph_recovery_demo resolves to %s, not %s', ...
          which('graph_recovery_demo'), copy);
  end
  text = evalc('graph_recovery_demo(''ci'')');
  fputs(stdout, text);
  fid = fopen(table_file, 'w');
  fputs(fid, text);
  fclose(fid);
end
