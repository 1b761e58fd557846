% 200 samples of 50 variables whose precision matrix P is a chain.
n = 50;
N = 200;
randn('state', 1);
P = 2 * eye(n) - 0.8 * (diag(ones(n - 1, 1), 1) + diag(ones(n - 1, 1), -1));
X = (chol(P) \ randn(n, N))';

% Learn the graph from their covariance: degrees estimated by the fit,
% alpha chosen on a path of 20 values by the extended BIC.
[Theta, info] = graphfit(cov(X, 1), 'Samples', N, 'Prior', 'estimated');
found = triu(Theta ~= 0, 1);
chain = triu(P ~= 0, 1);
fprintf('alpha %.3f, %d edges, F1 %.2f\n', info.alpha, nnz(found), ...
        2 * nnz(found & chain) / (nnz(found) + nnz(chain)));
