function ok = same_bits(x, y)
% SAME_BITS  True when X and Y are double arrays of one size holding the same
%   bit patterns (so -0 differs from 0, and NaN equals a NaN of its payload).
  ok = isa(x, 'double') && isa(y, 'double') && isreal(x) && isreal(y) ...
       && isequal(size(x), size(y)) ...
       && isequal(typecast(x(:), 'uint64'), typecast(y(:), 'uint64'));
end
