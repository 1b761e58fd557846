function make(outdir)
% MAKE  Build degprox, flatprox and rankprox with this host's own mex.
%   Run inside MATLAB or GNU Octave from this folder:  cd matlab; make
%   MAKE(OUTDIR) writes the plug-ins into OUTDIR instead of this folder.
%   Octave builds degprox.mex etc., MATLAB degprox.mexa64 etc. (with
%   -compatibleArrayDims, the 32-bit array dimensions the plug-ins use).
%   A failed compile raises an error.

  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);
  if nargin < 1
    outdir = here;
  end
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end

  library = [strcat('core/', {'candidate_row.cpp', 'magnitude_sort.cpp', 'random_draws.cpp', ...
                                 'row_prox.cpp', 'symmetric_solver.cpp'}), ...
             strcat('weights/', {'weight_tables.cpp', 'node_scoring.cpp', ...
                                 'rank_reweighting.cpp'}), ...
             strcat('plugins/', {'host_layout.cpp', 'given_degree_entry.cpp', ...
                                 'rank_driven_entry.cpp', 'argument_rules.cpp', ...
                                 'gateway_checks.cpp'})];
  plugins = struct( ...
    'name', {'degprox', 'flatprox', 'rankprox'}, ...
    'sources', {{'plugins/degprox_mex.cpp', 'plugins/given_degree_gateway.cpp'}, ...
                {'plugins/flatprox_mex.cpp', 'plugins/given_degree_gateway.cpp'}, ...
                {'plugins/rankprox_mex.cpp', 'plugins/rank_driven_gateway.cpp'}});

  includes = strcat('-I', fullfile(root, {'core', 'weights', 'plugins', 'api'}));
  % Results are defined by the order of operations in the source: no fused
  % multiply-adds, no reassociation.
  flags = '-std=c++20 -O2 -ffp-contract=off -fno-fast-math';

  if exist('OCTAVE_VERSION', 'builtin')
    build_octave(plugins, fullfile(root, library), root, outdir, flags, includes);
  else
    for plugin = plugins
      sources = fullfile(root, [plugin.sources, library]);
      fprintf('building %s\n', plugin.name);
      mex('-compatibleArrayDims', ['CXXFLAGS=$CXXFLAGS ' flags], includes{:}, ...
          '-outdir', outdir, '-output', plugin.name, sources{:});
    end
  end
  % The host lists a folder's files once; until it looks again, degprox
  % would still name the help file degprox.m, not the new plug-in.
  rehash();
end

% Octave: the shared sources are compiled once, then each plug-in is linked
% from its own gateway sources and those objects.
function build_octave(plugins, library, root, outdir, flags, includes)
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
