function r = exist(name, varargin)
% EXIST  Stand-in for the simulated MATLAB build: OCTAVE_VERSION does not
%   exist, everything else is as Octave sees it.
  if strcmp(name, 'OCTAVE_VERSION')
    r = 0;
  else
    r = builtin('exist', name, varargin{:});
  end
end
