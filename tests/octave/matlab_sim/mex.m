function varargout = mex(varargin)
% MEX  Stand-in for MATLAB's mex on 64-bit Linux, for the simulated MATLAB
%   build: it compiles and links as MATLAB's mex drives g++ there.
%
%   mex.getCompilerConfigurations('C++', 'Selected') reports the compiler
%   (environment MEX_SIM_CXX, default g++) and its version, or the version
%   in MEX_SIM_VERSION; 'none' there means no compiler is selected.
%
%   A build call takes -largeArrayDims (the default), -compatibleArrayDims,
%   -outdir, -output, -I, -D, -L<folder>, -l<library>, -v, NAME=value
%   (where $NAME stands for the value so far and $MATLABROOT, $ARCH for the
%   simulated installation) and source files. Each source is compiled with
%     CXX -c -DMATLAB_MEX_FILE -I<simulated headers> CXXFLAGS CXXOPTIMFLAGS
%   where CXXFLAGS starts as MATLAB's Linux default, -std=c++11 included,
%   and linked with
%     CXX LDFLAGS objects LIBRARIES LINKLIBS -o OUTDIR/OUTPUT.mexa64
%   where LDFLAGS holds --no-undefined and the version script that exports
%   mexFunction alone, LIBRARIES the -L and -l options in the order given,
%   and LINKLIBS the stub host libraries (MEX_SIM_LINKLIBS replaces its
%   default, as another options file would). Beside libmx, libmex and
%   libmat the installation has MATLAB's libut, which a plug-in links with
%   -lut. With MEX_SIM_STRICT
%   set, sources that include the host header also get
%   -Wconversion -Wsign-conversion -Werror. Objects are kept in
%   MEX_SIM_ROOT/objects by compile command, so a source compiled the same
%   way again is not recompiled. A failed step raises mex:buildFailed.
  if nargin == 0 && nargout == 1
    varargout{1} = struct('getCompilerConfigurations', @compiler_configurations);
    return;
  end
  build(varargin);
end

function selected = compiler_configurations(language, which)
  assert(strcmp(language, 'C++') && strcmp(which, 'Selected'));
  [cxx, version] = compiler();
  if strcmp(version, 'none')
    selected = [];
  else
    selected = struct('Name', 'g++', 'Version', version, 'Location', cxx);
  end
end

function [cxx, version] = compiler()
  cxx = getenv('MEX_SIM_CXX');
  if isempty(cxx)
    cxx = 'g++';
  end
  version = getenv('MEX_SIM_VERSION');
  if isempty(version)
    version = strtrim(run(sprintf('%s -dumpfullversion -dumpversion', cxx)));
  end
end

function build(args)
  root = simulated_root();
  [cxx, ~] = compiler();
  vars = struct('MATLABROOT', root, 'ARCH', 'glnxa64', 'GCC', cxx, 'CXX', '$GCC', ...
                'CXXFLAGS', '-fexceptions -fPIC -fno-omit-frame-pointer -pthread -std=c++11', ...
                'CXXOPTIMFLAGS', '-O2 -fwrapv -DNDEBUG', ...
                'LDFLAGS', ['-pthread -Wl,--no-undefined -shared -Wl,--version-script,"' ...
                            fullfile(fileparts(mfilename('fullpath')), 'mexFunction.map') '"'], ...
                'LINKLIBS', ['-Wl,-rpath-link,$MATLABROOT/bin/$ARCH -L"$MATLABROOT/bin/$ARCH" ' ...
                             '-lmx -lmex -lmat -lm']);
  if ~isempty(getenv('MEX_SIM_LINKLIBS'))
    vars.LINKLIBS = getenv('MEX_SIM_LINKLIBS');
  end
  defines = {'-DMATLAB_MEX_FILE'};
  libraries = {};
  outdir = pwd();
  output = '';
  sources = {};
  k = 1;
  while k <= numel(args)
    arg = args{k};
    assignment = regexp(arg, '^([A-Z_]+)=(.*)$', 'tokens', 'once');
    if any(strcmp(arg, {'-outdir', '-output'}))
      k = k + 1;
      if strcmp(arg, '-outdir'), outdir = args{k}; else, output = args{k}; end
    elseif strcmp(arg, '-largeArrayDims') || strcmp(arg, '-v')
    elseif strcmp(arg, '-compatibleArrayDims')
      defines{end + 1} = '-DMEX_SIM_32BIT_DIMS';
    elseif strncmp(arg, '-I', 2) || strncmp(arg, '-D', 2)
      defines{end + 1} = ['"' arg '"'];
    elseif ~isempty(regexp(arg, '^-[lL].', 'once'))
      libraries{end + 1} = ['"' arg '"'];
    elseif ~isempty(assignment)
      vars.(assignment{1}) = strrep(assignment{2}, ['$' assignment{1}], vars.(assignment{1}));
    elseif arg(1) == '-'
      error('mex:unknownOption', 'the simulated mex does not know option %s', arg);
    else
      sources{end + 1} = arg;
    end
    k = k + 1;
  end
  record_call(args);
  include = ['-I"' fullfile(fileparts(mfilename('fullpath')), 'include') '"'];
  compile = strjoin([{expand(vars.CXX, vars), '-c'}, defines, {include, ...
                     expand(vars.CXXFLAGS, vars), expand(vars.CXXOPTIMFLAGS, vars)}], ' ');
  objects = cell(size(sources));
  for k = 1:numel(sources)
    objects{k} = compile_source(root, compile, sources{k});
  end
  if isempty(output)
    [~, output] = fileparts(sources{1});
  end
  target = fullfile(outdir, [output '.mexa64']);
  run(sprintf('%s %s %s %s %s -o "%s"', expand(vars.CXX, vars), expand(vars.LDFLAGS, vars), ...
              strjoin(strcat('"', objects, '"'), ' '), strjoin(libraries, ' '), ...
              expand(vars.LINKLIBS, vars), target));
end

% Compiles SOURCE unless an object from the same command and source text is
% kept; returns the object's path.
function object = compile_source(root, compile, source)
  command = compile;
  if ~isempty(getenv('MEX_SIM_STRICT')) && includes_host_header(compile, source)
    command = [command ' -Wconversion -Wsign-conversion -Werror'];
  end
  key = hash('md5', [command char(0) fileread(source)]);
  [~, base] = fileparts(source);
  object = fullfile(root, 'objects', [base '-' key '.o']);
  if ~exist(object, 'file')
    run(sprintf('%s "%s" -o "%s.part"', command, source, object));
    movefile([object '.part'], object);
  end
end

function yes = includes_host_header(compile, source)
  header = fullfile(fileparts(mfilename('fullpath')), 'include', 'mex.h');
  dependencies = run(sprintf('%s -MM "%s"', compile, source));
  yes = ~isempty(strfind(dependencies, header));
end

% The simulated installation: stub host libraries in bin/glnxa64 and the
% object cache, made once per Octave session in MEX_SIM_ROOT (default: a
% temporary folder).
function root = simulated_root()
  persistent made;
  if isempty(made)
    made = getenv('MEX_SIM_ROOT');
    if isempty(made)
      made = fullfile(tempdir(), sprintf('matlab_sim_%d', getpid()));
    end
    libs = fullfile(made, 'bin', 'glnxa64');
    mkdir(libs);
    mkdir(fullfile(made, 'objects'));
    here = fileparts(mfilename('fullpath'));
    stubs = fullfile(here, 'host_stubs.c');
    for lib = {{'mx', '-DSTUB_MX'}, {'mex', '-DSTUB_MEX'}, {'ut', '-DSTUB_UT'}, {'mat', ''}}
      run(sprintf('gcc -shared -fPIC %s -I"%s" "%s" -o "%s"', lib{1}{2}, ...
                  fullfile(here, 'include'), stubs, fullfile(libs, ['lib' lib{1}{1} '.so'])));
    end
  end
  root = made;
end

function text = expand(text, vars)
  for name = {'LINKLIBS', 'LDFLAGS', 'CXXOPTIMFLAGS', 'CXXFLAGS', 'CXX', 'GCC', 'MATLABROOT', 'ARCH'}
    text = strrep(text, ['$' name{1}], vars.(name{1}));
  end
end

function text = run(command)
  [status, text] = system(command);
  if status ~= 0
    error('mex:buildFailed', 'simulated mex: %s\n%s', command, text);
  end
end

function record_call(args)
  global MEX_SIM_CALLS
  MEX_SIM_CALLS{end + 1} = args;
end
