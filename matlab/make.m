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

  library = [strcat('core/', {'magnitude_sort.cpp', 'row_prox.cpp', 'symmetric_solver.cpp'}), ...
             strcat('weights/', {'weight_tables.cpp', 'node_scoring.cpp', ...
                                 'rank_reweighting.cpp'}), ...
             strcat('plugins/', {'host_layout.cpp', 'given_degree_entry.cpp', ...
                                 'rank_driven_entry.cpp', 'gateway_checks.cpp'})];
  plugins = struct( ...
    'name', {'degprox', 'flatprox', 'rankprox'}, ...
    'sources', {{'plugins/degprox_mex.cpp', 'plugins/given_degree_gateway.cpp'}, ...
                {'plugins/flatprox_mex.cpp', 'plugins/given_degree_gateway.cpp'}, ...
                {'plugins/rankprox_mex.cpp', 'plugins/rank_driven_gateway.cpp'}});

  includes = strcat('-I', fullfile(root, {'core', 'weights', 'plugins'}));
  % Results are defined by the order of operations in the source: no fused
  % multiply-adds, no reassociation.
  flags = '-std=c++20 -O2 -ffp-contract=off -fno-fast-math';

  for plugin = plugins
    sources = fullfile(root, [plugin.sources, library]);
    fprintf('building %s\n', plugin.name);
    if exist('OCTAVE_VERSION', 'builtin')
      build_octave(plugin.name, outdir, flags, includes, sources);
    else
      mex('-compatibleArrayDims', ['CXXFLAGS=$CXXFLAGS ' flags], includes{:}, ...
          '-outdir', outdir, '-output', plugin.name, sources{:});
    end
  end
end

function build_octave(name, outdir, flags, includes, sources)
  old_flags = getenv('CXXFLAGS');
  base_flags = old_flags;
  if isempty(base_flags)
    base_flags = strtrim(mkoctfile('-p', 'CXXFLAGS'));
  end
  setenv('CXXFLAGS', [base_flags ' ' flags]);
  cleanup = onCleanup(@() setenv('CXXFLAGS', old_flags));
  output = fullfile(outdir, [name '.mex']);
  [text, status] = mkoctfile('--mex', includes{:}, '-o', output, sources{:});
  if status ~= 0
    error('make:compileFailed', 'building %s failed:\n%s', name, text);
  end
end
