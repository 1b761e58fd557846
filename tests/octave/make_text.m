function [text, ok] = make_text(args)
% MAKE_TEXT  Runs make(ARGS{:}) in the current folder: what it printed,
%   and whether it ran without an error (an error is printed).
  text = '';
  try
    text = evalc('make(args{:})');
    ok = true;
  catch err
    ok = false;
    fprintf('make failed: %s (%s)\n', err.message, err.identifier);
  end
end
