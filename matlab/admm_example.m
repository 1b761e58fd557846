function result = admm_example()
%ADMM_EXAMPLE  ADMM with DEGPROX as its proximal step, on repeated measurements.
%   ADMM_EXAMPLE plants a weighted graph of 150 nodes, measures every pair
%   1 to 4 times with noise of sd 0.2 per measurement, and recovers the
%   graph from the means S by ADMM for
%
%     min_X  1/2 sum_ij c_ij (X_ij - S_ij)^2  +  g(X),   c_ij = sqrt(m_ij),
%
%   with g the penalty of DEGPROX (planted degrees, exponent 1). The data
%   step is X = (C.*S + rho*(Z - U)) ./ (C + rho), the proximal step one
%   DEGPROX call, the dual step U = U + X - Z. The weights c_ij cut every
%   entry at the same multiple of its own noise sd (beta/c_ij against
%   sigma/c_ij). It prints the noise estimate, the iterations, and the
%   precision, recall and F1 of the found edges, beside one DEGPROX call on
%   S that treats every entry alike.
%
%   RESULT = ADMM_EXAMPLE() also returns them as a struct.
%
%   Build the plug-ins first (cd matlab; make). Runs in under a second.
%
%   See also DEGPROX, GRAPH_RECOVERY_DEMO.

  n = 150;
  sigma = 0.2;                          % noise sd of one measurement
  if exist('OCTAVE_VERSION', 'builtin')
    rand('state', 1); randn('state', 1);  %#ok<RAND>
  else
    rng(1);
  end

  % Planted graph: pair (i, j) an edge with probability w_i w_j / sum(w),
  % weights uniform in [0.5, 1.5).
  w = 2 + 10 * rand(n, 1) .^ 3;
  edges = triu(rand(n) < min(1, w * w.' / sum(w)), 1);
  W = zeros(n);
  W(edges) = 0.5 + rand(nnz(edges), 1);
  W = W + W.';
  degrees = sum(W > 0, 2);

  % Pair (i, j) measured m_ij times: its mean has noise sd sigma / sqrt(m_ij).
  m = triu(randi(4, n), 1);
  m = m + m.' + eye(n);
  E = triu(randn(n), 1);
  S = W + sigma * (E + E.') ./ sqrt(m);

  % The noise sd from the data alone: where no edge is, sqrt(m_ij) * S_ij
  % is noise of sd sigma. Most pairs are no edge, so the median absolute
  % deviation of all of them, times 1.4826, estimates sigma.
  off = ~eye(n);
  sigma_hat = robust_sd(sqrt(m(off)) .* S(off));
  beta = 3 * sigma_hat;

  C = sqrt(m);
  rho = 5;
  X = zeros(n); Z = X; U = X;
  for it = 1:300
    X = (C .* S + rho * (Z - U)) ./ (C + rho);                      % data step
    Z_old = Z;
    Z = reshape(degprox(X, U, degrees, [], n, rho, beta, 1, it), n, n);  % proximal step
    U = U + X - Z;                                                  % dual step
    primal = norm(X - Z, 'fro');
    dual = rho * norm(Z - Z_old, 'fro');
    if max(primal, dual) < 1e-3 * norm(Z, 'fro')
      break;
    end
  end

  planted = triu(W > 0, 1);
  summary.sigma_hat = sigma_hat;
  summary.iterations = it;
  summary.primal = primal;
  summary.dual = dual;
  [summary.precision, summary.recall, summary.f1] = scores(Z, planted);
  % One call on S, every entry cut at 3 sd of all the means together.
  one = reshape(degprox(S, zeros(n), degrees, [], n, 1, 3 * robust_sd(S(off)), 1, 1), n, n);
  [summary.one_call_precision, summary.one_call_recall, summary.one_call_f1] = scores(one, planted);

  fprintf('%d nodes, %d planted edges; noise sd %.2f per measurement, estimated %.3f\n', ...
          n, nnz(planted), sigma, sigma_hat);
  fprintf('ADMM (rho = %g, beta = %.3f): %d iterations, primal %.2g, dual %.2g\n', ...
          rho, beta, it, primal, dual);
  fprintf('ADMM:                precision %.3f, recall %.3f, F1 %.3f\n', summary.precision, ...
          summary.recall, summary.f1);
  fprintf('one call on S alone: precision %.3f, recall %.3f, F1 %.3f\n', ...
          summary.one_call_precision, summary.one_call_recall, summary.one_call_f1);
  if nargout > 0
    result = summary;
  end
end

% The median absolute deviation, scaled by 1.4826 to the sd of Gaussian data.
function sd = robust_sd(v)
  sd = 1.4826 * median(abs(v - median(v)));
end

function [precision, recall, f1] = scores(Z, planted)
  found = triu(Z ~= 0, 1);
  hits = nnz(found & planted);
  precision = hits / max(nnz(found), 1);
  recall = hits / nnz(planted);
  f1 = 2 * hits / (nnz(found) + nnz(planted));
end
