function matlab_build_check(source_dir, out_dir, table_file)
% MATLAB_BUILD_CHECK  Runs the MATLAB branch of matlab/make.m in Octave, with
%   MATLAB's exist, mexext and mex stood in for by matlab_sim/, so that the
%   plug-ins are compiled and linked as MATLAB's mex does on 64-bit Linux,
%   against headers with size_t sizes and stub host libraries. Checks that
%   each plug-in builds, exports mexFunction alone (version MEX), polls
%   libut's utIsInterruptPending, links no C++ runtime, and that make stops on a compiler that is too old and warns
%   when an options file links the runtime dynamically. Then, in a copy of
%   the sources, that make rebuilds exactly the plug-ins whose sources,
%   headers or make.m are newer than them, all with '-force' or options for
%   mex, and none when nothing changed. The plug-ins expected are those of
%   the C++ list, TABLE_FILE (plugin_table).
  t = new_tally('matlab_build_check');
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, 'matlab_sim'));
  addpath(fullfile(source_dir, 'matlab'));
  setenv('MEX_SIM_STRICT', '1');
  setenv('MEX_SIM_ROOT', fullfile(out_dir, 'matlab_root'));
  names = {plugin_table(table_file).name};
  % Plug-ins left by an earlier run would be up to date and not rebuilt.
  for folder = {'compiler1', 'compiler2', 'shared_runtime'}
    remove_plugins(fullfile(out_dir, folder{1}), names);
  end

  % The compiler mex has, and the floor (g++ 11) where it is installed.
  compilers = {''};
  if system('command -v g++-11 >/dev/null 2>&1') == 0
    compilers{end + 1} = 'g++-11';
  else
    fprintf('g++-11 is not installed: the build with the oldest supported compiler is skipped\n');
  end
  for c = 1:numel(compilers)
    setenv('MEX_SIM_CXX', compilers{c});
    folder = fullfile(out_dir, sprintf('compiler%d', c));
    [ok, warn_id] = run_make(folder, {});
    t = check(t, ok, 'make with compiler "%s" failed', compilers{c});
    t = check(t, isempty(warn_id), 'make with compiler "%s" warned %s', compilers{c}, warn_id);
    t = check_plugins(t, folder, names, false);
  end
  setenv('MEX_SIM_CXX', '');

  % Compilers make must refuse, with the identifier and the floor named.
  refusals = {'10.2.1', 'make:oldCompiler', 'g++ 11 or later';
              '8',      'make:oldCompiler', 'GCC=';
              'none',   'make:noCompiler',  'mex -setup C++'};
  for k = 1:rows(refusals)
    setenv('MEX_SIM_VERSION', refusals{k, 1});
    [ok, ~, err] = run_make(fullfile(out_dir, 'refused'), {});
    t = check(t, ~ok && strcmp(err.identifier, refusals{k, 2}), ...
              'compiler version %s: expected %s, got "%s"', refusals{k, 1}, refusals{k, 2}, ...
              err.identifier);
    t = check(t, ~ok && ~isempty(strfind(err.message, refusals{k, 3})), ...
              'compiler version %s: message "%s" does not say "%s"', refusals{k, 1}, ...
              err.message, refusals{k, 3});
  end
  setenv('MEX_SIM_VERSION', '');

  % An options file whose LINKLIBS names -lstdc++ links the shared runtime
  % despite -static-libstdc++: make must say so and what to do, and the
  % override it names must give a clean build.
  setenv('MEX_SIM_LINKLIBS', '-L"$MATLABROOT/bin/$ARCH" -lmx -lmex -lmat -lm -lstdc++');
  folder = fullfile(out_dir, 'shared_runtime');
  [ok, warn_id, ~, warn_text] = run_make(folder, {});
  t = check(t, ok && strcmp(warn_id, 'make:newRuntime'), ...
            'LINKLIBS with -lstdc++: expected warning make:newRuntime, got "%s"', warn_id);
  override = regexp(warn_text, '''(LINKLIBS=[^'']*)''', 'tokens', 'once');
  t = check(t, ~isempty(override) && ~isempty(strfind(warn_text, 'LD_PRELOAD')), ...
            'make:newRuntime does not name the LINKLIBS override and LD_PRELOAD: %s', warn_text);
  t = check_plugins(t, folder, names, true);
  if ~isempty(override)
    [ok, warn_id] = run_make(folder, override);
    t = check(t, ok && isempty(warn_id), 'make with %s: ok %d, warning "%s"', override{1}, ...
              ok, warn_id);
    t = check_plugins(t, folder, names, false);
  end
  setenv('MEX_SIM_LINKLIBS', '');

  t = check_rebuilds(t, source_dir, fullfile(out_dir, 'tree'), names);
  finish(t);
end

% Runs make again and again in a copy of the sources in TREE, after giving
% one file a time no older than the plug-ins, and checks which plug-ins mex
% built. Each run starts with every source at one time and every plug-in
% 10 s later.
function t = check_rebuilds(t, source_dir, tree, names)
  global MEX_SIM_CALLS
  if exist(tree, 'dir')
    confirm_recursive_rmdir(false, 'local');
    rmdir(tree, 's');
  end
  mkdir(fullfile(tree, 'matlab'));
  copyfile(fullfile(source_dir, 'matlab', 'make.m'), fullfile(tree, 'matlab'));
  for folder = {'core', 'weights', 'drivers', 'plugins', 'api'}
    copyfile(fullfile(source_dir, folder{1}), fullfile(tree, folder{1}));
  end
  % The copy of make.m, which finds the sources beside its folder.
  real_make = fullfile(source_dir, 'matlab');
  rmpath(real_make);
  addpath(fullfile(tree, 'matlab'));
  restore_path = onCleanup(@() path_back(fullfile(tree, 'matlab'), real_make));
  t = check(t, strcmp(which('make'), fullfile(tree, 'matlab', 'make.m')), ...
            'make resolves to %s, not the copy in %s', which('make'), tree);

  sources = floor(time()) - 3600;
  % Each row: label, a file given a new time ('' none) or a plug-in removed
  % (a path ending in .mexa64), that time in seconds after the sources (the
  % plug-ins are at 10: a file as old as they are may have been changed
  % after the build in the same second), the output folder in TREE (matlab:
  % make's default, not named), the further arguments, the plug-ins make
  % must build.
  none = {};
  cases = {'no plug-in built yet',     '',                             0,  'out',    {},         names;
           'nothing changed',          '',                             0,  'out',    {},         none;
           'degprox''s own source',    'plugins/degprox_mex.cpp',      20, 'out',    {},         {'degprox'};
           'rankprox''s own source',   'plugins/rankprox_mex.cpp',     20, 'out',    {},         {'rankprox'};
           'same second as the plug-ins', 'plugins/flatprox_mex.cpp',  10, 'out',    {},         {'flatprox'};
           'flatprox removed',         'out/flatprox.mexa64',          0,  'out',    {},         {'flatprox'};
           'a shared source',          'weights/node_scoring.cpp',     20, 'out',    {},         names;
           'a shared header',          'core/padded.h',                20, 'out',    {},         names;
           'a header only included',   'api/degree_prox.h',            20, 'out',    {},         names;
           'MATLAB''s interrupt query', 'plugins/interrupt_libut.cpp', 20, 'out',    {},         names;
           'Octave''s interrupt query', 'plugins/interrupt_octave.cpp', 20, 'out',   {},         none;
           'make.m',                   'matlab/make.m',                20, 'out',    {},         names;
           'an option for mex',        '',                             0,  'out',    {'-v'},     names;
           '-force',                   '',                             0,  'out',    {'-force'}, names;
           '-force, default folder',   '',                             0,  'matlab', {'-force'}, names;
           'nothing changed, default folder', '',                      0,  'matlab', {},         none};
  for r = 1:rows(cases)
    [label, changed, at, folder, args, rebuilt] = cases{r, :};
    out = fullfile(tree, folder);
    system(sprintf('find "%s" -type f -exec touch -m -d @%d {} +', tree, sources));
    for k = 1:numel(names)
      plugin = fullfile(out, [names{k} '.mexa64']);
      if exist(plugin, 'file')
        system(sprintf('touch -m -d @%d "%s"', sources + 10, plugin));
      end
    end
    if ~isempty(regexp(changed, '\.mexa64$', 'once'))
      delete(fullfile(tree, changed));
    elseif ~isempty(changed)
      system(sprintf('touch -m -d @%d "%s"', sources + at, fullfile(tree, changed)));
    end
    if ~strcmp(folder, 'matlab')
      args = [{out}, args];
    end
    before = snapshot(out, names);
    MEX_SIM_CALLS = {};
    [text, ok] = make_text(args);
    fprintf('%s:\n%s', label, text);
    t = check(t, ok, '%s: make raised an error', label);
    outputs = cellfun(@(call) call{find(strcmp(call, '-output')) + 1}, MEX_SIM_CALLS, ...
                      'UniformOutput', false);
    t = check(t, isequal(sort(outputs), sort(rebuilt)), '%s: mex built {%s}, expected {%s}', ...
              label, strjoin(outputs, ', '), strjoin(rebuilt, ', '));
    after = snapshot(out, names);
    t = check_make_output(t, label, text, names, '.mexa64', before, after, rebuilt);
  end
end

function files = snapshot(folder, names)
  files = plugin_files(folder, names, '.mexa64');
end

function path_back(copy, original)
  rmpath(copy);
  addpath(original);
end

function remove_plugins(folder, names)
  for k = 1:numel(names)
    file = fullfile(folder, [names{k} '.mexa64']);
    if exist(file, 'file')
      delete(file);
    end
  end
end

function [ok, warn_id, err, warn_text] = run_make(folder, options)
  ok = false;
  err = struct('identifier', '', 'message', '');
  lastwarn('', '');
  try
    make(folder, options{:});
    ok = true;
  catch caught
    err = caught;
  end
  [warn_text, warn_id] = lastwarn();
end

% Each plug-in in FOLDER exists, exports mexFunction alone under version
% MEX, and needs the shared C++ runtime exactly when RUNTIME_EXPECTED.
function t = check_plugins(t, folder, names, runtime_expected)
  for k = 1:numel(names)
    file = fullfile(folder, [names{k} '.mexa64']);
    if ~exist(file, 'file')
      t = check(t, false, '%s was not built', file);
      continue;
    end
    [~, defined] = system(sprintf('nm -D --defined-only "%s"', file));
    symbols = regexp(defined, '^\S+ ([^A]) (\S+)$', 'tokens', 'lineanchors');
    exported = cellfun(@(s) regexprep(s{2}, '@.*', ''), symbols, 'UniformOutput', false);
    t = check(t, isequal(exported, {'mexFunction'}), '%s exports %s', file, strjoin(exported, ', '));
    [~, table] = system(sprintf('objdump -T "%s"', file));
    t = check(t, ~isempty(regexp(table, '\sMEX\s+mexFunction\s*$', 'lineanchors', 'once')), ...
              '%s: mexFunction does not carry version MEX', file);
    [~, dynamic] = system(sprintf('readelf -d "%s"', file));
    % Ctrl-C is MATLAB's pending-interrupt query, in its utility library.
    t = check(t, ~isempty(strfind(dynamic, '[libut.so]')) && ...
                 ~isempty(regexp(table, '\sutIsInterruptPending\s*$', 'lineanchors', 'once')), ...
              '%s: does not poll utIsInterruptPending from libut', file);
    runtime = ~isempty(strfind(dynamic, 'libstdc++')) || ~isempty(strfind(table, 'GLIBCXX_')) ...
              || ~isempty(strfind(table, 'CXXABI_'));
    t = check(t, runtime == runtime_expected, '%s: needs the shared C++ runtime: %d', file, runtime);
  end
end
