import numpy as np
from degree_prox import GraphicalModel, edge_f1, scale_free_model

# 200 samples of a Gaussian model on a scale-free graph of 100 nodes.
precision, covariance = scale_free_model(100, links=1, seed=1)
X = np.random.default_rng(2).multivariate_normal(np.zeros(100), covariance, size=200)

# Learn the graph, with degrees the fit estimates as it goes and alpha
# chosen on a path of 20 values by the extended BIC.
model = GraphicalModel(prior="estimated").fit(X)
print(f"alpha {model.alpha_:.3f}, {len(model.edges_)} edges, "
      f"F1 {edge_f1(model.precision_, precision):.2f}")
