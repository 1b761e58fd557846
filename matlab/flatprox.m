%FLATPROX  Symmetric soft thresholding of max(0, A + B).
%   X = FLATPROX(A, B, DEGREES, UNUSED, N, RHO, BETA, EXPONENT) forms the
%   target T = max(0, A + B) of two N-by-N matrices and returns, as an
%   (N*N)-by-1 column, the symmetric matrix whose off-diagonal entries are
%   those of T soft-thresholded by BETA / RHO, row by row, with mirrored
%   entries brought into agreement. The diagonal of T is kept.
%   reshape(X, N, N) is the matrix. DEGREES, UNUSED and EXPONENT have no
%   effect (DEGREES must still be a real double array of N values, and
%   EXPONENT a real numeric scalar), so that calls can switch between
%   FLATPROX and DEGPROX.
%
%   X = FLATPROX(..., SEED) seeds the solver's random step sizes with SEED
%   (a whole number from 0 to 2^32-1) instead of the clock.
%
%   A, B     real double N-by-N matrices (column i of A + B is row i of T)
%   N        number of nodes, truncated toward zero (0 to 46340)
%   RHO      positive, finite
%   BETA     finite
%
%   Errors have identifiers flatprox:<mnemonic>; the README lists them.
%
%   Example:
%     A = rand(5);
%     X = reshape(flatprox(A, zeros(5), ones(5, 1), [], 5, 1, 0.3, 1, 7), 5, 5);
%
%   See also DEGPROX, RANKPROX.
