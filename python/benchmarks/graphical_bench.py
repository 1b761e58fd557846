"""GraphicalModel against scikit-learn's graphical lasso on scale-free models.

For each graph (preferential attachment, 1 or 2 links per new node), sample
count N and repetition: draws N samples of `scale_free_model`, fits the
alpha path with each prior and scores the edge set by F1 against the true
graph, at the best alpha of the path and at the estimator's own EBIC
choice; scikit-learn's graphical_lasso at each alpha of the same path and
GraphicalLassoCV's choice are the baseline. Also: how far the flat prior's
solution is from graphical_lasso's at the same alpha, and the time of one
path at n = 200, N = 200 on one thread, split eig vs operator.

    OPENBLAS_NUM_THREADS=1 PYTHONPATH=build/python /usr/bin/python3 \
        python/benchmarks/graphical_bench.py [quick|medium|full] [quality|agreement|timing ...] \
        [quality="N,LINKS;N,LINKS"] [repeats=R] [ratios=R1,R2 (N = R n)]

Prints markdown tables: mean F1 over the repetitions.
"""

import os
import sys
import time
import warnings

import numpy as np
from sklearn.covariance import GraphicalLassoCV, graphical_lasso
from sklearn.exceptions import ConvergenceWarning

from degree_prox import GraphicalModel, scale_free_model
from degree_prox.graphical import edge_f1

SIZES = {
    "quick": dict(graphs=[(100, 1)], ratios=[1.0], repeats=1, priors=["flat", "degrees", "estimated"]),
    "medium": dict(graphs=[(100, 1), (200, 1), (200, 2)], ratios=[1.0], repeats=1,
                   priors=["flat", "degrees", "estimated"]),
    "full": dict(graphs=[(100, 1), (200, 1), (200, 2)], ratios=[0.5, 1.0, 2.0, 4.0], repeats=3,
                 priors=["flat", "degrees", "estimated", "rank"]),
}
# The columns of the quality table, in order.
COLUMNS = ["glasso best", "glasso CV", "flat best", "flat EBIC", "degrees best",
           "estimated best", "estimated EBIC", "rank best", "rank EBIC"]


class PathRecorder(GraphicalModel):
    """A GraphicalModel that keeps each alpha's F1 against a true precision."""

    def __init__(self, truth=None, **params):
        super().__init__(**params)
        self.truth = truth
        self.scores = []

    def _visit(self, alpha, Z):
        self.scores.append(edge_f1(Z, self.truth))


def samples(covariance, N, seed):
    rng = np.random.default_rng(seed)
    return rng.multivariate_normal(np.zeros(len(covariance)), covariance, N)


def sklearn_scores(S, X, grid, truth):
    """Best F1 of graphical_lasso over grid, and GraphicalLassoCV's F1."""
    best = 0.0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        warnings.simplefilter("ignore", RuntimeWarning)
        for alpha in grid:
            try:
                _, precision = graphical_lasso(S, alpha=alpha, max_iter=200)
            except FloatingPointError:
                continue
            best = max(best, edge_f1(np.where(np.abs(precision) > 0, precision, 0), truth))
        try:
            cv = GraphicalLassoCV(alphas=4, n_refinements=2, max_iter=100).fit(X)
            chosen = edge_f1(cv.precision_, truth)
        except FloatingPointError:
            chosen = float("nan")
    return best, chosen


def early_stop_choice(path, patience):
    """The index the estimator's default path picks: least EBIC over the
    values fitted before `patience` in a row exceed it."""
    best, rises = 0, 0
    for k, entry in enumerate(path):
        if entry["ebic"] < path[best]["ebic"]:
            best, rises = k, 0
        else:
            rises = rises + 1 if entry["ebic"] > path[best]["ebic"] else 0
        if rises >= patience:
            break
    return best


def our_scores(X, truth, prior):
    """Best F1 over the whole path, and F1 at the choice of the default
    (early-stopping) path, which is a prefix of the whole one."""
    degrees = (truth != 0).sum(axis=1) - 1
    model = PathRecorder(truth=truth, prior=prior, degrees=degrees, path_patience=0).fit(X)
    chosen = early_stop_choice(model.info_["path"], GraphicalModel().path_patience)
    return max(model.scores), model.scores[chosen]


def quality(size, graphs=None, repeats=None, ratios=None):
    setup = SIZES[size]
    rows = []
    for n, links in graphs or setup["graphs"]:
        precision, covariance = scale_free_model(n, links=links, seed=n + links)
        for ratio in ratios or setup["ratios"]:
            N = int(ratio * n)
            scores = {}
            for rep in range(repeats or setup["repeats"]):
                X = samples(covariance, N, seed=1000 * rep + N)
                centered = X - X.mean(axis=0)
                S = centered.T @ centered / N
                off = np.abs(S - np.diag(np.diag(S))).max()
                grid = np.geomspace(off, 0.05 * off, 20)
                best, cv = sklearn_scores(S, X, grid, precision)
                scores.setdefault("glasso best", []).append(best)
                scores.setdefault("glasso CV", []).append(cv)
                for prior in setup["priors"]:
                    best, chosen = our_scores(X, precision, prior)
                    scores.setdefault(f"{prior} best", []).append(best)
                    scores.setdefault(f"{prior} EBIC", []).append(chosen)
            rows.append(((n, links, N), {k: float(np.mean(v)) for k, v in scores.items()}))
            print(f"  done n={n} links={links} N={N}", file=sys.stderr, flush=True)
    columns = [c for c in COLUMNS if c in rows[0][1]]
    print("| n | links | N | " + " | ".join(columns) + " |")
    print("|---" * (3 + len(columns)) + "|")
    for (n, links, N), values in rows:
        print(f"| {n} | {links} | {N} | " + " | ".join(f"{values[c]:.3f}" for c in columns) + " |")


def agreement():
    """Flat prior vs graphical_lasso at the same alphas, tight tolerances."""
    precision, covariance = scale_free_model(100, links=1, seed=101)
    X = samples(covariance, 200, seed=7)
    centered = X - X.mean(axis=0)
    S = centered.T @ centered / 200
    off = np.abs(S - np.diag(np.diag(S))).max()
    print("\n| alpha | edges (ours) | edges (sklearn) | support differs | max diff where signs agree |")
    print("|---|---|---|---|---|")
    for alpha in off * np.array([0.5, 0.3, 0.15]):
        ours = GraphicalModel(alpha=alpha, tol=1e-7, max_iter=5000).fit(S, covariance=True).precision_
        _, theirs = graphical_lasso(S, alpha=alpha, tol=1e-10, max_iter=2000)
        same = np.sign(ours) == np.sign(theirs)
        diff = np.abs(ours - theirs)[same].max()
        print(f"| {alpha:.4f} | {np.count_nonzero(np.triu(ours, 1))} | "
              f"{np.count_nonzero(np.triu(theirs, 1))} | {int((~same).sum()) // 2} | {diff:.2e} |")


def timing():
    precision, covariance = scale_free_model(200, links=1, seed=201)
    X = samples(covariance, 200, seed=3)
    degrees = (precision != 0).sum(axis=1) - 1
    print("\n| prior | seconds | eig seconds | operator seconds | EBIC refit seconds "
          "| ADMM iterations (path) | refit iterations (path) | EBIC F1 |")
    print("|---|---|---|---|---|---|---|---|")
    for prior in ["flat", "degrees", "estimated", "rank"]:
        begin = time.perf_counter()
        model = GraphicalModel(prior=prior, degrees=degrees, threads=1).fit(X)
        seconds = time.perf_counter() - begin
        info = model.info_
        iterations = sum(entry["iterations"] for entry in info["path"])
        print(f"| {prior} | {seconds:.2f} | {info['eig_seconds']:.2f} | "
              f"{info['operator_seconds']:.2f} | {info['refit_seconds']:.2f} | {iterations} | "
              f"{info['refit_iterations']} | {edge_f1(model.precision_, precision):.3f} |",
              flush=True)


def main():
    size = sys.argv[1] if len(sys.argv) > 1 else "quick"
    if size not in SIZES:
        raise SystemExit(f"usage: graphical_bench.py [{'|'.join(SIZES)}] [quality|agreement|timing ...]")
    cores = len(os.sched_getaffinity(0))
    print(f"cores: os.cpu_count() = {os.cpu_count()}, this process may use {cores}\n")
    # quality=N,LINKS[;N,LINKS...] fits those graphs only; repeats=R overrides the count.
    options = dict(arg.split("=", 1) for arg in sys.argv[2:] if "=" in arg)
    parts = [arg for arg in sys.argv[2:] if "=" not in arg] or ["quality", "agreement", "timing"]
    graphs = None
    if "quality" in options:
        graphs = [tuple(int(v) for v in g.split(",")) for g in options["quality"].split(";")]
        parts = ["quality"] + parts if "quality" not in parts else parts
    repeats = int(options["repeats"]) if "repeats" in options else None
    ratios = [float(r) for r in options["ratios"].split(",")] if "ratios" in options else None
    for part in parts:
        if part == "quality":
            quality(size, graphs, repeats, ratios)
        else:
            globals()[part]()


if __name__ == "__main__":
    main()
