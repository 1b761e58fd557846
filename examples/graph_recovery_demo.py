"""The graph recovery demo in Python, with the package degree_prox: plants a
weighted graph grown by preferential attachment, observes it under
symmetric noise at a few noise levels, recovers it with degprox (given the
planted degrees), flatprox and rankprox (given the planted edge count), and
prints how well each call finds the planted edges and degrees, and whether
it converged (from the info the call returns with return_info=True).

    python3 examples/graph_recovery_demo.py [full|ci]

It draws the graph and the noise from the same generator in the same order
as examples/graph_recovery_demo.cpp (the stand-in host) and
matlab/graph_recovery_demo.m (Octave or MATLAB), with arithmetic that is
exact or correctly rounded, and prints the same table but for the times;
matlab/graph_recovery_demo.m explains the parameters.
"""

import math
import sys
import time
from dataclasses import dataclass

import numpy as np

import degree_prox


@dataclass
class Setup:
    n: int
    noise_levels: list
    m: int = 2  # links per new node: minimum degree 2, mean about 4
    graph_seed: float = 2026.0
    rho: float = 1.0
    beta_per_noise: float = 3.0  # beta = 3 noise sd: the charge at a node's own degree rank
    exponent: float = 1.0
    alpha: float = 2.5
    solver_seed: int = 7


SETUPS = {"full": Setup(300, [0.1, 0.2, 0.4]), "ci": Setup(60, [0.1, 0.4])}


class MinimalStandard:
    """s <- 16807 s mod (2^31 - 1), in doubles: 16807 s stays below 2^53,
    so every step is exact."""

    modulus = 2147483647.0

    def __init__(self, seed):
        self.s = float(seed)

    def next(self):
        self.s = 16807.0 * self.s
        self.s -= math.floor(self.s / self.modulus) * self.modulus
        return self.s / self.modulus


def plant_graph(n, m, generator):
    """Preferential attachment: nodes 0 to m start as a clique; each later
    node links to m distinct earlier nodes, each drawn with probability
    proportional to its degree (uniformly from the list of edge ends), a
    repeat drawn again. Edge weights are uniform in [0.5, 1.5), drawn in
    the order the edges were made."""
    clique = min(n, m + 1)
    edges = [(i, j) for j in range(1, clique) for i in range(j)]
    ends = [node for edge in edges for node in edge]
    for node in range(clique, n):
        picked = []
        while len(picked) < m:
            other = ends[math.floor(generator.next() * len(ends))]
            if other not in picked:
                picked.append(other)
        for other in picked:
            edges.append((other, node))
            ends += [other, node]
    weights = np.zeros((n, n))
    for i, j in edges:
        weights[i, j] = weights[j, i] = 0.5 + generator.next()
    return weights


def unit_noise(n, generator):
    """Symmetric noise of standard deviation 1 with a zero diagonal: for
    each pair i < j, in column order, the sum of 12 uniforms less 6, added
    one by one in the order drawn."""
    noise = np.zeros((n, n))
    for j in range(1, n):
        for i in range(j):
            total = generator.next()
            for _ in range(11):
                total += generator.next()
            noise[i, j] = noise[j, i] = total - 6.0
    return noise


def degrees_of(x):
    nonzero = x != 0.0
    np.fill_diagonal(nonzero, False)
    return nonzero.sum(axis=1).astype(np.float64)


@dataclass
class Row:
    noise: float
    operator: str
    seconds: float
    edges: int = 0
    precision: float = 0.0
    recall: float = 0.0
    f1: float = 0.0
    converged: bool = False  # from the call's info
    disagreeing: int = 0  # mirrored pairs beyond the tolerance at the last sweep
    degree_mae: float = 0.0


def score(x, info, weights, planted_degrees, row):
    """Found edges are the nonzero pairs of x. Precision counts as 0 when
    nothing is found. F1 = 2 tp / (found + planted), the harmonic mean of
    precision and recall. Convergence and the disagreeing pairs are the
    call's own report, info."""
    upper = np.triu(np.ones(x.shape, dtype=bool), 1)
    found = (x != 0.0) & upper
    real = (weights > 0.0) & upper
    hits = int(np.count_nonzero(found & real))
    planted = int(np.count_nonzero(real))
    row.edges = int(np.count_nonzero(found))
    row.precision = hits / max(row.edges, 1)
    row.recall = hits / planted
    row.f1 = 2.0 * hits / (row.edges + planted)
    row.converged = bool(info["converged"])
    row.disagreeing = int(info["disagreeing_pairs"])
    row.degree_mae = float(np.sum(np.abs(degrees_of(x) - planted_degrees))) / x.shape[0]


def recover(operator, a, setup, degrees, edge_count, sigma):
    """One call on A = W + sigma * noise, B = 0: its result, its info and
    its time in seconds."""
    b = np.zeros_like(a)
    beta = setup.beta_per_noise * sigma
    common = {"rho": setup.rho, "beta": beta, "seed": setup.solver_seed, "return_info": True}
    started = time.perf_counter()
    if operator == "degprox":
        x, info = degree_prox.degprox(a, b, degrees, exponent=setup.exponent, **common)
    elif operator == "flatprox":
        x, info = degree_prox.flatprox(a, b, **common)
    else:
        x, info = degree_prox.rankprox(a, b, alpha=setup.alpha, edge_count=edge_count, **common)
    return x, info, time.perf_counter() - started


def print_preamble(setup, degrees, edge_count):
    print(
        f"Graph recovery: n = {setup.n} nodes, {edge_count} planted edges "
        f"(preferential attachment, m = {setup.m})"
    )
    print(
        "planted degrees: min %d, mean %.2f, max %d; edge weights uniform in [0.5, 1.5)"
        % (degrees.min(), degrees.sum() / setup.n, degrees.max())
    )
    print("noise: symmetric, sum of 12 uniforms (about Gaussian), sd = noise level")
    print(
        "rho = %g, beta = %g x noise, degprox: planted degrees, exponent %g; rankprox: alpha %g, "
        "edge_count %d; seed %d"
        % (setup.rho, setup.beta_per_noise, setup.exponent, setup.alpha, edge_count,
           setup.solver_seed)
    )
    columns = ("noise", "plug-in", "time/call(s)", "edges", "precision", "recall", "F1",
               "converged", "disagreeing", "degree_MAE")
    print("%-6s %-9s %12s %6s %9s %7s %7s %9s %11s %10s" % columns)


def print_row(row):
    print(
        "%-6.2f %-9s %12.3g %6d %9.4f %7.4f %7.4f %9s %11d %10.4f"
        % (row.noise, row.operator, row.seconds, row.edges, row.precision, row.recall, row.f1,
           "yes" if row.converged else "no", row.disagreeing, row.degree_mae)
    )


def run(setup):
    generator = MinimalStandard(setup.graph_seed)
    weights = plant_graph(setup.n, setup.m, generator)
    noise = unit_noise(setup.n, generator)
    degrees = degrees_of(weights)
    edge_count = int(degrees.sum() / 2)
    print_preamble(setup, degrees, edge_count)
    for sigma in setup.noise_levels:
        a = weights + sigma * noise
        for operator in ("degprox", "flatprox", "rankprox"):
            x, info, seconds = recover(operator, a, setup, degrees, edge_count, sigma)
            row = Row(sigma, operator, seconds)
            score(x, info, weights, degrees, row)
            print_row(row)


def main(argv):
    size = argv[1] if len(argv) > 1 else "full"
    if len(argv) > 2 or size not in SETUPS:
        print(f"usage: {argv[0]} [full|ci]", file=sys.stderr)
        return 2
    run(SETUPS[size])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
