function varargout = degprox(varargin)
%DEGPROX  Proximal step: symmetric shrinkage of max(0, A + B) toward given node degrees.
%   X = DEGPROX(A, B, DEGREES, UNUSED, N, RHO, BETA, EXPONENT) forms the
%   target T = max(0, A + B) of two N-by-N matrices and returns, as an
%   (N*N)-by-1 column, the symmetric matrix whose off-diagonal entries are
%   those of T shrunk toward zero: in the row of node i the k-th largest
%   magnitude is charged BETA * w(k) / w(DEGREES(i)) / RHO, with rank
%   weights w(k) = log(k+1)^EXPONENT (degree 0: 1.1 times the charge of
%   degree 1). The diagonal of T is kept. reshape(X, N, N) is the matrix.
%
%   X = DEGPROX(..., SEED) seeds the solver's random step sizes with SEED
%   (a whole number from 0 to 2^32-1) instead of the clock, so that the
%   same inputs give the same result on every call.
%
%   Options follow as name-value pairs, in any order, names in any case:
%   'Threads', T solves on at most T threads (1 to 256, or 0 for the cores
%   this process may use; default 1; a call takes fewer where its work is
%   too small to gain from them, and a small call runs on one; the result
%   is the same for every T); 'Seed', SEED is the positional SEED. For
%   example DEGPROX(..., 7, 'Threads', 4). Names are char vectors
%   ('Threads'), not MATLAB strings ("Threads").
%
%   A, B     real double N-by-N matrices (column i of A + B is row i of T)
%   DEGREES  real double vector of N target degrees, each truncating to 0..N
%   UNUSED   any array; it has no effect
%   N        number of nodes, truncated toward zero (0 to 46340)
%   RHO      positive, finite; divides the penalty and the dual steps
%   BETA     finite, not negative; scales the penalty
%   EXPONENT finite; power of the rank weights
%
%   [X, INFO] = DEGPROX(...) also returns a struct: PASSES (passes over the
%   rows), CONVERGED (true when every mirrored pair met the tolerance at the
%   last sweep), LARGEST_DISAGREEMENT (the largest |x-y|/(|x|+|y|) of a
%   pair before the final average), DISAGREEING_PAIRS (the pairs beyond the
%   tolerance at the last sweep), LARGEST_GAP (the largest |x-y| of a pair
%   before the final average) and THREADS (the threads the call solved on).
%   X is the same either way.
%
%   A and B are read as their first N*N values in column order; any shape
%   other than N-by-N or a vector of N*N values warns degprox:notSquare.
%   Ctrl-C stops a call with the error degprox:interrupted.
%
%   NaN entries in the target warn degprox:nanTarget, with their count.
%
%   The plug-in must be built first: in Octave or MATLAB, run make in this
%   folder (cd matlab; make). Until then a call gives degprox:notBuilt.
%
%   Errors have identifiers degprox:<mnemonic>, e.g. degprox:badDegree;
%   the README lists them all.
%
%   Example:
%     A = rand(6); A = (A + A') / 2;
%     X = reshape(degprox(A, zeros(6), 2 * ones(6, 1), [], 6, 1, 0.2, 1, 7), 6, 6);
%
%   See also FLATPROX, RANKPROX.

  not_built('degprox');
end
