function [x, second] = call_in_one_second(name, args, after)
% CALL_IN_ONE_SECOND  Calls plug-in NAME with ARGS well inside one second of
%   the clock, and returns the result and that second; with AFTER, in a
%   second later than AFTER. The plug-in reads the C library's time(), which
%   may lag the clock Octave reads by a scheduler tick: the call starts no
%   sooner than 50 ms into a second and must end within it.
  if nargin < 3
    after = -Inf;
  end
  for attempt = 1:40
    now = time();
    if floor(now) <= after || now - floor(now) < 0.05 || now - floor(now) > 0.8
      pause(0.06);
      continue;
    end
    second = floor(now);
    x = call_plugin(name, args);
    if floor(time()) == second
      return;
    end
  end
  error('call_in_one_second:clock', '%s: no call fitted in one second of the clock', name);
end
