"""A sparse Gaussian graphical model estimator on the package's operators.

`GraphicalModel` learns the conditional-independence graph of a Gaussian
model: a sparse precision matrix whose nonzero off-diagonal entries are the
graph's edges, by ADMM on ``-log det(T) + tr(S T) + alpha * g(T)``, with g
the penalty of `flatprox`, `degprox` or `rankprox` on the off-diagonal
magnitudes. doc/graphical_model.md is its contract. `scale_free_model`
plants a model to learn and `edge_f1` scores a learned edge set.
"""

import math
import numbers
import time

import numpy as np

from . import degprox, flatprox, rankprox

__all__ = ["GraphicalModel", "edge_f1", "scale_free_model"]

PRIORS = ("flat", "degrees", "estimated", "rank")
SELECTIONS = ("ebic", "stability")
RHO_MAX = 1e6
# The degree operators' loop settles only with a penalty parameter of 2 or more.
RHO_MIN = {"flat": 1e-3, "degrees": 2.0, "estimated": 2.0, "rank": 2.0}
# The degree operators' mirrored pairs agree to about this, relative: their
# ADMM's residual tolerance is never tighter.
OPERATOR_TOL = 5e-4
# A round of estimated degrees but the last runs at most ROUND_ITER
# iterations; the rounds stop once the estimate moves by at most
# ROUND_SETTLE of its total.
ROUND_ITER = 20
ROUND_SETTLE = 0.05
# The extended BIC's likelihood is that of the unpenalized refit on the
# fit's support, by at most REFIT_ITER iterations at REFIT_TOL_FACTOR * tol.
REFIT_ITER = 100
REFIT_TOL_FACTOR = 10.0


def scale_free_model(n, links=1, seed=0, weights=(0.5, 1.0), ridge=0.1):
    """An attractive Gaussian model on a scale-free graph.

    Grows a graph by preferential attachment: nodes ``0..links`` start as a
    clique, each later node links to `links` distinct earlier nodes, each
    drawn with probability proportional to its degree. The edges get weights
    w uniform in `weights`; the precision is the graph's Laplacian plus a
    ridge, ``diag(W 1) + ridge * I - W`` (off-diagonal entries <= 0,
    positive definite), rescaled so that the covariance has unit variances.
    An edge's partial correlation is then ``w_ij / sqrt((s_i + ridge) (s_j +
    ridge))``, s the weighted degrees: strong between nodes of few edges,
    weak at the hubs, where a degree prior helps.

    Parameters
    ----------
    n : int
        Nodes, at least ``links + 1``.
    links : int, optional
        Edges each new node brings, at least 1.
    seed : int, optional
        Seed of ``np.random.default_rng``, which draws the graph and weights.
    weights : (float, float), optional
        The range of the edge weights.
    ridge : float, optional
        Above 0: what keeps the Laplacian from being singular; the smaller,
        the stronger the partial correlations.

    Returns
    -------
    precision, covariance : ndarray of float64, shape (n, n)
        Inverses of each other, the covariance's diagonal all ones.
    """
    if links < 1 or n < links + 1:
        raise ValueError(f"need links >= 1 and n >= links + 1, not n = {n}, links = {links}")
    if not ridge > 0.0:
        raise ValueError(f"ridge must be above 0, not {ridge}")
    rng = np.random.default_rng(seed)
    edges = [(i, j) for j in range(links + 1) for i in range(j)]
    ends = [node for edge in edges for node in edge]
    for node in range(links + 1, n):
        picked = set()
        while len(picked) < links:
            picked.add(ends[rng.integers(len(ends))])
        for other in sorted(picked):
            edges.append((other, node))
            ends += [other, node]
    w = np.zeros((n, n))
    for i, j in edges:
        w[i, j] = w[j, i] = rng.uniform(*weights)
    precision = np.diag(w.sum(axis=1) + ridge) - w
    covariance = np.linalg.inv(precision)
    scale = np.sqrt(np.diag(covariance))
    covariance = covariance / np.outer(scale, scale)
    covariance = (covariance + covariance.T) / 2
    precision = precision * np.outer(scale, scale)
    return precision, covariance


def edge_f1(precision_estimate, precision_true):
    """F1 score of an estimate's edge set against the true one.

    Parameters
    ----------
    precision_estimate, precision_true : array_like, shape (n, n)
        Their nonzero entries above the diagonal are the edges.

    Returns
    -------
    float
        ``2 |E ∩ F| / (|E| + |F|)``; 1 when both are empty.
    """
    found = np.triu(np.asarray(precision_estimate) != 0, 1)
    true = np.triu(np.asarray(precision_true) != 0, 1)
    total = found.sum() + true.sum()
    return 1.0 if total == 0 else 2.0 * float((found & true).sum()) / float(total)


def _integer(value, name, low, high=None):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    if value < low or (high is not None and value > high):
        bound = f"from {low} to {high}" if high is not None else f"at least {low}"
        raise ValueError(f"{name} must be {bound}, not {value}")
    return int(value)


def _number(value, name, low=-math.inf, high=math.inf, low_open=False):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    value = float(value)
    if not (math.isfinite(value) and (value > low if low_open else value >= low) and value <= high):
        side = "above" if low_open else "at least"
        raise ValueError(f"{name} must be finite, {side} {low} and at most {high}, not {value}")
    return value


def _matrix(X, name):
    try:
        array = np.asarray(X)
    except ValueError as error:
        raise ValueError(f"{name} must be a rectangular array: {error}") from None
    if array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must be an array of real numbers, not of dtype {array.dtype}")
    if array.ndim != 2:
        raise ValueError(f"{name} must be a 2-D array, not of shape {array.shape}")
    array = np.array(array, dtype=np.float64)
    if not np.all(np.isfinite(array)):
        raise ValueError(f"{name} has NaN or infinite entries")
    return array


def _covariance(S):
    """S checked square, symmetric and positive semidefinite; symmetrized."""
    S = _matrix(S, "S")
    n = S.shape[0]
    if n == 0 or S.shape[1] != n:
        raise ValueError(f"S must be a square, nonempty matrix, not of shape {S.shape}")
    scale = float(np.abs(S).max())
    if np.abs(S - S.T).max() > 1e-10 * scale:
        raise ValueError("S must be symmetric (within 1e-10 of its largest magnitude)")
    S = (S + S.T) / 2
    if scale > 0:
        lowest = float(np.linalg.eigvalsh(S)[0])
        if lowest < -1e-8 * scale:
            raise ValueError(f"S must be positive semidefinite; its least eigenvalue is {lowest:.3g}")
    return S


def _sample_covariance(X):
    X = _matrix(X, "X")
    if X.shape[0] < 2 or X.shape[1] < 1:
        raise ValueError(f"X must hold at least 2 samples (rows) of at least 1 variable, not {X.shape}")
    centered = X - X.mean(axis=0)
    S = centered.T @ centered / X.shape[0]
    return (S + S.T) / 2


def _edge_pairs(Z):
    i, j = np.nonzero(np.triu(Z != 0, 1))
    return np.column_stack([i, j]).astype(np.int64)


def _degree_counts(Z):
    return (Z != 0).sum(axis=1).astype(np.int64) - (np.diag(Z) != 0)


class _State:
    """ADMM iterates: Theta, Z, the scaled dual U and the penalty rho."""

    def __init__(self, S, rho):
        d = np.diag(S).copy()
        d[d == 0] = 1.0
        self.theta = np.diag(1.0 / d)
        self.Z = self.theta.copy()
        self.U = np.zeros_like(S)
        self.rho = rho

    def copy(self):
        other = object.__new__(_State)
        other.theta, other.Z, other.U = self.theta.copy(), self.Z.copy(), self.U.copy()
        other.rho = self.rho
        return other

    def set_rho(self, rho):
        """rho changed, the scaled dual rescaled so that rho * U stays."""
        self.U *= self.rho / rho
        self.rho = rho

    def balance(self, r, s, rho_min):
        """Residual balancing: rho doubled where the primal residual r is
        ten times the dual s, halved where s is ten times r, within
        [rho_min, RHO_MAX]."""
        if r > 10.0 * s:
            self.set_rho(min(2.0 * self.rho, RHO_MAX))
        elif s > 10.0 * r:
            self.set_rho(max(self.rho / 2.0, rho_min))


class _Operators:
    """The fit's operator calls, seeded seed + k in call order, and timers."""

    def __init__(self, model):
        self.model = model
        self.calls = 0
        self.last_converged = None
        self.eig_seconds = 0.0
        self.operator_seconds = 0.0
        self.refit_seconds = 0.0
        self.refit_iterations = 0

    def prox(self, V, alpha, rho, prior, degrees, edge_count):
        """Z minimizing (alpha / rho) g(Z) + 1/2 ||Z - V||^2 off the diagonal."""
        m = self.model
        sign = -1.0 if m.attractive else None
        A = -V if m.attractive else np.abs(V)
        B = np.zeros_like(V)
        common = dict(rho=rho, beta=alpha, seed=(m.seed + self.calls) % 2**32,
                      threads=m.threads, return_info=True)
        self.calls += 1
        begin = time.perf_counter()
        if prior == "flat":
            X, info = flatprox(A, B, **common)
        elif prior == "rank":
            X, info = rankprox(A, B, alpha=m.power_law, edge_count=edge_count, **common)
        else:
            X, info = degprox(A, B, degrees, exponent=m.exponent, **common)
        self.operator_seconds += time.perf_counter() - begin
        self.last_converged = bool(info["converged"])
        Z = sign * X if sign is not None else np.sign(V) * X
        np.fill_diagonal(Z, np.diag(V))
        return (Z + Z.T) / 2

    def theta_step(self, S, state):
        begin = time.perf_counter()
        d, Q = np.linalg.eigh(state.rho * (state.Z - state.U) - S)
        self.eig_seconds += time.perf_counter() - begin
        T = (Q * _theta_eigenvalues(d, state.rho)) @ Q.T
        return (T + T.T) / 2


def _theta_eigenvalues(d, rho):
    """The roots theta > 0 of rho theta^2 - d theta - 1 = 0, as (d + sqrt(d^2 +
    4 rho)) / (2 rho), or for d < 0 as 2 / (sqrt(d^2 + 4 rho) - d), the same
    value without the cancellation."""
    root = np.sqrt(d * d + 4.0 * rho)
    return np.where(d >= 0, (d + root) / (2.0 * rho), 2.0 / (root - np.minimum(d, 0.0)))


def _admm(S, alpha, state, ops, prior, degrees=None, edge_count=None, cap=None):
    """ADMM at one alpha from state (updated in place), at most cap iterations
    (None: max_iter); its report."""
    m = ops.model
    n = S.shape[0]
    # A degree prior's Z-step is only as exact as its operator: a tighter
    # tolerance would wait on the operator's noise.
    eps_rel = m.tol if prior == "flat" else max(m.tol, OPERATOR_TOL)
    eps_abs = m.tol / 100.0
    rho_min = RHO_MIN[prior]
    if state.rho < rho_min:
        state.set_rho(rho_min)
    r = s = math.inf
    converged = False
    iterations = 0
    limit = m.max_iter if cap is None else min(cap, m.max_iter)
    for iterations in range(1, limit + 1):
        state.theta = ops.theta_step(S, state)
        V = state.theta + state.U
        Z_prev = state.Z
        state.Z = ops.prox((V + V.T) / 2, alpha, state.rho, prior, degrees, edge_count)
        state.U = state.U + state.theta - state.Z
        r = float(np.linalg.norm(state.theta - state.Z))
        s = state.rho * float(np.linalg.norm(state.Z - Z_prev))
        eps_pri = n * eps_abs + eps_rel * max(np.linalg.norm(state.theta), np.linalg.norm(state.Z))
        eps_dual = n * eps_abs + eps_rel * state.rho * np.linalg.norm(state.U)
        if r <= eps_pri and s <= eps_dual:
            converged = True
            break
        if iterations >= 2:
            state.balance(r, s, rho_min)
    return {"iterations": iterations, "primal_residual": r, "dual_residual": s,
            "converged": converged}


def _fit_alpha(S, alpha, state, ops, carried):
    """The fit at one alpha from state; carried holds the estimated degrees or
    edge count between alphas of a path. Returns the ADMM report (iterations
    summed over rounds) with the rounds' count."""
    m = ops.model
    prior = m.prior
    if prior in ("flat", "degrees") or (prior == "rank" and m.edge_count is not None):
        report = _admm(S, alpha, state, ops, prior, degrees=carried["degrees"],
                       edge_count=m.edge_count)
        report["rounds"] = 0
        return report
    operator = "rank" if prior == "rank" else "degrees"

    def run(estimate, cap=None):
        if operator == "rank":
            return _admm(S, alpha, state, ops, "rank", edge_count=estimate, cap=cap)
        return _admm(S, alpha, state, ops, "degrees", degrees=estimate, cap=cap)

    # The first alpha's flat fit gives the first estimate; later alphas
    # start from the last alpha's (a flat fit at each alpha would only
    # hand the degree prior the flat fit's own graph back).
    total = 0
    estimate = carried.get("estimate")
    if estimate is None:
        report = _admm(S, alpha, state, ops, "flat")
        total = report["iterations"]
        estimate = _estimate(state.Z, prior)
    rounds = 0
    for rounds in range(1, m.degree_rounds + 1):
        # A round whose estimate is to be replaced need not converge.
        last = rounds == m.degree_rounds
        report = run(estimate, cap=None if last else ROUND_ITER)
        total += report["iterations"]
        update = _estimate(state.Z, prior)
        settled = _settled(update, estimate)
        if settled and not report["converged"]:
            report = run(estimate)
            total += report["iterations"]
            update = _estimate(state.Z, prior)
        if settled or last:
            break
        estimate = update
    carried["estimate"] = update
    report["iterations"] = total
    report["rounds"] = rounds
    return report


def _settled(update, estimate):
    """The estimate moved by at most ROUND_SETTLE of its total (degrees) or
    of itself (edge count)."""
    change = float(np.abs(np.asarray(update, dtype=np.float64) - estimate).sum())
    return change <= ROUND_SETTLE * max(float(np.sum(estimate)), 1.0)


def _estimate(Z, prior):
    """The edge count of a fit, or its degrees, each raised to at least the
    mean degree rounded half up, and to at least 1."""
    if prior == "rank":
        return int(np.count_nonzero(np.triu(Z, 1)))
    counts = _degree_counts(Z)
    # A node seen with fewer edges than the average is not held to that few:
    # the prior lets the better connected nodes keep more, and holds no node
    # to the few edges a sparse fit found for it.
    return np.maximum(counts, max(int(np.floor(counts.mean() + 0.5)), 1))


def _refit_loglik(S, state, ops):
    """(1/N times) the log-likelihood of the unpenalized fit on state.Z's
    support: ADMM on -log det T + tr(S T) with T zero off the support, the
    Z-step a mask, started from state (not changed). At most REFIT_ITER
    iterations, tolerance REFIT_TOL_FACTOR * tol."""
    m = ops.model
    n = S.shape[0]
    keep = (state.Z != 0) | np.eye(n, dtype=bool)
    work = state.copy()
    # The penalized fit's dual off the support is the refit's start there.
    work.U[keep] = 0.0
    tol = REFIT_TOL_FACTOR * m.tol
    W = work.Z
    begin = time.perf_counter()
    for iterations in range(1, REFIT_ITER + 1):
        d, Q = np.linalg.eigh(work.rho * (W - work.U) - S)
        T = (Q * _theta_eigenvalues(d, work.rho)) @ Q.T
        T = (T + T.T) / 2
        W_prev = W
        W = np.where(keep, T + work.U, 0.0)
        W = (W + W.T) / 2
        work.U = work.U + T - W
        r = float(np.linalg.norm(T - W))
        s = work.rho * float(np.linalg.norm(W - W_prev))
        if r <= n * tol / 100 + tol * max(np.linalg.norm(T), np.linalg.norm(W)) and \
                s <= n * tol / 100 + tol * work.rho * np.linalg.norm(work.U):
            break
        if iterations >= 2:
            work.balance(r, s, RHO_MIN["flat"])
    ops.refit_seconds += time.perf_counter() - begin
    ops.refit_iterations += iterations
    sign, logdet = np.linalg.slogdet(W)
    if sign <= 0:
        W = T
        sign, logdet = np.linalg.slogdet(W)
    return logdet - float(np.sum(S * W))


def _ebic(S, state, ops, n_samples, gamma):
    Z = state.Z
    sign, _ = np.linalg.slogdet(Z)
    if sign <= 0:
        return math.inf
    edges = int(np.count_nonzero(np.triu(Z, 1)))
    n = S.shape[0]
    loglik = n_samples / 2.0 * _refit_loglik(S, state, ops)
    return -2.0 * loglik + edges * math.log(n_samples) + 4.0 * gamma * edges * math.log(n)


class GraphicalModel:
    """Sparse Gaussian graphical model: a penalized precision matrix.

    Minimizes ``-log det(T) + tr(S T) + alpha * g(T)`` over positive definite
    T by ADMM, g the penalty of one of the package's operators on the
    off-diagonal magnitudes (doc/graphical_model.md), along a path of alphas
    chosen by the extended BIC or by stability selection. The parameters are
    kept as given and checked by `fit`.

    Parameters
    ----------
    prior : {'flat', 'degrees', 'estimated', 'rank'}, optional
        'flat': `flatprox`, the graphical lasso. 'degrees': `degprox` with
        the given `degrees`. 'estimated': `degprox` with degrees estimated
        from the fit itself, in alternating rounds. 'rank': `rankprox`.
    alpha : float, optional
        One penalty, no path; None (default) for the path.
    alphas : int or array_like, optional
        That many values (default 20) log-spaced from the largest
        off-diagonal ``|S_ij|`` down to `alpha_ratio` times it, or the values.
    alpha_ratio : float, optional
        In (0, 1]: the path's least alpha over its largest (default 0.05).
    degrees : array_like of int, shape (n,), optional
        The target degrees of prior 'degrees', each in 0..n.
    exponent : float, optional
        degprox's rank-weight exponent (default 1).
    power_law : float, optional
        rankprox's power-law exponent (default 2.5).
    edge_count : int, optional
        rankprox's edge count; None estimates it as 'estimated' does degrees.
    attractive : bool, optional
        Off-diagonal precision <= 0 only (default False: both signs).
    select : {'ebic', 'stability'}, optional
        How the path's alpha is chosen (default 'ebic').
    ebic_gamma : float, optional
        The extended BIC's gamma, at least 0 (default 0.25).
    stability_subsamples : int, optional
        Subsamples of stability selection (default 20).
    stability_threshold : float, optional
        The instability allowed, in (0, 0.5] (default 0.05).
    path_patience : int or None, optional
        Under select='ebic', the path stops once this many fitted alphas in
        a row have an EBIC above the least so far: the denser fits below
        cost the most and are never chosen (default 3). 0 or None fits the
        whole path.
    degree_rounds : int, optional
        At most this many rounds of estimated degrees per alpha (default 5).
    rho : float, optional
        The starting ADMM penalty parameter, above 0 (default 2).
    tol : float, optional
        The relative tolerance of the ADMM residuals (default 1e-4).
    max_iter : int, optional
        ADMM iterations per alpha and round (default 500).
    seed : int, optional
        Operator call k of a fit is seeded ``(seed + k) mod 2**32``; also
        seeds the subsamples (default 0).
    threads : int, optional
        Handed to every operator call (default 1).

    Attributes
    ----------
    precision_ : ndarray, shape (n, n)
        The estimate; its exact zeros off the diagonal are absent edges.
    covariance_ : ndarray, shape (n, n)
        Its inverse (that of the ADMM's positive definite iterate where the
        estimate is not positive definite).
    edges_ : ndarray of int, shape (m, 2)
        The edges as pairs i < j, in row order.
    degrees_ : ndarray of int, shape (n,)
        Each node's edge count.
    alpha_ : float
        The alpha fitted (chosen).
    info_ : dict
        ``iterations``, ``primal_residual``, ``dual_residual``, ``converged``,
        ``rounds``, ``alpha``, ``rho``, ``operator_converged``, ``path`` (per
        alpha: ``alpha``, ``edges``, ``iterations``, ``converged``,
        ``rounds``, and ``ebic`` or
        ``instability``), ``eig_seconds``, ``operator_seconds``,
        ``refit_seconds`` and ``refit_iterations`` (the extended BIC's refits).

    Examples
    --------
    >>> from degree_prox import GraphicalModel, scale_free_model
    >>> import numpy as np
    >>> precision, covariance = scale_free_model(30, seed=1)
    >>> X = np.random.default_rng(2).multivariate_normal(np.zeros(30), covariance, 200)
    >>> model = GraphicalModel(prior="estimated").fit(X)
    >>> model.precision_.shape
    (30, 30)
    """

    _PARAMETERS = ("prior", "alpha", "alphas", "alpha_ratio", "degrees", "exponent",
                   "power_law", "edge_count", "attractive", "select", "ebic_gamma",
                   "stability_subsamples", "stability_threshold", "path_patience",
                   "degree_rounds", "rho",
                   "tol", "max_iter", "seed", "threads")

    def __init__(self, prior="flat", alpha=None, alphas=20, alpha_ratio=0.05, degrees=None,
                 exponent=1.0, power_law=2.5, edge_count=None, attractive=False,
                 select="ebic", ebic_gamma=0.25, stability_subsamples=20,
                 stability_threshold=0.05, path_patience=3, degree_rounds=5, rho=2.0, tol=1e-4,
                 max_iter=500, seed=0, threads=1):
        self.prior = prior
        self.alpha = alpha
        self.alphas = alphas
        self.alpha_ratio = alpha_ratio
        self.degrees = degrees
        self.exponent = exponent
        self.power_law = power_law
        self.edge_count = edge_count
        self.attractive = attractive
        self.select = select
        self.ebic_gamma = ebic_gamma
        self.stability_subsamples = stability_subsamples
        self.stability_threshold = stability_threshold
        self.path_patience = path_patience
        self.degree_rounds = degree_rounds
        self.rho = rho
        self.tol = tol
        self.max_iter = max_iter
        self.seed = seed
        self.threads = threads

    def get_params(self, deep=True):
        """The parameters as a dict, as given to the constructor or set_params."""
        return {name: getattr(self, name) for name in self._PARAMETERS}

    def set_params(self, **params):
        """Sets parameters by name; returns self. An unknown name raises ValueError."""
        for name, value in params.items():
            if name not in self._PARAMETERS:
                raise ValueError(f"unknown parameter {name!r} of GraphicalModel")
            setattr(self, name, value)
        return self

    def __repr__(self):
        changed = [f"{name}={getattr(self, name)!r}" for name, default in
                   zip(self._PARAMETERS, type(self)().get_params().values())
                   if not _same(getattr(self, name), default)]
        return f"GraphicalModel({', '.join(changed)})"

    def fit(self, X, covariance=False, n_samples=None):
        """Fits the model to samples or to a covariance; returns self.

        Parameters
        ----------
        X : array_like, shape (N, n), or (n, n) with ``covariance=True``
            Samples as rows, centered by their column means (S = X^T X / N),
            or the covariance S itself: symmetric, positive semidefinite.
        covariance : bool, optional
            X is a covariance.
        n_samples : int, optional
            With a covariance: the samples behind it, which the extended
            BIC needs when there is a path.

        Returns
        -------
        self

        Raises
        ------
        TypeError
            X or a parameter of the wrong kind.
        ValueError
            X of the wrong shape, NaN or infinite, a covariance not
            symmetric or not positive semidefinite, a parameter out of range,
            an unknown prior or select, degrees missing or of the wrong
            length, stability selection or the extended BIC with a
            covariance and no `alpha` (the extended BIC: no `n_samples`
            either). With `alpha` nothing is selected and neither needs more.
        """
        self._check_parameters()
        if covariance:
            S = _covariance(X)
            samples = None
            N = None if n_samples is None else _integer(n_samples, "n_samples", 1)
        else:
            if n_samples is not None:
                raise ValueError("n_samples goes with covariance=True; samples count themselves")
            samples = _matrix(X, "X")
            S = _sample_covariance(samples)
            N = samples.shape[0]
        n = S.shape[0]
        degrees = self._checked_degrees(n)
        if self.alpha is None:
            if self.select == "stability" and samples is None:
                raise ValueError("select='stability' needs samples, not a covariance")
            if self.select == "ebic" and N is None:
                raise ValueError("select='ebic' with a covariance needs n_samples (or give alpha)")
        ops = _Operators(self)
        grid = self._grid(S)
        if self.alpha is None and self.select == "stability":
            instability = self._instability(samples, grid, ops, degrees)
            chosen, state, report, path = self._path(S, grid, ops, degrees, None,
                                                     instability=instability)
        else:
            chosen, state, report, path = self._path(S, grid, ops, degrees, N)
        self._finish(chosen, state, report, path, ops)
        return self

    def _check_parameters(self):
        if self.prior not in PRIORS:
            raise ValueError(f"prior must be one of {PRIORS}, not {self.prior!r}")
        if self.select not in SELECTIONS:
            raise ValueError(f"select must be one of {SELECTIONS}, not {self.select!r}")
        if self.alpha is not None:
            _number(self.alpha, "alpha", 0.0)
        if not isinstance(self.alphas, numbers.Integral) or isinstance(self.alphas, bool):
            values = np.asarray(self.alphas, dtype=np.float64)
            if values.ndim != 1 or values.size == 0 or not np.all(np.isfinite(values)) \
                    or np.any(values < 0):
                raise ValueError("alphas must be a count or a 1-D array of finite values >= 0")
        else:
            _integer(self.alphas, "alphas", 1)
        _number(self.alpha_ratio, "alpha_ratio", 0.0, 1.0, low_open=True)
        _number(self.exponent, "exponent")
        _number(self.power_law, "power_law")
        if self.edge_count is not None:
            _integer(self.edge_count, "edge_count", 0, 2**31 - 1)
        if not isinstance(self.attractive, (bool, np.bool_)):
            raise TypeError(f"attractive must be a bool, not {type(self.attractive).__name__}")
        _number(self.ebic_gamma, "ebic_gamma", 0.0)
        _integer(self.stability_subsamples, "stability_subsamples", 1)
        _number(self.stability_threshold, "stability_threshold", 0.0, 0.5, low_open=True)
        if self.path_patience is not None:
            _integer(self.path_patience, "path_patience", 0)
        _integer(self.degree_rounds, "degree_rounds", 1)
        _number(self.rho, "rho", 0.0, RHO_MAX, low_open=True)
        _number(self.tol, "tol", 0.0, low_open=True)
        _integer(self.max_iter, "max_iter", 1)
        _integer(self.seed, "seed", 0, 2**32 - 1)
        _integer(self.threads, "threads", 0, 256)

    def _checked_degrees(self, n):
        if self.prior != "degrees":
            return None
        if self.degrees is None:
            raise ValueError("prior='degrees' needs degrees, one per node")
        d = np.asarray(self.degrees)
        if d.dtype.kind not in "iuf" or d.shape != (n,):
            raise ValueError(f"degrees must be {n} numbers, one per node, not of shape {d.shape}")
        if not np.all(np.isfinite(d)) or np.any(d < 0) or np.any(d > n) or np.any(d != np.floor(d)):
            raise ValueError(f"degrees must be whole numbers from 0 to n = {n}")
        return d.astype(np.float64)

    def _grid(self, S):
        """The alphas to fit, largest first."""
        if self.alpha is not None:
            return np.array([float(self.alpha)])
        if not isinstance(self.alphas, numbers.Integral):
            return np.sort(np.asarray(self.alphas, dtype=np.float64))[::-1]
        off = np.abs(S - np.diag(np.diag(S)))
        top = float(off.max())
        if top == 0:
            return np.array([0.0])
        return np.geomspace(top, top * self.alpha_ratio, int(self.alphas))

    def _path(self, S, grid, ops, degrees, N, instability=None):
        """Fits grid from the top, warm started; keeps the chosen alpha's fit."""
        state = _State(S, float(self.rho))
        carried = {"degrees": degrees}
        path = []
        best = None
        rises = 0  # fitted alphas in a row whose EBIC exceeds the least so far
        patience = self.path_patience or 0
        if instability is not None:
            chosen_index = _stable_index(instability, self.stability_threshold)
        for k, alpha in enumerate(grid):
            report = _fit_alpha(S, alpha, state, ops, carried)
            entry = {"alpha": float(alpha), "edges": int(np.count_nonzero(np.triu(state.Z, 1))),
                     "iterations": report["iterations"], "converged": report["converged"],
                     "rounds": report["rounds"]}
            if instability is not None:
                entry["instability"] = float(instability[k])
                keep = k == chosen_index
            else:
                entry["ebic"] = None if N is None else _ebic(S, state, ops, N, self.ebic_gamma)
                keep = best is None or (entry["ebic"] is not None and entry["ebic"] < best[0])
                above = not keep and entry["ebic"] is not None and entry["ebic"] > best[0]
                rises = rises + 1 if above else 0
            path.append(entry)
            self._visit(float(alpha), state.Z)
            if keep:
                best = (entry.get("ebic"), float(alpha), state.copy(), dict(report),
                        ops.last_converged)
            if instability is None and patience > 0 and rises >= patience:
                break
        _, alpha, chosen_state, report, operator_converged = best
        report["operator_converged"] = operator_converged
        return alpha, chosen_state, report, path

    def _visit(self, alpha, Z):
        """Called with each alpha's fit of the final path; a subclass may look."""

    def _instability(self, samples, grid, ops, degrees):
        """Each alpha's instability over the subsamples, made monotone."""
        N = samples.shape[0]
        b = max(2, min(int(math.floor(10.0 * math.sqrt(N))), int(math.floor(0.8 * N))))
        rng = np.random.default_rng(self.seed)
        n = samples.shape[1]
        counts = np.zeros((len(grid), n, n))
        for _ in range(self.stability_subsamples):
            rows = rng.choice(N, size=b, replace=False)
            S = _sample_covariance(samples[rows])
            state = _State(S, float(self.rho))
            carried = {"degrees": degrees}
            for k, alpha in enumerate(grid):
                _fit_alpha(S, alpha, state, ops, carried)
                counts[k] += state.Z != 0
        upper = np.triu_indices(n, 1)
        p = counts[:, upper[0], upper[1]] / self.stability_subsamples
        D = (2.0 * p * (1.0 - p)).mean(axis=1) if p.shape[1] else np.zeros(len(grid))
        return np.maximum.accumulate(D)

    def _finish(self, alpha, state, report, path, ops):
        Z = state.Z
        try:
            np.linalg.cholesky(Z)
            inverse = np.linalg.inv(Z)
        except np.linalg.LinAlgError:
            inverse = np.linalg.inv(state.theta)
        self.precision_ = Z
        self.covariance_ = (inverse + inverse.T) / 2
        self.edges_ = _edge_pairs(Z)
        self.degrees_ = _degree_counts(Z)
        self.alpha_ = alpha
        self.info_ = {
            "iterations": report["iterations"],
            "primal_residual": report["primal_residual"],
            "dual_residual": report["dual_residual"],
            "converged": report["converged"],
            "rounds": report["rounds"],
            "alpha": alpha,
            "rho": state.rho,
            "operator_converged": report["operator_converged"],
            "path": path,
            "eig_seconds": ops.eig_seconds,
            "operator_seconds": ops.operator_seconds,
            "refit_seconds": ops.refit_seconds,
            "refit_iterations": ops.refit_iterations,
        }


def _stable_index(instability, threshold):
    """The index of the smallest alpha (the grid runs down) with instability
    at most threshold; the largest alpha if none is."""
    below = np.nonzero(instability <= threshold)[0]
    return int(below[-1]) if below.size else 0


def _same(a, b):
    if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
        return False
    return type(a) is type(b) and a == b
