% A planted graph of 100 nodes; each pair measured 1 to 4 times (m), S the means.
n = 100;
rand('state', 1); randn('state', 1);
W = triu(rand(n) < 0.04, 1) .* (0.5 + rand(n));
W = W + W.';
degrees = sum(W > 0, 2);
m = triu(randi(4, n), 1);
m = m + m.' + eye(n);
E = triu(randn(n), 1);
S = W + 0.2 * (E + E.') ./ sqrt(m);

% beta: 3 noise sd, the sd estimated from the data (median absolute deviation).
off = ~eye(n);
v = sqrt(m(off)) .* S(off);
beta = 3 * 1.4826 * median(abs(v - median(v)));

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

found = triu(Z ~= 0, 1);
planted = triu(W > 0, 1);
fprintf('%d iterations, F1 %.3f\n', it, 2 * nnz(found & planted) / (nnz(found) + nnz(planted)));
