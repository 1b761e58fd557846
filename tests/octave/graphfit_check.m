function graphfit_check(plugin_dir)
% GRAPHFIT_CHECK  graphfit on the plug-ins built against Octave in
%   PLUGIN_DIR: the flat prior against a plain ADMM with soft thresholding
%   written here, the optimality conditions of its fits, the sign of the
%   attractive fits, the seed, the path against single fits, the extended
%   BIC against a Newton refit written here, the path's early stop, the
%   rounds of estimated degrees, the choice by stability, the errors of bad
%   inputs, and the demo at a small size.
  t = new_tally('graphfit_check');
  here = fileparts(mfilename('fullpath'));
  matlab_dir = fullfile(here, '..', '..', 'matlab');
  addpath(matlab_dir);
  addpath(plugin_dir);  % in front of matlab/, whose plug-in files are help texts
  checks = {@check_flat_cases, @check_attractive, @check_seed, @check_two_iterations, ...
            @check_path, @check_ebic, @check_early_stop, @check_rounds, @check_stability, ...
            @check_errors, @(t) check_not_built(t, matlab_dir, plugin_dir), @check_demo};
  for k = 1:numel(checks)
    t = checks{k}(t);
  end
  finish(t);
end

% The covariance of N samples of a Gaussian on N nodes whose precision is
% the identity plus a few couplings of both signs, from randn's state SEED.
function [S, X] = problem(n, N, seed)
  randn('state', seed);
  P = eye(n);
  for i = 1:n - 1
    P(i, i + 1) = 0.4 * (-1) ^ i;
    P(i + 1, i) = P(i, i + 1);
  end
  P(1, n) = -0.3;
  P(n, 1) = -0.3;
  P = P + (0.2 - min(0, min(eig(P)))) * eye(n);
  X = (chol(P) \ randn(n, N)).';
  X = X - mean(X);
  S = X.' * X / N;
end

function a = off_max(S)
  a = max(max(abs(S - diag(diag(S)))));
end

% min -log det + tr(S Theta) + alpha sum_{i~=j} |Theta_ij| (attractive: and
% Theta_ij <= 0) by ADMM at a fixed rho with soft thresholding, run until
% both residuals are below 1e-11.
function Theta = plain_admm(S, alpha, attractive)
  n = size(S, 1);
  rho = 1;
  Z = diag(1 ./ diag(S));
  U = zeros(n);
  off = ~eye(n);
  for it = 1:50000
    [Q, D] = eig(rho * (Z - U) - S);
    d = diag(D);
    X = Q * diag((d + sqrt(d .^ 2 + 4 * rho)) / (2 * rho)) * Q.';
    X = (X + X.') / 2;
    V = X + U;
    Z_old = Z;
    if attractive
      Z = min(0, V + alpha / rho);
    else
      Z = sign(V) .* max(0, abs(V) - alpha / rho);
    end
    Z(~off) = V(~off);
    U = U + X - Z;
    if norm(X - Z, 'fro') < 1e-11 && rho * norm(Z - Z_old, 'fro') < 1e-11
      break;
    end
  end
  Theta = Z;
end

% {label, n, samples, randn state, alpha as a share of max |S_ij|, attractive}
function cases = flat_cases()
  cases = {'n 5, light penalty',        5, 40, 1, 0.15, false;
           'n 8, middle penalty',       8, 30, 2, 0.35, false;
           'n 12, heavy penalty',      12, 60, 3, 0.6,  false;
           'n 8, fewer samples than n', 8,  6, 4, 0.3,  false;
           'n 8, attractive',           8, 30, 2, 0.2,  true;
           'n 10, attractive',         10, 50, 5, 0.1,  true};
end

% Each flat case against the plain ADMM and against the optimality conditions.
function t = check_flat_cases(t)
  cases = flat_cases();
  for c = 1:rows(cases)
    [label, n, N, seed, share, attractive] = cases{c, :};
    S = problem(n, N, seed);
    alpha = share * off_max(S);
    t = check_against_plain_admm(t, label, S, alpha, attractive);
    t = check_optimality(t, label, S, alpha, attractive);
  end
end

function t = check_against_plain_admm(t, label, S, alpha, attractive)
  n = size(S, 1);
  want = plain_admm(S, alpha, attractive);
  [got, info] = graphfit(S, 'Alpha', alpha, 'Attractive', attractive, 'Tol', 1e-9, ...
                         'MaxIter', 5000);
  gap = max(abs(got(:) - want(:))) / max(abs(want(:)));
  t = check(t, info.converged && gap < 1e-6, '%s: converged %d, off the plain ADMM by %g', ...
            label, info.converged, gap);
  % The same edges, wherever the plain ADMM's entry is clear of zero.
  clear_of_zero = abs(want) > 1e-6 | want == 0;
  t = check(t, isequal(got(clear_of_zero) ~= 0, want(clear_of_zero) ~= 0), ...
            '%s: other edges than the plain ADMM''s', label);
  t = check(t, nnz(triu(want, 1)) > 0 && nnz(triu(want, 1) == 0) > n, ...
            '%s: the problem has %d of %d pairs nonzero; it should mix both', label, ...
            nnz(triu(want, 1)), n * (n - 1) / 2);
  % At the default tolerance, the same fit to the tolerance.
  [loose, info] = graphfit(S, 'Alpha', alpha, 'Attractive', attractive);
  gap = norm(loose - want, 'fro') / norm(want, 'fro');
  t = check(t, info.converged && gap < 2e-3, '%s, Tol 1e-4: converged %d, off by %g', ...
            label, info.converged, gap);
end

% (S - inv(Theta))_ij = -alpha sign(Theta_ij) where Theta_ij ~= 0, |.| <= alpha
% where it is 0, 0 on the diagonal; attractive: alpha where Theta_ij < 0,
% <= alpha where it is 0.
function t = check_optimality(t, label, S, alpha, attractive)
  n = size(S, 1);
  Theta = graphfit(S, 'Alpha', alpha, 'Attractive', attractive, 'Tol', 1e-9, 'MaxIter', 5000);
  G = S - inv(Theta);
  off = ~eye(n);
  nonzero = off & Theta ~= 0;
  zero = off & Theta == 0;
  slack = 1e-6 * max(1, alpha);
  t = check(t, all(abs(G(nonzero) + alpha * sign(Theta(nonzero))) <= slack), ...
            '%s: a nonzero entry off its condition by %g', label, ...
            max([0; abs(G(nonzero) + alpha * sign(Theta(nonzero)))]));
  if attractive
    t = check(t, all(G(zero) <= alpha + slack), '%s: a zero entry with gradient %g > alpha %g', ...
              label, max([-Inf; G(zero)]), alpha);
  else
    t = check(t, all(abs(G(zero)) <= alpha + slack), ...
              '%s: a zero entry with |gradient| %g > alpha %g', label, ...
              max([-Inf; abs(G(zero))]), alpha);
  end
  t = check(t, all(abs(diag(G)) <= slack), '%s: the diagonal off by %g', label, ...
            max(abs(diag(G))));
end

% No positive off-diagonal entry under 'Attractive', with every prior, on a
% problem whose unconstrained fit has some.
function t = check_attractive(t)
  n = 8;
  S = problem(n, 40, 2);
  alpha = 0.15 * off_max(S);
  free = graphfit(S, 'Alpha', alpha);
  t = check(t, any(free(~eye(n)) > 0), 'the unconstrained fit has no positive entry');
  priors = {'flat', {};
            'degrees', {'Degrees', 2 * ones(n, 1)};
            'estimated', {};
            'rank', {'EdgeCount', 8};
            'rank', {}};
  for p = 1:rows(priors)
    Theta = graphfit(S, 'Alpha', alpha, 'Prior', priors{p, 1}, priors{p, 2}{:}, ...
                     'Attractive', true, 'MaxIter', 100);
    t = check(t, ~any(Theta(~eye(n)) > 0) && nnz(triu(Theta, 1)) > 0, ...
              '%s (row %d), attractive: %d positive and %d negative entries above the diagonal', ...
              priors{p, 1}, p, nnz(triu(Theta, 1) > 0), nnz(triu(Theta, 1) < 0));
  end
end

% The same seed gives the same bits, the report but for the times too;
% degprox's results follow the seed.
function t = check_seed(t)
  n = 10;
  S = problem(n, 40, 6);
  priors = {'flat',      {};
            'degrees',   {'Degrees', [3; 2; 2; 2; 2; 2; 2; 2; 2; 1]};
            'estimated', {};
            'rank',      {}};
  for p = 1:rows(priors)
    args = {'Prior', priors{p, 1}, priors{p, 2}{:}, 'Samples', 40, 'Alphas', 4, 'MaxIter', 80};
    [a, info_a] = graphfit(S, args{:}, 'Seed', 11);
    [b, info_b] = graphfit(S, args{:}, 'Seed', 11);
    t = check(t, same_bits(a, b), '%s: seed 11 twice gave other bits', priors{p, 1});
    timeless = {'eig_seconds', 'operator_seconds', 'refit_seconds'};
    t = check(t, isequal(rmfield(info_a, timeless), rmfield(info_b, timeless)), ...
              '%s: seed 11 twice gave another report', priors{p, 1});
    if any(strcmp(priors{p, 1}, {'degrees', 'estimated'}))
      c = graphfit(S, args{:}, 'Seed', 12);
      t = check(t, ~same_bits(a, c), '%s: seeds 11 and 12 gave the same bits', priors{p, 1});
    end
  end
  [a, info] = graphfit(S, 'Prior', 'degrees', 'Degrees', 2 * ones(n, 1), 'Samples', 40, ...
                       'Alphas', 3, 'MaxIter', 50, 'Seed', 11);
  b = graphfit(S, 'Prior', 'degrees', 'Degrees', 2 * ones(n, 1), 'Samples', 40, ...
               'Alphas', 3, 'MaxIter', 50, 'Seed', 11, 'Threads', 3);
  t = check(t, same_bits(a, b) && info.operator_seconds > 0 && info.eig_seconds > 0, ...
            'degrees: ''Threads'' 3 changed the bits, or no time was counted');
end

% Two ADMM iterations written out, the degree prior's calls seeded with
% Seed and Seed + 1, against graphfit with 'MaxIter', 2: the same numbers;
% a second call seeded as the first gives others.
function t = check_two_iterations(t)
  n = 10;
  S = problem(n, 40, 6);
  alpha = 0.2 * off_max(S);
  degrees = [3; 2; 2; 2; 2; 2; 2; 2; 2; 1];
  got = graphfit(S, 'Alpha', alpha, 'Prior', 'degrees', 'Degrees', degrees, 'MaxIter', 2, ...
                 'Seed', 7);
  want = by_hand(S, alpha, degrees, [7, 8]);
  other = by_hand(S, alpha, degrees, [7, 7]);
  t = check(t, isequal(got, want), 'two iterations: graphfit is %g off the written-out ones', ...
            max(abs(got(:) - want(:))));
  t = check(t, max(abs(other(:) - want(:))) > 1e-6, ...
            'two iterations: a second call seeded 7 or 8 gives one result; the check is idle');
end

function Z = by_hand(S, alpha, degrees, seeds)
  n = size(S, 1);
  rho = 2;
  Z = diag(1 ./ diag(S));
  U = zeros(n);
  for k = 1:2
    % The plug-in's result moves with the last bits of its input, so these
    % are graphfit's own operations, in its order.
    M = rho * (Z - U) - S;
    [Q, D] = eig((M + M.') / 2);
    d = diag(D);
    root = sqrt(d .^ 2 + 4 * rho);
    theta = (d + root) / (2 * rho);
    theta(d < 0) = 2 ./ (root(d < 0) - d(d < 0));
    Theta = bsxfun(@times, Q, theta.') * Q.';
    Theta = (Theta + Theta.') / 2;
    V = Theta + U;
    V = (V + V.') / 2;
    P = reshape(degprox(abs(V), zeros(n), degrees, [], n, rho, alpha, 1, seeds(k)), n, n);
    Z = sign(V) .* P;
    Z(1:n + 1:end) = diag(V);
    Z = (Z + Z.') / 2;
    U = U + Theta - Z;
  end
end

% The path's fit at its last value agrees with a fit at that value alone.
function t = check_path(t)
  n = 8;
  S = problem(n, 30, 2);
  top = off_max(S);
  alphas = top * [0.8, 0.5, 0.3];
  priors = {'flat',    {}, 1e-6;
            'degrees', {'Degrees', 2 * ones(n, 1)}, 0.05;
            'rank',    {'EdgeCount', 8}, 0.05};
  for p = 1:rows(priors)
    args = {'Prior', priors{p, 1}, priors{p, 2}{:}, 'Tol', 1e-9, 'MaxIter', 3000};
    % Samples so many that the extended BIC picks the smallest value here.
    [along, info] = graphfit(S, args{:}, 'Alphas', alphas(end:-1:1), 'Samples', 1e9);
    t = check(t, isequal([info.path.alpha], alphas) && info.alpha == alphas(end), ...
              '%s: the path ran %s and chose %g', priors{p, 1}, mat2str([info.path.alpha]), ...
              info.alpha);
    alone = graphfit(S, args{:}, 'Alpha', alphas(end));
    gap = norm(along - alone, 'fro') / norm(alone, 'fro');
    t = check(t, gap < priors{p, 3}, '%s: path and single fit %g apart', priors{p, 1}, gap);
  end
  % A count of values: log-spaced from max |S_ij| down to AlphaRatio times it.
  [~, info] = graphfit(S, 'Alphas', 5, 'AlphaRatio', 0.1, 'Samples', 30);
  want = top * 0.1 .^ ((0:4) / 4);
  t = check(t, max(abs([info.path.alpha] - want)) <= 1e-12 * top && info.path(1).edges == 0 ...
               && info.path(end).edges > 0, ...
            'Alphas 5: path %s, edges %s', mat2str([info.path.alpha], 4), ...
            mat2str([info.path.edges]));
end

% max log det W - tr(S W) over positive definite W zero off SUPPORT (a
% symmetric logical matrix holding the diagonal), by Newton's method on the
% free entries with a backtracking line search, until the gradient is below
% 1e-12; the maximum and W.
function [loglik, W] = restricted_mle(S, support)
  n = size(S, 1);
  [i, j] = find(triu(support));
  basis = zeros(n * n, numel(i));  % column k: vec of the k-th free entry's symmetric unit
  basis(sub2ind([n, n], i, j) + n * n * (0:numel(i) - 1).') = 1;
  basis(sub2ind([n, n], j, i) + n * n * (0:numel(i) - 1).') = 1;
  objective = @(W) log(det(W)) - sum(sum(S .* W));
  W = diag(1 ./ diag(S));
  for it = 1:200
    Sigma = inv(W);
    gradient = basis.' * reshape(Sigma - S, [], 1);
    if max(abs(gradient)) < 1e-12
      break;
    end
    hessian = basis.' * kron(Sigma, Sigma) * basis;
    step = reshape(basis * (hessian \ gradient), n, n);
    size_of_step = 1;
    while min(eig(W + size_of_step * step)) <= 0 || ...
          objective(W + size_of_step * step) < objective(W)
      size_of_step = size_of_step / 2;
    end
    W = W + size_of_step * step;
    W = (W + W.') / 2;
  end
  loglik = objective(W);
end

% The extended BIC of the fit THETA to N samples of covariance S: the
% restricted maximum likelihood on THETA's support, |E| log N and
% 4 GAMMA |E| log n.
function value = refit_ebic(S, Theta, N, gamma)
  n = size(S, 1);
  edges = nnz(triu(Theta, 1));
  value = -N * restricted_mle(S, Theta ~= 0 | eye(n)) + edges * log(N) + ...
          4 * gamma * edges * log(n);
end

% The chosen value is the path's least EBIC; each EBIC is that of the
% restricted maximum likelihood on the support of a fit at that value
% alone (Newton's method above), not of the shrunken fit's own likelihood.
function t = check_ebic(t)
  n = 10;
  N = 30;
  S = problem(n, N, 7);
  for gamma = [0, 0.25, 1]
    args = {'Samples', N, 'Alphas', 6, 'EbicGamma', gamma, 'Tol', 1e-9, 'MaxIter', 3000, ...
            'PathPatience', 0};
    [Theta, info] = graphfit(S, args{:});
    [least, at] = min([info.path.ebic]);
    t = check(t, info.alpha == info.path(at).alpha, ...
              'gamma %g: chose %g, the least EBIC %g is at %g', gamma, info.alpha, least, ...
              info.path(at).alpha);
    shrunken_gap = 0;
    for a = 1:numel(info.path)
      alone = graphfit(S, 'Alpha', info.path(a).alpha, 'Tol', 1e-9, 'MaxIter', 3000);
      edges = nnz(triu(alone, 1));
      want = refit_ebic(S, alone, N, gamma);
      t = check(t, abs(info.path(a).ebic - want) <= 1e-6 * abs(want) && ...
                   info.path(a).edges == edges, ...
                'gamma %g, alpha %g: EBIC %.10g with %d edges, the refit of a fit alone %.10g with %d', ...
                gamma, info.path(a).alpha, info.path(a).ebic, info.path(a).edges, want, edges);
      shrunken = -N * (log(det(alone)) - trace(S * alone)) + edges * log(N) + ...
                 4 * gamma * edges * log(n);
      shrunken_gap = max(shrunken_gap, abs(shrunken - want));
    end
    t = check(t, shrunken_gap > 1, ['gamma %g: the shrunken fits'' EBIC is within %g of ' ...
              'the refits'': the check is idle'], gamma, shrunken_gap);
    t = check(t, same_bits(Theta, graphfit(S, args{:})), 'gamma %g: the fit is not reproducible', ...
              gamma);
    edges = [info.path.edges];
    t = check(t, numel(unique(edges)) >= 3, 'gamma %g: the path has edges %s only', gamma, ...
              mat2str(edges));
    t = check(t, info.refit_iterations >= numel(info.path) && info.refit_seconds > 0, ...
              'gamma %g: %d refit iterations in %g s for %d values', gamma, ...
              info.refit_iterations, info.refit_seconds, numel(info.path));
  end
  % No refit where no EBIC is taken.
  [~, info] = graphfit(S, 'Alpha', 0.3);
  t = check(t, isnan(info.path.ebic) && info.refit_iterations == 0 && info.refit_seconds == 0, ...
            'one alpha without samples: EBIC %g, %d refit iterations', info.path.ebic, ...
            info.refit_iterations);
  % The default gamma is 0.25.
  [~, info] = graphfit(S, 'Alpha', 0.3, 'Samples', N);
  [~, quarter] = graphfit(S, 'Alpha', 0.3, 'Samples', N, 'EbicGamma', 0.25);
  [~, half] = graphfit(S, 'Alpha', 0.3, 'Samples', N, 'EbicGamma', 0.5);
  t = check(t, info.path.ebic == quarter.path.ebic && info.path.ebic ~= half.path.ebic, ...
            'the default EBIC %g, at gamma 0.25 %g, at 0.5 %g', info.path.ebic, ...
            quarter.path.ebic, half.path.ebic);
end

% The path's index after which the early stop ends it: the first value
% with PATIENCE values in a row, itself the last, whose EBIC is above the
% least before them; all of it where none is.
function last = stop_index(ebic, patience)
  last = numel(ebic);
  rises = 0;
  for a = 2:numel(ebic)
    if ebic(a) > min(ebic(1:a - 1))
      rises = rises + 1;
    else
      rises = 0;
    end
    if rises >= patience
      last = a;
      return;
    end
  end
end

% Under the extended BIC the path stops once PathPatience fitted values in
% a row have an EBIC above the least so far: the values fitted are the
% whole path's first ones, with its bits, up to that point; the choice is
% theirs. 0 and Inf fit the whole path, 3 is the default.
function t = check_early_stop(t)
  n = 10;
  N = 30;
  S = problem(n, N, 7);
  count = 12;
  priors = {'flat', {}; 'estimated', {}};
  for p = 1:rows(priors)
    args = {'Samples', N, 'Alphas', count, 'Prior', priors{p, 1}, priors{p, 2}{:}};
    [~, whole_path] = graphfit(S, args{:}, 'PathPatience', 0);
    [~, unending] = graphfit(S, args{:}, 'PathPatience', Inf);
    full_ebic = [whole_path.path.ebic];
    t = check(t, numel(whole_path.path) == count && isequal(unending.path, whole_path.path), ...
              '%s: PathPatience 0 fitted %d values of %d, Inf %d', priors{p, 1}, ...
              numel(whole_path.path), count, numel(unending.path));
    lengths = zeros(1, 3);
    for patience = 1:3
      [Theta, info] = graphfit(S, args{:}, 'PathPatience', patience);
      want = stop_index(full_ebic, patience);
      lengths(patience) = numel(info.path);
      t = check(t, numel(info.path) == want && ...
                   isequal(info.path, whole_path.path(1:numel(info.path))), ...
                '%s, PathPatience %d: fitted %d values, the EBIC of the whole path %s stops at %d', ...
                priors{p, 1}, patience, numel(info.path), mat2str(full_ebic, 6), want);
      [~, at] = min(full_ebic(1:want));
      t = check(t, info.alpha == whole_path.path(at).alpha, ...
                '%s, PathPatience %d: chose %g, the least EBIC fitted is at %g', priors{p, 1}, ...
                patience, info.alpha, whole_path.path(at).alpha);
      if patience == 3
        t = check(t, same_bits(Theta, graphfit(S, args{:})), ...
                  '%s: PathPatience 3 is not the default', priors{p, 1});
      end
    end
    t = check(t, lengths(1) < count && lengths(1) < lengths(3), ...
              '%s: PathPatience 1 to 3 fitted %s values of %d: the checks are idle', ...
              priors{p, 1}, mat2str(lengths), count);
  end
end

% ROUNDS is 0 for the priors that estimate nothing, else from 1 to
% DegreeRounds at every value, DegreeRounds 1 giving 1; INFO.ROUNDS is the
% chosen value's.
function t = check_rounds(t)
  n = 10;
  N = 30;
  S = problem(n, N, 7);
  priors = {'flat',      {},                         false;
            'degrees',   {'Degrees', 2 * ones(n, 1)}, false;
            'rank',      {'EdgeCount', 9},           false;
            'estimated', {},                         true;
            'rank',      {},                         true};
  for p = 1:rows(priors)
    [name, extra, estimated] = priors{p, :};
    for most = [1, 4]
      [~, info] = graphfit(S, 'Samples', N, 'Alphas', 6, 'Prior', name, extra{:}, ...
                           'DegreeRounds', most, 'PathPatience', 0);
      rounds = [info.path.rounds];
      chosen = find([info.path.alpha] == info.alpha, 1);
      if ~estimated
        ok = all(rounds == 0);
      elseif most == 1
        ok = all(rounds == 1);
      else
        ok = all(rounds >= 1 & rounds <= most);
      end
      t = check(t, ok && numel(rounds) == 6 && info.rounds == rounds(chosen), ...
                '%s (row %d), DegreeRounds %d: rounds %s, chosen %d', name, p, most, ...
                mat2str(rounds), info.rounds);
    end
  end
end

% StARS: the instability nondecreasing from the largest value down, in
% [0, 1/2]; the chosen value the smallest within the threshold; the fit on
% all samples the fit of their covariance at that value. The chain's
% couplings weaken along it, so that the edges turn unstable one by one.
function t = check_stability(t)
  n = 8;
  N = 200;
  P = eye(n);
  for i = 1:n - 1
    P(i, i + 1) = -0.45 * 0.75 ^ (i - 1);
    P(i + 1, i) = P(i, i + 1);
  end
  randn('state', 8);
  X = (chol(P) \ randn(n, N)).';
  Xc = X - mean(X);
  S = Xc.' * Xc / N;
  thresholds = [0.02, 0.05, 0.15];
  chosen = zeros(size(thresholds));
  for k = 1:numel(thresholds)
    threshold = thresholds(k);
    [Theta, info] = graphfit([], 'Data', X, 'Select', 'stability', 'Alphas', 10, ...
                             'StabilitySubsamples', 6, 'StabilityThreshold', threshold);
    D = [info.path.instability];
    t = check(t, numel(D) == 10 && all(diff(D) >= 0) && all(D >= 0 & D <= 0.5) && ...
                 ~isfield(info.path, 'ebic'), ...
              'threshold %g: instability %s', threshold, mat2str(D, 3));
    within = find(D <= threshold, 1, 'last');
    if isempty(within)
      within = 1;
    end
    chosen(k) = find([info.path.alpha] == info.alpha, 1);
    t = check(t, chosen(k) == within, 'threshold %g: chose %g, instability %s along %s', ...
              threshold, info.alpha, mat2str(D, 3), mat2str([info.path.alpha], 3));
    alone = graphfit(S, 'Alpha', info.alpha);
    t = check(t, norm(Theta - alone, 'fro') <= 2e-3 * norm(alone, 'fro'), ...
              'threshold %g: the chosen fit is off the fit of S at its alpha', threshold);
  end
  t = check(t, numel(unique(chosen)) == numel(thresholds) && all(chosen > 1), ...
            'the thresholds chose the path''s values %s: the checks are idle', mat2str(chosen));
  % One alpha: no subsamples; the fit of the samples' covariance, its EBIC
  % from their count.
  [Theta, info] = graphfit([], 'Data', X, 'Select', 'stability', 'Alpha', 0.2, 'Tol', 1e-9, ...
                           'MaxIter', 3000);
  want = refit_ebic(S, Theta, N, 0.25);
  t = check(t, numel(info.path) == 1 && ~isfield(info.path, 'instability') && ...
               abs(info.path.ebic - want) <= 1e-6 * abs(want) && nnz(triu(Theta, 1)) > 0 && ...
               isequal(Theta, graphfit(S, 'Alpha', 0.2, 'Tol', 1e-9, 'MaxIter', 3000)), ...
            'stability at one alpha: EBIC %.10g, the refit''s %.10g', info.path.ebic, want);
  % With a covariance, no samples: the fit at that alpha, no EBIC.
  [Theta, info] = graphfit(S, 'Select', 'stability', 'Alpha', 0.2);
  t = check(t, isequal(Theta, graphfit(S, 'Alpha', 0.2)) && numel(info.path) == 1 && ...
               ~isfield(info.path, 'instability') && isnan(info.path.ebic), ...
            'stability at one alpha of a covariance: another fit, or a path entry selected');
end

% Each bad input raises its identifier; the good call beside them does not.
function t = check_errors(t)
  n = 4;
  S = problem(n, 20, 9);
  X = randn(20, n);
  bad_S = S;
  bad_S(2, 3) = NaN;
  inf_S = S;
  inf_S(1, 1) = Inf;
  skew = S;
  skew(1, 2) = skew(1, 2) + 0.1;
  cases = {
    'a good call',                 {S, 'Alpha', 0.1},                               ''
    'a good call, options in any case', {S, 'ALPHA', 0.1, 'prior', 'FLAT'},         ''
    'S not square',                {ones(3, 4), 'Alpha', 0.1},                      'notSquare'
    'S not symmetric',             {skew, 'Alpha', 0.1},                            'notSymmetric'
    'S not positive semidefinite', {[1, 2; 2, 1], 'Alpha', 0.1},                    'notPositiveSemidefinite'
    'S holding NaN',               {bad_S, 'Alpha', 0.1},                           'notFinite'
    'S holding Inf',               {inf_S, 'Alpha', 0.1},                           'notFinite'
    'S complex',                   {complex(S, 0), 'Alpha', 0.1},                   'badCovariance'
    'S a char',                    {'abcd', 'Alpha', 0.1},                          'badCovariance'
    'S empty without Data',        {[], 'Alpha', 0.1},                              'noCovariance'
    'an unknown option',           {S, 'Alfa', 0.1},                                'unknownOption'
    'a name without a value',      {S, 'Alpha'},                                    'noOptionValue'
    'a number where a name stands', {S, 3, 0.1},                                    'notOptionName'
    'an option twice',             {S, 'Alpha', 0.1, 'alpha', 0.2},                 'repeatedOption'
    'an unknown prior',            {S, 'Alpha', 0.1, 'Prior', 'lasso'},             'unknownPrior'
    'an unknown selection',        {S, 'Samples', 20, 'Select', 'cv'},              'unknownSelect'
    'degrees not given',           {S, 'Alpha', 0.1, 'Prior', 'degrees'},           'noDegrees'
    'degrees too few',             {S, 'Alpha', 0.1, 'Prior', 'degrees', 'Degrees', [1 1 1]}, 'badDegrees'
    'a degree above n',            {S, 'Alpha', 0.1, 'Prior', 'degrees', 'Degrees', [1 1 1 5]}, 'badDegrees'
    'stability without Data',      {S, 'Select', 'stability'},                      'noData'
    'stability without Data, one alpha', {S, 'Alpha', 0.1, 'Select', 'stability'}, ''
    'stability without Data, a path of one', {S, 'Alphas', 0.1, 'Select', 'stability'}, 'noData'
    'StabilityThreshold above 1/2', {[], 'Data', X, 'Select', 'stability', 'StabilityThreshold', 0.6}, 'badOption'
    'EBIC without Samples',        {S},                                             'noSamples'
    'EBIC without Samples, a path', {S, 'Alphas', [0.1, 0.2]},                      'noSamples'
    'Alpha negative',              {S, 'Alpha', -0.1},                              'badAlpha'
    'Alpha and Alphas',            {S, 'Alpha', 0.1, 'Alphas', 3, 'Samples', 20},   'badAlpha'
    'Alphas negative',             {S, 'Alphas', [0.2, -0.1], 'Samples', 20},       'badAlpha'
    'AlphaRatio 0',                {S, 'AlphaRatio', 0, 'Samples', 20},             'badAlpha'
    'Tol 0',                       {S, 'Alpha', 0.1, 'Tol', 0},                     'badOption'
    'MaxIter 2.5',                 {S, 'Alpha', 0.1, 'MaxIter', 2.5},               'badOption'
    'Seed -1',                     {S, 'Alpha', 0.1, 'Seed', -1},                   'badOption'
    'Threads 300',                 {S, 'Alpha', 0.1, 'Threads', 300},               'badOption'
    'Attractive a char',           {S, 'Alpha', 0.1, 'Attractive', 'yes'},          'badOption'
    'Rho 0',                       {S, 'Alpha', 0.1, 'Rho', 0},                     'badOption'
    'PathPatience -1',             {S, 'Samples', 20, 'PathPatience', -1},          'badOption'
    'PathPatience 1.5',            {S, 'Samples', 20, 'PathPatience', 1.5},         'badOption'
    'PathPatience NaN',            {S, 'Samples', 20, 'PathPatience', NaN},         'badOption'
    'PathPatience Inf',            {S, 'Samples', 20, 'PathPatience', Inf},         ''
    'EbicGamma -1',                {S, 'Samples', 20, 'EbicGamma', -1},             'badOption'
    'Data with NaN',               {[], 'Alpha', 0.1, 'Data', [X; NaN(1, n)]},      'badData'
    'Data of other width than S',  {S, 'Alpha', 0.1, 'Data', X(:, 1:3)},            'badData'
    'Samples other than Data''s rows', {[], 'Data', X, 'Samples', 21},              'badSamples'
  };
  for c = 1:rows(cases)
    [label, args, expected] = cases{c, :};
    [~, id] = call_plugin('graphfit', args);
    want = '';
    if ~isempty(expected)
      want = ['graphfit:' expected];
    end
    t = check(t, strcmp(id, want), '%s: expected "%s", got "%s"', label, want, id);
  end
end

% A prior whose plug-in fails, or is not there at all, is graphfit:notBuilt:
% graphfit run from a copy of matlab/ with the plug-in folder off the path,
% once with the plug-ins' help files (their notBuilt error) and once
% without them.
function t = check_not_built(t, matlab_dir, plugin_dir)
  copy = tempname();
  mkdir(copy);
  mkdir(fullfile(copy, 'private'));
  removed = onCleanup(@() remove_folder(copy));
  copyfile(fullfile(matlab_dir, 'graphfit.m'), copy);
  copyfile(fullfile(matlab_dir, 'private', '*.m'), fullfile(copy, 'private'));
  rmpath(plugin_dir);
  rmpath(matlab_dir);
  addpath(copy);
  S = problem(4, 20, 9);
  priors = {'flat', {}; 'degrees', {'Degrees', ones(4, 1)}; 'estimated', {}; 'rank', {}};
  for with_help = [true, false]
    for p = 1:rows(priors)
      names = {'flatprox', 'degprox', 'rankprox'};
      for k = 1:numel(names)
        target = fullfile(copy, [names{k} '.m']);
        if with_help
          copyfile(fullfile(matlab_dir, [names{k} '.m']), copy);
        elseif exist(target, 'file')
          delete(target);
        end
      end
      rehash();
      id = '';
      try
        graphfit(S, 'Alpha', 0.1, 'Prior', priors{p, 1}, priors{p, 2}{:});
      catch err
        id = err.identifier;
      end
      t = check(t, strcmp(id, 'graphfit:notBuilt'), '%s, help files %d: got "%s"', ...
                priors{p, 1}, with_help, id);
    end
  end
  rmpath(copy);
  addpath(matlab_dir);
  addpath(plugin_dir);
  rehash();
  t = check(t, isequal(size(graphfit(S, 'Alpha', 0.1)), [4, 4]), ...
            'graphfit fails with the plug-ins back on the path');
end

% The demo at 14 nodes prints its table and writes a PNG; its scores are
% those of its own fits against its own graph (whose quality at this size
% is not checked: with 14 samples the extended BIC may keep no edge).
function t = check_demo(t)
  png = [tempname() '.png'];
  removed = onCleanup(@() delete(png));
  text = evalc('results = graphfit_demo(png, 14);');
  info = dir(png);
  fid = fopen(png, 'r');
  signature = fread(fid, 8, 'uint8=>double').';
  fclose(fid);
  t = check(t, numel(info) == 1 && info.bytes > 1000 && ...
               isequal(signature, [137, 80, 78, 71, 13, 10, 26, 10]), ...
            'the demo wrote no PNG to %s', png);
  priors = {'flat', 'degrees', 'estimated', 'rank'};
  t = check(t, isequal({results.rows.prior}, priors), 'the demo''s rows are %s', ...
            strjoin({results.rows.prior}, ', '));
  truth = triu(results.precision ~= 0, 1);
  for p = 1:numel(priors)
    row = results.rows(p);
    found = triu(results.fitted.(priors{p}) ~= 0, 1);
    hits = nnz(found & truth);
    t = check(t, row.edges == nnz(found) && ...
                 abs(row.precision - hits / max(nnz(found), 1)) < 1e-12 && ...
                 abs(row.recall - hits / nnz(truth)) < 1e-12 && ...
                 abs(row.f1 - 2 * hits / (nnz(found) + nnz(truth))) < 1e-12, ...
              '%s: the demo''s row disagrees with its fit', priors{p});
    t = check(t, ~isempty(regexp(text, ['\n' priors{p} ' +[0-9.]+ +' num2str(row.edges) ' '], ...
                                 'once')), '%s: no table line in the demo''s output', priors{p});
  end
end
