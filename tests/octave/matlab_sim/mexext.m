function ext = mexext()
% MEXEXT  Stand-in for the simulated MATLAB build: MATLAB's plug-in
%   extension on 64-bit Linux.
  ext = 'mexa64';
end
