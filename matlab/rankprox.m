function varargout = rankprox(varargin)
%RANKPROX  Proximal step: symmetric shrinkage of max(0, A + B) toward power-law degrees.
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
%   Options follow as name-value pairs, in any order, names in any case:
%   'Threads', T solves on at most T threads (1 to 256, or 0 for the cores
%   this process may use; default 1; a call takes fewer where its work is
%   too small to gain from them, and a small call runs on one; the result
%   is the same for every T); 'Seed', SEED is the positional SEED. For
%   example RANKPROX(..., 7, 'Threads', 4). Names are char vectors
%   ('Threads'), not MATLAB strings ("Threads").
%
%   A, B        real double N-by-N matrices (column i of A + B is row i of T)
%   N           number of nodes, truncated toward zero (0 to 46340)
%   ALPHA       finite; exponent of the power law
%   RHO         positive, finite
%   BETA        finite, not negative
%   EDGE_COUNT  truncated toward zero, 0 to 2^31-1
%
%   [X, INFO] = RANKPROX(...) also returns a struct: PASSES (passes over the
%   rows, in the last solve), CONVERGED (true when every mirrored pair met
%   the tolerance at the last sweep), LARGEST_DISAGREEMENT (the largest
%   |x-y|/(|x|+|y|) of a pair before the final average), DISAGREEING_PAIRS
%   (the pairs beyond the tolerance at the last sweep), LARGEST_GAP (the
%   largest |x-y| of a pair before the final average), THREADS (the
%   threads the call solved on), ITERATIONS (of the rank loop) and STOP
%   ('settled' or 'iterationLimit'). X is the same either way.
%
%   A and B are read as their first N*N values in column order; any shape
%   other than N-by-N or a vector of N*N values warns rankprox:notSquare.
%   Ctrl-C stops a call with the error rankprox:interrupted. An EDGE_COUNT
%   above the N*(N-1)/2 pairs warns rankprox:edgeCountAbovePairs.
%
%   NaN entries in the target warn rankprox:nanTarget, with their count.
%
%   The plug-in must be built first: in Octave or MATLAB, run make in this
%   folder (cd matlab; make). Until then a call gives rankprox:notBuilt.
%
%   Errors have identifiers rankprox:<mnemonic>; the README lists them.
%
%   Example:
%     A = rand(8); A = (A + A') / 2;
%     X = reshape(rankprox(A, zeros(8), 8, 2.5, 1, 0.1, 10, 7), 8, 8);
%
%   See also DEGPROX, FLATPROX.

  not_built('rankprox');
end
