function finish(t)
% FINISH  Prints the tally and raises an error when any check failed, so
%   that octave-cli exits nonzero.
  fprintf('%s: %d checks, %d failed\n', t.suite, t.checks, t.failures);
  if t.checks == 0
    error('suite:empty', '%s ran no checks', t.suite);
  end
  if t.failures > 0
    error('suite:failed', '%s: %d of %d checks failed', t.suite, t.failures, t.checks);
  end
end
