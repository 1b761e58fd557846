function not_built(name)
%NOT_BUILT  The error of a plug-in's help file, called where the plug-in
%   NAME.mex (Octave) or NAME.mexa64 (MATLAB), which comes first, is not
%   in the help file's folder.
  here = fileparts(fileparts(mfilename('fullpath')));
  error([name ':notBuilt'], ['%s is not built: run make in %s first ' ...
         '(cd(''%s''); make), then call it again'], name, here, here);
end
