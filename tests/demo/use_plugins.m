function use_plugins(plugin_dir)
% USE_PLUGINS  Puts matlab/ and then PLUGIN_DIR on the path, PLUGIN_DIR
%   ahead (matlab/ may hold plug-ins built by make.m), and fails unless
%   each plug-in resolves to its .mex file in PLUGIN_DIR.
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', '..', 'matlab'));
  addpath(plugin_dir);
  for plugin = {'degprox', 'flatprox', 'rankprox'}
    want = fullfile(plugin_dir, [plugin{1} '.mex']);
    if ~strcmp(which(plugin{1}), want)
      error('use_plugins:wrongPlugin', '%s resolves to %s, not %s', plugin{1}, ...
            which(plugin{1}), want);
    end
  end
end
