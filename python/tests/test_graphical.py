"""GraphicalModel: the flat fit against a plain NumPy ADMM, against the
optimality conditions of the graphical lasso and against scikit-learn's
graphical_lasso; the degree priors' and the attractive option's wiring;
seeds and threads; the path and its EBIC choice; the estimator's parameters
as scikit-learn handles them; bad input; and the demo.

The tolerances come from the ADMM's stopping rule. At a stop, the Θ-step's
and Z-step's optimality give S − Θ⁻¹ + ρU = −ρ(Z − Z_prev) with ρU a
subgradient of α·g at Z: the optimality conditions hold at Θ to the dual
residual s ≤ ε_dual, and Z is within the primal residual r ≤ ε_pri of Θ.
"""

import inspect
import math
import os
import subprocess
import sys
import warnings
import xml.etree.ElementTree as ET

import numpy as np
import pytest

import degree_prox
from degree_prox import GraphicalModel, scale_free_model

sklearn_covariance = pytest.importorskip("sklearn.covariance")
sklearn_base = pytest.importorskip("sklearn.base")

DEMO = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "graphical_demo.py")


# --- problems and oracles ---------------------------------------------------


def mixed_model(n, seed):
    """A sparse precision matrix on a random tree whose edges have both
    signs, diagonally dominant, and its covariance."""
    rng = np.random.default_rng(seed)
    P = np.zeros((n, n))
    for i in range(1, n):
        j = rng.integers(0, i)
        P[i, j] = P[j, i] = (1 if i % 2 else -1) * rng.uniform(0.3, 0.6)
    P += np.diag(np.abs(P).sum(axis=1) + 0.5)
    return P, np.linalg.inv(P)


def samples(covariance, count, seed):
    factor = np.linalg.cholesky(covariance)
    return np.random.default_rng(seed).standard_normal((count, len(covariance))) @ factor.T


def mixed_problem(n, seed, per_node=4):
    """Samples of a mixed_model and their covariance (scikit-learn's,
    centred, divided by N)."""
    P, C = mixed_model(n, seed)
    X = samples(C, per_node * n, seed + 100)
    return P, X, sklearn_covariance.empirical_covariance(X)


def alpha_max(S):
    return float(np.abs(S - np.diag(np.diag(S))).max())


def reference_admm(S, alpha, tol, attractive=False, max_iter=20000):
    """ADMM on −log det Θ + tr(SΘ) + α Σ_{i≠j} |Θ_ij| (off-diagonal ≤ 0 when
    attractive), in NumPy: the eigenvalue Θ-step, the Z-step by soft
    thresholding, the contract's start, stopping rule and residual balancing.
    Returns Z."""
    n = len(S)
    diagonal = np.eye(n, dtype=bool)
    d = np.diag(S).copy()
    d[d == 0] = 1.0
    Z = np.diag(1.0 / d)
    U = np.zeros((n, n))
    rho = 2.0
    for iteration in range(1, max_iter + 1):
        w, Q = np.linalg.eigh(rho * (Z - U) - S)
        T = (Q * ((w + np.sqrt(w * w + 4.0 * rho)) / (2.0 * rho))) @ Q.T
        T = (T + T.T) / 2
        V = T + U
        V = (V + V.T) / 2
        cut = alpha / rho
        if attractive:
            new = np.minimum(0.0, V + cut)
        else:
            new = np.sign(V) * np.maximum(np.abs(V) - cut, 0.0)
        new[diagonal] = V[diagonal]
        s = rho * np.linalg.norm(new - Z)
        Z = new
        U = U + T - Z
        r = np.linalg.norm(T - Z)
        eps_pri = n * tol / 100 + tol * max(np.linalg.norm(T), np.linalg.norm(Z))
        eps_dual = n * tol / 100 + tol * rho * np.linalg.norm(U)
        if r <= eps_pri and s <= eps_dual:
            return Z
        if iteration >= 2:
            old = rho
            if r > 10 * s:
                rho = min(2 * rho, 1e6)
            elif s > 10 * r:
                rho = max(rho / 2, 1e-3)
            U *= old / rho
    raise AssertionError("the reference ADMM did not converge")


def lasso_violation(S, Z, alpha, attractive=False):
    """The Frobenius norm of what keeps Z from the graphical lasso's
    optimality conditions, G = S − Z⁻¹: G_ii = 0; G_ij = −α sign(Z_ij) where
    Z_ij ≠ 0; |G_ij| ≤ α where Z_ij = 0 (attractive: G_ij = α where
    Z_ij < 0, G_ij ≤ α where Z_ij = 0)."""
    n = len(S)
    G = S - np.linalg.inv(Z)
    off = ~np.eye(n, dtype=bool)
    nonzero = off & (Z != 0)
    zero = off & (Z == 0)
    v = np.zeros((n, n))
    v[~off] = G[~off]
    v[nonzero] = G[nonzero] + alpha * np.sign(Z[nonzero])
    v[zero] = np.maximum((G[zero] if attractive else np.abs(G[zero])) - alpha, 0.0)
    return float(np.linalg.norm(v))


def stop_bounds(Z, alpha, tol, weight=1.0):
    """(ε_pri, ε_dual) bounds at a stop: ε_pri with ‖Θ‖_F about ‖Z‖_F; ε_dual
    with ‖ρU‖_F at most α · weight · n, weight the largest penalty weight of
    an entry (1 for the flat prior)."""
    n = len(Z)
    eps_pri = tol * (n / 100 + 1.01 * np.linalg.norm(Z))
    eps_dual = tol * (n / 100 + alpha * weight * n)
    return eps_pri, eps_dual


def optimality_tolerance(Z, alpha, tol, weight=1.0):
    """What the optimality conditions may miss by at Z: ε_dual at Θ, and
    Z⁻¹ within ‖Z⁻¹‖₂² ε_pri of Θ⁻¹. Twice that, for the approximations."""
    eps_pri, eps_dual = stop_bounds(Z, alpha, tol, weight)
    return 2.0 * (eps_dual + np.linalg.eigvalsh(np.linalg.inv(Z))[-1] ** 2 * eps_pri)


def distance_tolerance(Z, alpha, tol):
    """How far Z may be from the optimum in Frobenius norm: ε_pri, and the
    optimality error ε_dual over the strong convexity 1 / λ_max(Θ)² of
    −log det. Twice that."""
    eps_pri, eps_dual = stop_bounds(Z, alpha, tol)
    return 2.0 * (eps_pri + eps_dual * np.linalg.eigvalsh(Z)[-1] ** 2)


def off_diagonal(M):
    return M[~np.eye(len(M), dtype=bool)]


def graphical_lasso(S, alpha):
    """scikit-learn's precision at alpha, converged far below our tolerances;
    any warning of it (ConvergenceWarning included) fails the test."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        _, precision = sklearn_covariance.graphical_lasso(
            S, alpha, tol=1e-12, enet_tol=1e-14, max_iter=2000)
    assert not caught, [str(w.message) for w in caught]
    return precision


FLAT_CASES = [(5, 0, 0.3), (8, 1, 0.2), (12, 2, 0.4), (15, 3, 0.25), (15, 4, 0.1)]


# --- the flat prior ---------------------------------------------------------


@pytest.mark.parametrize("n, seed, fraction", FLAT_CASES)
def test_flat_fit_is_the_numpy_admms_and_meets_the_optimality_conditions(n, seed, fraction):
    _, _, S = mixed_problem(n, seed)
    alpha = fraction * alpha_max(S)
    tol = 1e-4
    model = GraphicalModel(alpha=alpha, tol=tol).fit(S, covariance=True)
    Z = model.precision_
    assert model.info_["converged"] and model.alpha_ == alpha
    assert np.array_equal(Z, Z.T)
    # Both zeros and edges, or the comparison says little.
    assert 0 < len(model.edges_) < n * (n - 1) // 2

    assert lasso_violation(S, Z, alpha) <= optimality_tolerance(Z, alpha, tol)
    reference = reference_admm(S, alpha, tol)
    optimum = reference_admm(S, alpha, 1e-11)
    close = distance_tolerance(Z, alpha, tol)
    assert np.linalg.norm(Z - optimum) <= close
    assert np.linalg.norm(Z - reference) <= close + distance_tolerance(reference, alpha, tol)
    # The tolerance tells alphas 5 % apart: a penalty counted wrong would fail.
    assert np.linalg.norm(reference_admm(S, 1.05 * alpha, 1e-11) - optimum) > 3 * close


@pytest.mark.parametrize("n, seed, fraction", FLAT_CASES)
def test_flat_fit_is_scikit_learns_graphical_lasso(n, seed, fraction):
    _, _, S = mixed_problem(n, seed)
    alpha = fraction * alpha_max(S)
    tol = 1e-5
    Z = GraphicalModel(alpha=alpha, tol=tol).fit(S, covariance=True).precision_
    theirs = graphical_lasso(S, alpha)
    close = distance_tolerance(Z, alpha, tol)
    assert np.abs(Z - theirs).max() <= close
    # Where theirs is clearly nonzero, the signs agree; where it is 0, ours is
    # at most the tolerance.
    clear = np.abs(theirs) > close
    assert np.array_equal(np.sign(Z[clear]), np.sign(theirs[clear]))
    assert np.abs(Z[theirs == 0]).max(initial=0.0) <= close
    assert (off_diagonal(theirs) > close).any() and (off_diagonal(theirs) < -close).any()


def test_samples_give_the_fit_of_their_covariance():
    _, X, S = mixed_problem(10, 5)
    alpha = 0.3 * alpha_max(S)
    from_samples = GraphicalModel(alpha=alpha, tol=1e-6).fit(X)
    from_covariance = GraphicalModel(alpha=alpha, tol=1e-6).fit(S, covariance=True)
    assert np.abs(from_samples.precision_ - from_covariance.precision_).max() <= 1e-9
    # A different scaling (1 / (N - 1)) would move every entry by far more.
    shifted = GraphicalModel(alpha=alpha, tol=1e-6).fit(S * 40 / 39, covariance=True)
    assert np.abs(shifted.precision_ - from_covariance.precision_).max() > 1e-3


# --- the degree priors and the attractive option -----------------------------

PRIORS = ["flat", "degrees", "estimated", "rank"]


def prior_options(prior, P):
    """The options a prior needs: the true degrees for 'degrees'."""
    if prior != "degrees":
        return {}
    return {"degrees": (off_diagonal(P) != 0).reshape(len(P), -1).sum(axis=1)}


def rank_weight_cap(n):
    """The largest degprox or rankprox weight over the flat one's, exponent 1:
    log(n) / log(2), with 10 % for degree 0."""
    return 1.1 * math.log(n) / math.log(2)


@pytest.mark.parametrize("attractive", [False, True])
@pytest.mark.parametrize("prior", PRIORS)
def test_the_diagonal_is_not_penalized(prior, attractive):
    # (S − Z⁻¹)_ii = 0 at the optimum of every prior, since g leaves the
    # diagonal out; a diagonal shrunk by alpha would miss it by alpha √n.
    P, X, S = mixed_problem(12, 6)
    alpha = 0.2 * alpha_max(S)
    # A degree prior's ADMM settles only to about its operator's accuracy.
    tol = 1e-5 if prior == "flat" else 1e-4
    model = GraphicalModel(prior=prior, alpha=alpha, attractive=attractive, tol=tol,
                           max_iter=2000, **prior_options(prior, P)).fit(X)
    Z = model.precision_
    assert model.info_["converged"]
    residual = np.linalg.norm(np.diag(S - np.linalg.inv(Z)))
    bound = optimality_tolerance(Z, alpha, tol, weight=rank_weight_cap(12))
    assert bound < alpha
    assert residual <= bound
    # precision_, covariance_, edges_ and degrees_ tell one story.
    assert np.allclose(model.covariance_ @ Z, np.eye(12), atol=1e-9)
    upper = np.argwhere(np.triu(Z != 0, 1))
    assert np.array_equal(model.edges_, upper)
    assert np.array_equal(model.degrees_, (off_diagonal(Z) != 0).reshape(12, -1).sum(axis=1))


@pytest.mark.parametrize("prior", PRIORS)
def test_attractive_fits_have_no_positive_off_diagonal_entry(prior):
    P, X, S = mixed_problem(12, 7)
    alpha = 0.15 * alpha_max(S)
    free = GraphicalModel(prior=prior, alpha=alpha, **prior_options(prior, P)).fit(X)
    model = GraphicalModel(prior=prior, alpha=alpha, attractive=True,
                           **prior_options(prior, P)).fit(X)
    # The free fit has positive entries for the attractive one to drop.
    assert (off_diagonal(free.precision_) > 0).any()
    assert off_diagonal(model.precision_).max() <= 0.0
    assert (off_diagonal(model.precision_) < 0).any()


def test_the_attractive_flat_fit_is_the_numpy_admms_and_is_optimal():
    _, X, S = mixed_problem(12, 8)
    alpha = 0.15 * alpha_max(S)
    tol = 1e-5
    Z = GraphicalModel(alpha=alpha, attractive=True, tol=tol).fit(X).precision_
    assert lasso_violation(S, Z, alpha, attractive=True) <= optimality_tolerance(Z, alpha, tol)
    # Not the free problem's optimum.
    assert lasso_violation(S, Z, alpha) > 10 * optimality_tolerance(Z, alpha, tol)
    optimum = reference_admm(S, alpha, 1e-11, attractive=True)
    assert np.linalg.norm(Z - optimum) <= distance_tolerance(Z, alpha, tol)


@pytest.mark.parametrize("prior", PRIORS)
def test_a_model_of_both_signs_is_recovered_with_both(prior):
    # The covariance itself: every true edge is strong against alpha.
    P, C = mixed_model(10, 9)
    model = GraphicalModel(prior=prior, alpha=0.01, **prior_options(prior, P))
    Z = model.fit(C, covariance=True).precision_
    true = np.triu(P != 0, 1)
    assert np.array_equal(np.sign(Z[true]), np.sign(P[true]))
    assert (P[true] > 0).any() and (P[true] < 0).any()


def test_the_degree_prior_with_exponent_0_is_the_flat_prior():
    # Rank weights log(k + 1) ** 0 are all 1: degprox soft-thresholds as
    # flatprox does, whatever the degrees (at least 1), so the fit is the
    # graphical lasso's, through degprox's arguments.
    _, X, S = mixed_problem(12, 10)
    alpha = 0.2 * alpha_max(S)
    tol = 1e-5
    degrees = np.array([1, 3, 5, 11, 2, 2, 7, 1, 4, 9, 6, 8])
    Z = GraphicalModel(prior="degrees", degrees=degrees, exponent=0.0, alpha=alpha,
                       tol=tol).fit(X).precision_
    assert lasso_violation(S, Z, alpha) <= optimality_tolerance(Z, alpha, tol)
    # With exponent 1 the same degrees are a different penalty.
    other = GraphicalModel(prior="degrees", degrees=degrees, alpha=alpha, tol=tol).fit(X)
    assert lasso_violation(S, other.precision_, alpha) > 10 * optimality_tolerance(Z, alpha, tol)


@pytest.mark.parametrize("prior, low, high", [
    ("degrees", {"degrees": np.ones(15, dtype=int)}, {"degrees": np.full(15, 14)}),
    ("rank", {"edge_count": 5}, {"edge_count": 80}),
])
def test_more_degree_or_edges_given_more_edges_found(prior, low, high):
    # A node's own degree is the rank where its weight passes 1: a larger
    # one charges its strong entries less.
    _, X, S = mixed_problem(15, 11)
    alpha = 0.3 * alpha_max(S)
    few = GraphicalModel(prior=prior, alpha=alpha, **low).fit(X)
    many = GraphicalModel(prior=prior, alpha=alpha, **high).fit(X)
    assert len(many.edges_) > len(few.edges_) + 5


def raised_degrees(counts):
    """A fit's degree counts as the 'estimated' prior takes them: each at
    least the mean count rounded half up, and at least 1."""
    return np.maximum(counts, max(math.floor(np.mean(counts) + 0.5), 1))


def test_estimated_degrees_come_from_the_flat_fit_and_settle():
    # Here the flat fit's degrees D0 give a fit of degrees D1 != D0, and D1
    # gives a fit of degrees D1 again: the rounds stop after the second.
    _, X, S = mixed_problem(12, 12)
    alpha = 0.35 * alpha_max(S)
    flat = GraphicalModel(alpha=alpha).fit(X)
    fits = {rounds: GraphicalModel(prior="estimated", alpha=alpha, degree_rounds=rounds).fit(X)
            for rounds in (1, 2, 3, 20)}
    assert all(fit.info_["converged"] for fit in fits.values())
    assert not np.array_equal(flat.degrees_, fits[20].degrees_)
    # One round stops short of the settled fit; two or more give its bits.
    assert fits[1].info_["iterations"] < fits[2].info_["iterations"]
    assert [fits[r].info_["rounds"] for r in (1, 2, 3, 20)] == [1, 2, 2, 2]
    assert not np.array_equal(fits[1].precision_, fits[2].precision_)
    assert bits(fits[2]) == bits(fits[3]) == bits(fits[20])
    # Settled: a 'degrees' fit given the fit's own degrees finds its graph.
    settled = raised_degrees(fits[20].degrees_)
    given = GraphicalModel(prior="degrees", degrees=settled, alpha=alpha).fit(X)
    assert np.array_equal(given.edges_, fits[20].edges_)


@pytest.mark.parametrize("prior, operator, argument", [
    ("estimated", "degprox", "degrees"),
    ("rank", "rankprox", "edge_count"),
])
def test_the_estimate_is_carried_to_the_next_alpha(monkeypatch, prior, operator, argument):
    # The second alpha's first operator call gets the estimate the first
    # alpha's last fit gave, and no flat fit runs after the first alpha.
    import degree_prox.graphical as graphical
    _, X, S = mixed_problem(12, 12)
    calls = []
    for name in ("flatprox", "degprox", "rankprox"):
        real = getattr(graphical, name)

        def recorder(*args, real=real, name=name, **kwargs):
            estimate = args[2] if name == "degprox" else kwargs.get("edge_count")
            calls.append((name, None if estimate is None else np.array(estimate, dtype=float)))
            return real(*args, **kwargs)
        monkeypatch.setattr(graphical, name, recorder)

    fits = []

    class Recorder(GraphicalModel):
        def _visit(self, alpha, Z):
            fits.append((len(calls), Z.copy()))

    top = alpha_max(S)
    model = Recorder(prior=prior, alphas=[0.4 * top, 0.25 * top]).fit(X)
    first_calls, first_Z = fits[0]
    if prior == "rank":
        expected = np.count_nonzero(np.triu(first_Z, 1))
    else:
        expected = raised_degrees((off_diagonal(first_Z) != 0).reshape(12, -1).sum(axis=1))
    name, estimate = calls[first_calls]
    assert name == operator
    assert np.array_equal(estimate, np.asarray(expected, dtype=float))
    assert all(call[0] == operator for call in calls[first_calls:])
    assert calls[0][0] == "flatprox"
    # The rounds are counted, per alpha and for the chosen one.
    rounds = [entry["rounds"] for entry in model.info_["path"]]
    assert all(1 <= r <= 5 for r in rounds)
    chosen = [entry["alpha"] for entry in model.info_["path"]].index(model.alpha_)
    assert model.info_["rounds"] == rounds[chosen]


@pytest.mark.parametrize("prior, rounds", [("flat", 0), ("degrees", 0), ("rank", 0)])
def test_priors_that_estimate_nothing_report_no_rounds(prior, rounds):
    P, X, S = mixed_problem(10, 13)
    options = {"edge_count": 12} if prior == "rank" else prior_options(prior, P)
    model = GraphicalModel(prior=prior, alphas=2, **options).fit(X)
    assert model.info_["rounds"] == rounds
    assert [entry["rounds"] for entry in model.info_["path"]] == [rounds, rounds]


def test_a_given_alpha_with_stability_needs_no_samples():
    # Nothing is selected, so a covariance does: the fit is the EBIC one's.
    _, X, S = mixed_problem(10, 20)
    alpha = 0.3 * alpha_max(S)
    stable = GraphicalModel(alpha=alpha, select="stability").fit(S, covariance=True)
    plain = GraphicalModel(alpha=alpha).fit(S, covariance=True)
    assert bits(stable) == bits(plain)
    with pytest.raises(ValueError, match="needs samples, not a covariance"):
        GraphicalModel(select="stability").fit(S, covariance=True)


# --- seeds and threads --------------------------------------------------------


def bits(model):
    return (model.precision_.tobytes(), model.covariance_.tobytes(), model.alpha_,
            model.info_["iterations"])


@pytest.mark.parametrize("prior", PRIORS)
def test_a_seed_gives_the_same_bits_at_every_thread_count(prior):
    P, X, _ = mixed_problem(10, 13)
    options = dict(prior=prior, alphas=3, seed=11, **prior_options(prior, P))
    first = bits(GraphicalModel(**options).fit(X))
    assert bits(GraphicalModel(**options).fit(X)) == first
    assert bits(GraphicalModel(threads=2, **options).fit(X)) == first


@pytest.mark.parametrize("prior", ["flat", "degrees", "estimated"])
def test_other_seeds_agree_within_the_tolerance(prior):
    # The seeds pin the operators' random steps. The flat fit is the ADMM's
    # to its tolerance; a degree prior's fit is also only as exact as its
    # operator, whose mirrored pairs agree to 5e-4 relative: ten times that.
    P, X, S = mixed_problem(10, 14)
    alpha = 0.2 * alpha_max(S)
    tol = 1e-5 if prior == "flat" else 1e-4
    models = [GraphicalModel(prior=prior, alpha=alpha, seed=seed, tol=tol,
                             **prior_options(prior, P)).fit(X)
              for seed in (0, 1, 2**32 - 1)]
    Z = models[0].precision_
    close = distance_tolerance(Z, alpha, tol) if prior == "flat" else 5e-3 * np.linalg.norm(Z)
    for other in models[1:]:
        assert np.array_equal(other.edges_, models[0].edges_)
        assert np.linalg.norm(other.precision_ - Z) <= close


# --- the path and its choice ---------------------------------------------------


def restricted_mle(S, Z, steps=50):
    """The maximum likelihood precision with Z's support, by Newton's method
    on the free entries (the diagonal and the upper edges), backtracking to
    stay positive definite."""
    n = len(S)
    rows, cols = np.nonzero(np.triu((Z != 0) | np.eye(n, dtype=bool)))
    basis = np.zeros((len(rows), n, n))
    basis[np.arange(len(rows)), rows, cols] = 1.0
    basis[np.arange(len(rows)), cols, rows] = 1.0
    T = np.diag(1.0 / np.diag(S))

    def objective(T):
        sign, logdet = np.linalg.slogdet(T)
        return math.inf if sign <= 0 else -logdet + np.sum(S * T)

    for _ in range(steps):
        A = np.linalg.inv(T)
        gradient = np.einsum("kij,ij->k", basis, S - A)
        AE = np.einsum("ij,kjl->kil", A, basis)
        hessian = np.einsum("pij,qji->pq", AE, AE)
        step = np.linalg.solve(hessian, -gradient)
        if -gradient @ step < 1e-24:
            break
        t = 1.0
        while objective(T + t * np.einsum("k,kij->ij", step, basis)) > objective(T) \
                + 0.25 * t * gradient @ step:
            t /= 2
        T = T + t * np.einsum("k,kij->ij", step, basis)
    return T


def ebic(S, Z, N, gamma=0.25):
    """The extended BIC with the likelihood of the refit on Z's support."""
    n = len(S)
    edges = np.count_nonzero(np.triu(Z, 1))
    T = restricted_mle(S, Z)
    loglik = N / 2 * (np.linalg.slogdet(T)[1] - np.sum(S * T))
    return -2 * loglik + edges * math.log(N) + 4 * gamma * edges * math.log(n)


def test_the_refit_oracle_is_the_mle_on_the_support():
    # Its gradient vanishes on the support; with the full support it is S⁻¹.
    _, X, S = mixed_problem(8, 19, per_node=8)
    Z = GraphicalModel(alpha=0.3 * alpha_max(S)).fit(X).precision_
    T = restricted_mle(S, Z)
    keep = (Z != 0) | np.eye(8, dtype=bool)
    assert np.array_equal(T != 0, keep)
    assert np.abs((S - np.linalg.inv(T))[keep]).max() <= 1e-10
    assert np.abs(restricted_mle(S, np.ones((8, 8))) - np.linalg.inv(S)).max() <= 1e-8


@pytest.mark.parametrize("prior, fractions, tol", [
    ("flat", [0.1, 0.6, 0.35, 0.2], 1e-6),  # in any order
    # Where the degree prior's ADMM settles (at 0.05 it does not), to its
    # operator's accuracy.
    ("degrees", [0.2, 0.6, 0.35], 1e-4),
])
def test_the_warm_path_gives_each_alphas_cold_fit_and_ebic_chooses(prior, fractions, tol):
    P, X, S = mixed_problem(12, 15, per_node=8)
    N = len(X)
    top = alpha_max(S)
    alphas = [fraction * top for fraction in fractions]
    options = dict(prior=prior, tol=tol, max_iter=5000, **prior_options(prior, P))
    model = GraphicalModel(alphas=alphas, **options).fit(S, covariance=True, n_samples=N)
    path = model.info_["path"]
    assert [entry["alpha"] for entry in path] == sorted(alphas, reverse=True)
    cold = [GraphicalModel(alpha=a, **options).fit(S, covariance=True).precision_
            for a in sorted(alphas, reverse=True)]
    for entry, Z in zip(path, cold):
        assert entry["converged"]
        assert entry["edges"] == np.count_nonzero(np.triu(Z, 1))
        assert entry["ebic"] == pytest.approx(ebic(S, Z, N), rel=100 * tol)
    scores = [entry["ebic"] for entry in path]
    best = int(np.argmin(scores))
    assert model.alpha_ == path[best]["alpha"] == model.info_["alpha"]
    # A choice among unequal scores: the first or the last would not do.
    assert len(set(np.round(scores, 3))) == len(scores)
    if prior == "flat":
        close = distance_tolerance(cold[best], model.alpha_, tol)
    else:
        close = 5e-3 * np.linalg.norm(cold[best])
    assert np.linalg.norm(model.precision_ - cold[best]) <= close


def test_a_path_by_count_runs_from_the_diagonal_fit_down():
    _, X, S = mixed_problem(10, 16)
    model = GraphicalModel(alphas=6, alpha_ratio=0.1, path_patience=0).fit(X)
    path = model.info_["path"]
    grid = np.geomspace(alpha_max(S), 0.1 * alpha_max(S), 6)
    assert np.allclose([entry["alpha"] for entry in path], grid, rtol=1e-12)
    edges = [entry["edges"] for entry in path]
    assert edges[0] == 0 and edges[-1] > 0
    assert edges == sorted(edges)  # the flat graph grows as alpha falls
    assert model.alpha_ in [entry["alpha"] for entry in path]


def test_stability_selection_chooses_the_least_stable_enough_alpha():
    _, X, _ = mixed_problem(8, 17, per_node=10)
    model = GraphicalModel(alphas=5, select="stability", stability_subsamples=4,
                           stability_threshold=0.12).fit(X)
    path = model.info_["path"]
    instability = [entry["instability"] for entry in path]
    assert instability == sorted(instability)  # monotone from the largest alpha down
    assert all(0.0 <= d <= 0.5 for d in instability)
    stable = [entry["alpha"] for entry in path if entry["instability"] <= 0.12]
    # Neither end of the path: the rule, not a default, chose.
    assert path[0]["alpha"] > model.alpha_ == min(stable) > path[-1]["alpha"]
    # The chosen alpha is fitted on all the samples.
    alone = GraphicalModel(alpha=model.alpha_, select="stability").fit(X)
    assert np.linalg.norm(model.precision_ - alone.precision_) <= distance_tolerance(
        alone.precision_, model.alpha_, 1e-4)


@pytest.mark.parametrize("n, links", [(12, 1), (30, 2), (4, 3)])
def test_scale_free_model_is_an_attractive_model_of_the_grown_graph(n, links):
    precision, covariance = scale_free_model(n, links=links, seed=3)
    assert np.allclose(precision @ covariance, np.eye(n), atol=1e-10)
    assert np.allclose(np.diag(covariance), 1.0, rtol=0, atol=1e-12)
    assert np.linalg.eigvalsh(precision)[0] > 0
    assert off_diagonal(precision).max() <= 0.0
    # A clique of links + 1 nodes, then links edges for each later node.
    edges = np.count_nonzero(np.triu(precision, 1))
    assert edges == links * (links + 1) // 2 + links * (n - links - 1)
    assert bits_of(scale_free_model(n, links=links, seed=3)) == bits_of((precision, covariance))
    assert bits_of(scale_free_model(n, links=links, seed=4)) != bits_of((precision, covariance))


def bits_of(arrays):
    return tuple(a.tobytes() for a in arrays)


# --- the estimator's parameters -------------------------------------------------


def test_parameters_round_trip_and_clone():
    names = list(inspect.signature(GraphicalModel.__init__).parameters)[1:]
    changed = dict(prior="degrees", alpha=0.2, alphas=[0.3, 0.1], degrees=np.arange(6),
                   exponent=0.5, attractive=True, tol=1e-5, seed=9, threads=2)
    model = GraphicalModel(**changed)
    params = model.get_params()
    assert list(params) == names
    for name, value in changed.items():
        assert params[name] is value
    defaults = GraphicalModel().get_params()
    assert defaults == {name: p.default for name, p in
                        inspect.signature(GraphicalModel.__init__).parameters.items()
                        if name != "self"}
    other = GraphicalModel().set_params(**params)
    assert all(other.get_params()[name] is params[name] for name in names)
    assert GraphicalModel().set_params(tol=1e-3).tol == 1e-3
    with pytest.raises(ValueError, match="unknown parameter 'tolerance'"):
        GraphicalModel().set_params(tolerance=1e-3)

    _, X, _ = mixed_problem(6, 18)
    fitted = GraphicalModel(alphas=3, seed=4).fit(X)
    copy = sklearn_base.clone(fitted)
    assert not hasattr(copy, "precision_")
    assert copy.get_params() == fitted.get_params()
    assert bits(copy.fit(X)) == bits(fitted)


# --- bad input -------------------------------------------------------------------


def psd(n=4):
    return np.eye(n) + 0.1


def with_entry(matrix, value):
    matrix = matrix.copy()
    matrix[1, 2] = matrix[2, 1] = value
    return matrix


GOOD_X = np.random.default_rng(0).standard_normal((20, 4))
S_ = {"covariance": True}

BAD_INPUT = [
    # (what, constructor options, data, fit options, error, message fragment)
    ("S not symmetric", {"alpha": 0.1}, psd() + np.triu(np.full((4, 4), 0.01), 1), S_,
     ValueError, "S must be symmetric"),
    ("S not PSD", {"alpha": 0.1}, with_entry(np.eye(4), 2.0), S_,
     ValueError, "S must be positive semidefinite"),
    ("S with NaN", {"alpha": 0.1}, with_entry(psd(), np.nan), S_, ValueError, "NaN or infinite"),
    ("S with inf", {"alpha": 0.1}, with_entry(psd(), np.inf), S_, ValueError, "NaN or infinite"),
    ("X with NaN", {}, np.where(GOOD_X > 1.5, np.nan, GOOD_X), {}, ValueError, "NaN or infinite"),
    ("S not square", {"alpha": 0.1}, np.ones((3, 4)), S_, ValueError, "S must be a square"),
    ("S 1-D", {"alpha": 0.1}, np.ones(4), S_, ValueError, "S must be a 2-D array"),
    ("X 1-D", {}, np.ones(4), {}, ValueError, "X must be a 2-D array"),
    ("X of one sample", {}, GOOD_X[:1], {}, ValueError, "at least 2 samples"),
    ("X complex", {}, GOOD_X.astype(complex), {}, TypeError, "real numbers"),
    ("unknown prior", {"prior": "lasso"}, GOOD_X, {}, ValueError, "prior must be one of"),
    ("unknown select", {"select": "cv"}, GOOD_X, {}, ValueError, "select must be one of"),
    ("degrees missing", {"prior": "degrees"}, GOOD_X, {}, ValueError, "needs degrees"),
    ("degrees too short", {"prior": "degrees", "degrees": [1, 2, 1]}, GOOD_X, {},
     ValueError, "degrees must be 4 numbers"),
    ("degrees too long", {"prior": "degrees", "degrees": [1] * 5}, GOOD_X, {},
     ValueError, "degrees must be 4 numbers"),
    ("stability on S", {"select": "stability"}, psd(), S_, ValueError,
     "needs samples, not a covariance"),
    ("EBIC on S", {}, psd(), S_, ValueError, "needs n_samples"),
    ("n_samples with X", {}, GOOD_X, {"n_samples": 20}, ValueError,
     "n_samples goes with covariance"),
    ("attractive not bool", {"attractive": "yes"}, GOOD_X, {}, TypeError, "attractive must be"),
    ("tol 0", {"tol": 0.0}, GOOD_X, {}, ValueError, "tol must be finite, above 0"),
]


@pytest.mark.parametrize("what, options, data, fit_options, error, fragment", BAD_INPUT,
                         ids=[case[0] for case in BAD_INPUT])
def test_bad_input_is_named(what, options, data, fit_options, error, fragment):
    with pytest.raises(error, match=fragment):
        GraphicalModel(**options).fit(data, **fit_options)
    # The same estimator fits good data of the same kind.
    good = psd() if fit_options.get("covariance") else GOOD_X
    fixed = {**options, "prior": "flat", "select": "ebic", "attractive": False, "tol": 1e-4}
    GraphicalModel(**fixed).fit(good, covariance=bool(fit_options.get("covariance")),
                                n_samples=20 if fit_options.get("covariance") else None)


# --- the demo ------------------------------------------------------------------


def test_the_demo_prints_its_table_and_draws_a_panel_per_graph(tmp_path):
    package_root = os.path.dirname(os.path.dirname(os.path.abspath(degree_prox.__file__)))
    environment = {**os.environ, "PYTHONPATH": package_root, "OPENBLAS_NUM_THREADS": "1"}
    picture = tmp_path / "graphs.svg"
    run = subprocess.run([sys.executable, "-W", "error", os.path.abspath(DEMO), "ci", str(picture)],
                         capture_output=True, text=True, check=True, timeout=240,
                         cwd=tmp_path, env=environment)
    lines = run.stdout.splitlines()
    header = next(i for i, line in enumerate(lines) if line.split()[:1] == ["prior"])
    columns = lines[header].split()
    assert columns == ["prior", "alpha", "edges", "precision", "recall", "F1", "seconds"]
    rows = [line.split() for line in lines[header + 1:header + 5]]
    assert [row[0] for row in rows] == PRIORS
    for row in rows:
        precision, recall, f1 = (float(row[columns.index(c)]) for c in ("precision", "recall", "F1"))
        assert 0.0 <= f1 <= 1.0
        harmonic = 0.0 if precision + recall == 0 else 2 * precision * recall / (precision + recall)
        assert f1 == pytest.approx(harmonic, abs=2e-4)
    # Every prior finds most of the graph at N = 4n.
    assert min(float(row[5]) for row in rows) > 0.5

    root = ET.parse(picture).getroot()  # well-formed XML
    assert root.tag == "{http://www.w3.org/2000/svg}svg"
    panels = [g for g in root.iter("{http://www.w3.org/2000/svg}g") if g.get("class") == "panel"]
    assert len(panels) == 1 + len(PRIORS)
    titles = ["".join(panel.find("{http://www.w3.org/2000/svg}text").itertext())
              for panel in panels]
    assert titles[0].startswith("true graph")
    for title, row in zip(titles[1:], rows):
        assert title.startswith(f"{row[0]}: F1 ")
    # The true panel draws each true edge once; a prior's panel draws each
    # found or true edge once.
    lines_per_panel = [len(panel.findall("{http://www.w3.org/2000/svg}line")) for panel in panels]
    true_edges = int(lines[0].split(" true edges")[0].split()[-1])
    assert lines_per_panel[0] == true_edges
    for count, row in zip(lines_per_panel[1:], rows):
        found = int(row[2])
        hits = round(float(row[3]) * found)
        assert count == found + true_edges - hits


def early_stop_length(scores, patience):
    """How many values a path that stops after `patience` EBICs in a row
    above the least so far fits, given the whole path's EBICs."""
    least = math.inf
    above = 0
    for k, score in enumerate(scores):
        if score < least:
            least, above = score, 0
        elif score > least:
            above += 1
        else:
            above = 0
        if above == patience:
            return k + 1
    return len(scores)


@pytest.mark.parametrize("prior", ["flat", "estimated"])
def test_the_path_stops_once_ebic_has_risen_patience_times(prior):
    P, X, _ = mixed_problem(12, 15, per_node=8)
    whole = GraphicalModel(prior=prior, alphas=12, path_patience=0).fit(X)
    scores = [entry["ebic"] for entry in whole.info_["path"]]
    assert len(scores) == 12
    stops = []
    for patience in (1, 2, 3):
        model = GraphicalModel(prior=prior, alphas=12, path_patience=patience).fit(X)
        path = model.info_["path"]
        length = early_stop_length(scores, patience)
        stops.append(length)
        # The values fitted are the whole path's first ones, fitted alike.
        assert path == whole.info_["path"][:length]
        assert model.alpha_ == path[int(np.argmin([e["ebic"] for e in path]))]["alpha"]
    # The rule stopped somewhere: some patience cut the path short.
    assert min(stops) < 12
    assert GraphicalModel(prior=prior, alphas=12, path_patience=None).fit(X).info_["path"] == \
        whole.info_["path"]
