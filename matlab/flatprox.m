function varargout = flatprox(varargin)
%FLATPROX  Proximal step: symmetric soft thresholding of max(0, A + B).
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
%   Options follow as name-value pairs, in any order, names in any case:
%   'Threads', T solves on at most T threads (1 to 256, or 0 for the cores
%   this process may use; default 1; a call takes fewer where its work is
%   too small to gain from them, and a small call runs on one; the result
%   is the same for every T); 'Seed', SEED is the positional SEED. For
%   example FLATPROX(..., 7, 'Threads', 4). Names are char vectors
%   ('Threads'), not MATLAB strings ("Threads").
%
%   A, B     real double N-by-N matrices (column i of A + B is row i of T)
%   N        number of nodes, truncated toward zero (0 to 46340)
%   RHO      positive, finite
%   BETA     finite, not negative
%
%   [X, INFO] = FLATPROX(...) also returns a struct: PASSES (passes over the
%   rows), CONVERGED (true when every mirrored pair met the tolerance at the
%   last sweep), LARGEST_DISAGREEMENT (the largest |x-y|/(|x|+|y|) of a
%   pair before the final average), DISAGREEING_PAIRS (the pairs beyond the
%   tolerance at the last sweep), LARGEST_GAP (the largest |x-y| of a pair
%   before the final average) and THREADS (the threads the call solved on).
%   X is the same either way.
%
%   A and B are read as their first N*N values in column order; any shape
%   other than N-by-N or a vector of N*N values warns flatprox:notSquare.
%   Ctrl-C stops a call with the error flatprox:interrupted.
%
%   NaN entries in the target warn flatprox:nanTarget, with their count.
%
%   The plug-in must be built first: in Octave or MATLAB, run make in this
%   folder (cd matlab; make). Until then a call gives flatprox:notBuilt.
%
%   Errors have identifiers flatprox:<mnemonic>; the README lists them.
%
%   Example:
%     A = rand(5);
%     X = reshape(flatprox(A, zeros(5), ones(5, 1), [], 5, 1, 0.3, 1, 7), 5, 5);
%
%   See also DEGPROX, RANKPROX.

  not_built('flatprox');
end
