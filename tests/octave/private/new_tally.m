function t = new_tally(suite)
% NEW_TALLY  An empty record of checks for the suite named SUITE.
  t = struct('suite', suite, 'checks', 0, 'failures', 0);
end
