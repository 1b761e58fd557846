function t = check(t, ok, varargin)
% CHECK  Counts one check; prints the formatted description when OK is false.
  t.checks = t.checks + 1;
  if ~(islogical(ok) || isnumeric(ok)) || ~isscalar(ok) || ~ok
    t.failures = t.failures + 1;
    fprintf('FAIL %s: %s\n', t.suite, sprintf(varargin{:}));
  end
end
