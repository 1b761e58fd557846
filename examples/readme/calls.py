import numpy as np

import degree_prox

rng = np.random.default_rng(1)
n = 40
A = rng.random((n, n))
A = (A + A.T) / 2
B = np.zeros((n, n))
degrees = np.full(n, 5)

X = degree_prox.degprox(A, B, degrees, rho=1.0, beta=0.2, exponent=1.0, seed=7)
X = degree_prox.flatprox(A, B, rho=1.0, beta=0.2)
X, info = degree_prox.rankprox(A, B, alpha=2.5, rho=1.0, beta=0.2, edge_count=100, threads=0,
                               return_info=True)
print(info["converged"], info["disagreeing_pairs"], info["stop"])
