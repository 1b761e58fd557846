function [u, state] = minimal_standard_uniforms(state, count)
%MINIMAL_STANDARD_UNIFORMS  COUNT uniforms in (0, 1) from the minimal standard
%   generator (Park-Miller), state <- 16807 state mod (2^31 - 1), u = state /
%   (2^31 - 1), as a column; STATE (a whole number from 1 to 2^31 - 2) is
%   advanced by COUNT steps. Every product is below 2^46, exact in doubles,
%   so MATLAB and Octave draw the same numbers.
  u = zeros(count, 1);
  for k = 1:count
    state = mod(16807 * state, 2147483647);
    u(k) = state / 2147483647;
  end
end
