% A: the observed matrix, here a planted graph of 200 nodes in noise of sd 0.2.
n = 200;
rand('state', 2); randn('state', 2);
W = triu(rand(n) < 0.02, 1) .* (0.5 + rand(n));
W = W + W.';
E = triu(randn(n), 1);
A = W + 0.2 * (E + E.');
rho = 1;

off = ~eye(n);
a = A(off);
sigma_hat = 1.4826 * median(abs(a - median(a)));
beta = 3 * sigma_hat * rho;   % a charge beta/rho of 3 sd
X = reshape(degprox(A, zeros(n), sum(W > 0, 2), [], n, rho, beta, 1, 7), n, n);
fprintf('noise sd %.3f estimated; %d edges found, %d planted\n', sigma_hat, ...
        nnz(triu(X, 1)), nnz(triu(W, 1)));
