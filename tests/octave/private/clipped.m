function s = clipped(s)
% CLIPPED  Sums below zero raised to 0; NaN and -0 kept as they are (max(0, s)
%   would turn NaN into 0).
  s(s < 0) = 0;
end
