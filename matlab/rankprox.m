%RANKPROX  Symmetric shrinkage of max(0, A + B) toward power-law degrees.
%   X = RANKPROX(A, B, N, ALPHA, RHO, BETA, EDGE_COUNT) forms the target
%   T = max(0, A + B) of two N-by-N matrices and returns, as an (N*N)-by-1
%   column, a symmetric matrix whose off-diagonal entries are those of T
%   shrunk toward zero under a degree-weighted ordered L1 penalty. The
%   degrees are a power-law sequence of exponent ALPHA summing to about
%   2 * EDGE_COUNT, handed to the nodes by ranking them: the nodes are
%   ranked, solved, re-ranked by the solution, and solved again, for 2 to
%   50 iterations. Rank weights are log(k+1)^0.25. The diagonal of T is
%   kept. reshape(X, N, N) is the matrix.
%
%   X = RANKPROX(..., SEED) seeds the random step sizes with SEED (a whole
%   number from 0 to 2^32-1) instead of the clock, so that the same inputs
%   give the same result on every call.
%
%   A, B        real double N-by-N matrices (column i of A + B is row i of T)
%   N           number of nodes, truncated toward zero (0 to 46340)
%   ALPHA       finite; exponent of the power law
%   RHO         positive, finite
%   BETA        finite
%   EDGE_COUNT  truncated toward zero, 0 to 2^31-1
%
%   Errors have identifiers rankprox:<mnemonic>; the README lists them.
%
%   Example:
%     A = rand(8); A = (A + A') / 2;
%     X = reshape(rankprox(A, zeros(8), 8, 2.5, 1, 0.1, 10, 7), 8, 8);
%
%   See also DEGPROX, FLATPROX.
