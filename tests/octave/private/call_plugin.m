function [x, id, second] = call_plugin(plugin, args, nout)
% CALL_PLUGIN  Calls PLUGIN with ARGS and NOUT results (default 1). X is the
%   first result (SECOND the second, where NOUT asks for it) and ID is
%   empty, or X is empty and ID is the identifier of the error raised (a
%   plain string, '' never comes from a raised error of the plug-ins).
  if nargin < 3
    nout = 1;
  end
  x = [];
  second = [];
  id = '';
  try
    if nout == 0
      feval(plugin, args{:});
      x = ans;
    else
      out = cell(1, nout);
      [out{:}] = feval(plugin, args{:});
      x = out{1};
      if nout >= 2
        second = out{2};
      end
    end
  catch err
    id = err.identifier;
    if isempty(id)
      id = '(error without identifier)';
    end
  end
end
