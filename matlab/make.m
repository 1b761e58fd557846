function make(varargin)
% MAKE  Build the plug-ins degprox, flatprox, ... with this host's own mex.
%   Run inside MATLAB or GNU Octave from this folder:  cd matlab; make
%   MAKE(OUTDIR) writes the plug-ins into OUTDIR instead of this folder
%   (an empty OUTDIR means this folder).
%   MAKE(OUTDIR, OPTION, ...) passes each OPTION on to MATLAB's mex, for
%   example 'GCC=/usr/bin/g++-12' to build with another compiler; MATLAB
%   then builds them all, as the options may change them.
%
%   A plug-in whose file is newer than every file its build reads (the .cpp
%   files compiled for it, every .h in the source and include folders, and
%   make.m) is not rebuilt; make says so. MAKE('-force') or
%   MAKE(OUTDIR, '-force', ...) rebuilds them all regardless.
%
%   The plug-ins are those named in ../plugins/plugin_list.txt, each built
%   from its ../plugins/<name>_mex.cpp and the shared sources.
%
%   Octave builds degprox.mex etc., MATLAB degprox.mexa64 etc. MATLAB needs
%   g++ 11 or later (the sources are C++20); make stops with an error
%   naming the compiler otherwise. The C++ runtime is linked into each
%   plug-in, so MATLAB's own older copy of it does not matter; make checks
%   the result and says what to do when it still needs a newer runtime.
%   A failed compile raises an error.

  maker = [mfilename('fullpath') '.m'];
  here = fileparts(maker);
  root = fileparts(here);
  forced = strcmp(varargin, '-force');
  force = any(forced);
  args = varargin(~forced);
  outdir = '';
  if ~isempty(args)
    outdir = args{1};
    args(1) = [];
  end
  if isempty(outdir)
    outdir = here;
  end
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end

  % Every .cpp of the library's folders, as CMake builds them, and the
  % shared gateway.
  library = [library_sources(root, {'core', 'weights', 'drivers'}), ...
             {'plugins/plugin_gateway.cpp'}];
  names = plugin_list(root);
  plugins = struct('name', names, ...
                   'sources', cellfun(@(name) {['plugins/' name '_mex.cpp']}, names, ...
                                      'UniformOutput', false));

  include_dirs = fullfile(root, {'core', 'weights', 'drivers', 'plugins', 'api'});
  includes = strcat('-I', include_dirs);
  % Results are defined by the order of operations in the source: no fused
  % multiply-adds, no reassociation.
  flags = '-std=c++20 -O2 -ffp-contract=off -fno-fast-math';

  % Each host's own interrupt query: Octave's signal state, MATLAB's libut.
  % Only MATLAB passes options on, and they may change every plug-in.
  if exist('OCTAVE_VERSION', 'builtin')
    library{end + 1} = 'plugins/interrupt_octave.cpp';
    plugins = out_of_date(plugins, fullfile(root, library), root, include_dirs, maker, ...
                          outdir, 'mex', force);
    build_octave(plugins, fullfile(root, library), root, outdir, flags, includes);
  else
    library{end + 1} = 'plugins/interrupt_libut.cpp';
    plugins = out_of_date(plugins, fullfile(root, library), root, include_dirs, maker, ...
                          outdir, mexext(), force || ~isempty(args));
    build_matlab(plugins, fullfile(root, library), root, outdir, flags, includes, args);
  end
  % The host lists a folder's files once; until it looks again, degprox
  % would still name the help file degprox.m, not the new plug-in.
  rehash();
end

% The .cpp files of FOLDERS under ROOT, as paths relative to ROOT.
function files = library_sources(root, folders)
  files = {};
  for k = 1:numel(folders)
    found = dir(fullfile(root, folders{k}, '*.cpp'));
    files = [files, strcat([folders{k} '/'], sort({found.name}))];
  end
end

% The plug-ins' names, one a line in plugins/plugin_list.txt: the list the
% CMake build reads too.
function names = plugin_list(root)
  text = fileread(fullfile(root, 'plugins', 'plugin_list.txt'));
  names = regexp(text, '^[A-Za-z]\w*', 'match', 'lineanchors');
end

% The plug-ins to build: all when FORCE, else those whose file in OUTDIR is
% missing or not newer than each of its inputs. A plug-in's inputs are its
% own sources, the shared LIBRARY, every header in their folders and in the
% include folders (a .cpp may include any of them), and MAKER, this file.
function stale = out_of_date(plugins, library, root, include_dirs, maker, outdir, ext, force)
  if force
    stale = plugins;
    return;
  end
  folders = unique([include_dirs, cellfun(@fileparts, library, 'UniformOutput', false)]);
  headers = {};
  for k = 1:numel(folders)
    listing = dir(fullfile(folders{k}, '*.h'));
    for h = 1:numel(listing)
      headers{end + 1} = fullfile(folders{k}, listing(h).name);
    end
  end
  shared = modified([library, headers, {maker}]);
  keep = true(size(plugins));
  for k = 1:numel(plugins)
    target = fullfile(outdir, [plugins(k).name '.' ext]);
    built = modified({target});
    inputs = [modified(fullfile(root, plugins(k).sources)), shared];
    if ~isnan(built) && all(built > inputs)
      keep(k) = false;
      fprintf('%s.%s is up to date (newer than its %d sources and make.m): not rebuilt\n', ...
              plugins(k).name, ext, numel(inputs) - 1);
    end
  end
  stale = plugins(keep);
end

% Each file's modification time as a date number; NaN for a missing file,
% which no time is newer than.
function times = modified(files)
  times = nan(size(files));
  for k = 1:numel(files)
    entry = dir(files{k});
    if numel(entry) == 1 && ~entry.isdir
      times(k) = entry.datenum;
    end
  end
end

% MATLAB: each plug-in in one mex call, with 64-bit array sizes, the C++
% runtime linked in statically, MATLAB's libut, whose utIsInterruptPending
% tells the plug-ins of a Ctrl-C, and the C library's threads, which the
% static runtime needs named where the C library keeps them apart (before
% glibc 2.34).
function build_matlab(plugins, library, root, outdir, flags, includes, options)
  if isempty(plugins)
    return;
  end
  require_compiler(options);
  for plugin = plugins
    sources = [fullfile(root, plugin.sources), library];
    fprintf('building %s\n', plugin.name);
    mex('-largeArrayDims', ['CXXFLAGS=$CXXFLAGS ' flags], ...
        'LDFLAGS=$LDFLAGS -static-libstdc++', includes{:}, options{:}, ...
        '-outdir', outdir, '-output', plugin.name, sources{:}, '-lut', '-lpthread');
    check_runtime(fullfile(outdir, [plugin.name '.' mexext()]));
  end
end

% The oldest g++ that builds the sources: C++20 with std::bit_cast.
function require_compiler(options)
  minimum = 11;
  [name, version] = chosen_compiler(options);
  major = sscanf(version, '%d', 1);
  if isempty(major)
    error('make:noCompiler', ['mex has no C++ compiler selected. Install g++ %d or ' ...
          'later and run "mex -setup C++", or name it: make('''', ''GCC=/usr/bin/g++-12'')'], ...
          minimum);
  end
  if major < minimum
    error('make:oldCompiler', ['the plug-ins need g++ %d or later (C++20); mex would use ' ...
          '%s %s. Install a newer g++ and name it: make('''', ''GCC=/usr/bin/g++-12''). ' ...
          'mex warns that a compiler it does not list is unsupported, and builds with it.'], ...
          minimum, name, version);
  end
end

% The compiler mex will run: one named by a GCC= or CXX= option, else the
% one selected for C++. Its version as text, empty when there is none.
function [name, version] = chosen_compiler(options)
  name = '';
  version = '';
  named = regexp(options, '^(GCC|CXX)=(.+)$', 'tokens', 'once');
  named = named(~cellfun(@isempty, named));
  if ~isempty(named)
    name = strtrim(strrep(named{end}{2}, '''', ''));
    [status, text] = system(sprintf('"%s" -dumpfullversion -dumpversion', name));
    if status == 0
      version = strtrim(text);
    end
    return;
  end
  selected = mex.getCompilerConfigurations('C++', 'Selected');
  if ~isempty(selected)
    name = selected(1).Name;
    version = selected(1).Version;
  end
end

% Plug-ins must load with the C++ runtime of the oldest MATLAB supported,
% R2018a (that of GCC 6.3). Linked statically, they need none of it.
function check_runtime(file)
  floors = struct('GLIBCXX', [3 4 22], 'CXXABI', [1 3 10]);
  [status, text] = system(sprintf('objdump -T "%s"', file));
  if status ~= 0
    [status, text] = system(sprintf('readelf --dyn-syms --wide "%s"', file));
  end
  if status ~= 0
    warning('make:runtimeUnchecked', ['could not list the symbol versions of %s ' ...
            '(neither objdump nor readelf ran): check it with objdump -T'], file);
    return;
  end
  newer = {};
  found = unique(regexp(text, '(GLIBCXX|CXXABI)_[0-9]+(\.[0-9]+)*', 'match'));
  for k = 1:numel(found)
    parts = regexp(found{k}, '^([A-Z]+)_(.*)$', 'tokens', 'once');
    if is_newer(sscanf(parts{2}, '%d.').', floors.(parts{1}))
      newer{end + 1} = found{k};
    end
  end
  if ~isempty(newer)
    warning('make:newRuntime', ['%s needs C++ runtime versions newer than MATLAB ' ...
            'R2018a ships (%s): the mex options file links libstdc++ dynamically. Either build ' ...
            'again without it, make('''', ''LINKLIBS=-L"$MATLABROOT/bin/$ARCH" -lmx -lmex ' ...
            '-lmat -lm''), or start MATLAB with the system''s runtime preloaded: ' ...
            'LD_PRELOAD=$(g++ -print-file-name=libstdc++.so.6) matlab'], file, strjoin(newer, ', '));
  end
end

function newer = is_newer(version, floor_version)
  width = max(numel(version), numel(floor_version));
  version(end + 1:width) = 0;
  floor_version(end + 1:width) = 0;
  difference = find(version ~= floor_version, 1);
  newer = ~isempty(difference) && version(difference) > floor_version(difference);
end

% Octave: the shared sources are compiled once, then each plug-in is linked
% from its own gateway sources and those objects.
function build_octave(plugins, library, root, outdir, flags, includes)
  if isempty(plugins)
    return;
  end
  old_flags = getenv('CXXFLAGS');
  base_flags = old_flags;
  if isempty(base_flags)
    base_flags = strtrim(mkoctfile('-p', 'CXXFLAGS'));
  end
  setenv('CXXFLAGS', [base_flags ' ' flags]);
  restore_flags = onCleanup(@() setenv('CXXFLAGS', old_flags));
  objdir = tempname();
  mkdir(objdir);
  remove_objects = onCleanup(@() remove_folder(objdir));

  objects = cell(size(library));
  for k = 1:numel(library)
    [~, base] = fileparts(library{k});
    objects{k} = fullfile(objdir, [base '.o']);
    run_mkoctfile(base, '-c', includes{:}, library{k}, '-o', objects{k});
  end
  for plugin = plugins
    fprintf('building %s\n', plugin.name);
    sources = fullfile(root, plugin.sources);
    run_mkoctfile(plugin.name, '--mex', includes{:}, '-o', ...
                  fullfile(outdir, [plugin.name '.mex']), sources{:}, objects{:});
  end
end

function run_mkoctfile(what, varargin)
  [text, status] = mkoctfile(varargin{:});
  if status ~= 0
    error('make:compileFailed', 'building %s failed:\n%s', what, text);
  end
end

function remove_folder(folder)
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end
