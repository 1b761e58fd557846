"""The graphical model demo: draws N = n samples from a Gaussian model whose
precision matrix has a scale-free graph (degree_prox.scale_free_model),
learns the graph back with degree_prox.GraphicalModel under each prior
('flat', 'degrees' given the true degrees, 'estimated', 'rank'), each at
the alpha of least EBIC on its path, prints how well each finds the true
edges, and draws the true graph beside each prior's graph in an SVG file.

    python3 examples/graphical_demo.py [full|ci] [out.svg]

The picture (default graphical_demo.svg in the current directory) places
the nodes by a force layout of the true graph, the same in every panel.
In a prior's panel an edge found and true is drawn solid green, an edge
found but not true solid red, and a true edge not found dashed grey.
"""

import math
import sys
import time
from dataclasses import dataclass
from xml.sax.saxutils import escape

import numpy as np

import degree_prox


@dataclass
class Setup:
    n: int
    alphas: int  # path length, log-spaced from alpha_max down
    samples_per_node: int = 1  # N = n: as many samples as variables
    links: int = 1  # links per new node of the scale-free graph: a tree
    model_seed: int = 2026
    sample_seed: int = 7
    fit_seed: int = 0


SETUPS = {"full": Setup(100, 20), "ci": Setup(40, 8)}
PRIORS = ("flat", "degrees", "estimated", "rank")


def draw_samples(covariance, count, seed):
    """count rows drawn from N(0, covariance), through its Cholesky factor."""
    factor = np.linalg.cholesky(covariance)
    rng = np.random.default_rng(seed)
    return rng.standard_normal((count, covariance.shape[0])) @ factor.T


def edge_set(precision):
    """The pairs i < j of nonzero off-diagonal entries."""
    rows, cols = np.nonzero(np.triu(precision != 0.0, 1))
    return set(zip(rows.tolist(), cols.tolist()))


@dataclass
class Row:
    prior: str
    alpha: float
    found: set
    seconds: float
    precision: float = 0.0
    recall: float = 0.0
    f1: float = 0.0


def score(row, true_edges):
    """Precision counts as 0 when nothing is found; F1 = 2 tp / (found + true)."""
    hits = len(row.found & true_edges)
    row.precision = hits / max(len(row.found), 1)
    row.recall = hits / max(len(true_edges), 1)
    row.f1 = 2.0 * hits / max(len(row.found) + len(true_edges), 1)


def fit(prior, samples, setup, true_degrees):
    options = {"prior": prior, "alphas": setup.alphas, "select": "ebic", "seed": setup.fit_seed}
    if prior == "degrees":
        options["degrees"] = true_degrees
    model = degree_prox.GraphicalModel(**options)
    started = time.perf_counter()
    model.fit(samples)
    seconds = time.perf_counter() - started
    return Row(prior, float(model.alpha_), edge_set(model.precision_), seconds)


def force_layout(n, edges, iterations=300):
    """Fruchterman-Reingold in the unit square from nodes on a circle:
    deterministic, so every run draws the same picture."""
    angle = 2.0 * math.pi * np.arange(n) / n
    pos = 0.5 + 0.4 * np.column_stack([np.cos(angle), np.sin(angle)])
    pairs = np.array(sorted(edges), dtype=int).reshape(-1, 2)
    k = math.sqrt(1.0 / n)
    step = 0.1
    for _ in range(iterations):
        delta = pos[:, None, :] - pos[None, :, :]
        dist = np.maximum(np.linalg.norm(delta, axis=2), 1e-9)
        push = (k * k / dist**2)[:, :, None] * delta  # repulsion, k^2 / d along delta
        np.einsum("iij->ij", push)[:] = 0.0
        move = push.sum(axis=1)
        if len(pairs):
            d = pos[pairs[:, 0]] - pos[pairs[:, 1]]
            pull = (np.linalg.norm(d, axis=1) / k)[:, None] * d  # attraction, d^2 / k
            np.add.at(move, pairs[:, 0], -pull)
            np.add.at(move, pairs[:, 1], pull)
        length = np.maximum(np.linalg.norm(move, axis=1), 1e-12)
        pos += move / length[:, None] * np.minimum(length, step)[:, None]
        step *= 0.985
    low, high = pos.min(axis=0), pos.max(axis=0)
    return (pos - low) / np.maximum(high - low, 1e-12)


PANEL = 320  # panel side in pixels
MARGIN = 24
TITLE = 22
COLOURS = {"true": "#333333", "hit": "#1f6f3f", "wrong": "#c0392b", "missed": "#999999"}


def svg_line(a, b, colour, dashed=False, width=1.4):
    dash = ' stroke-dasharray="4 3"' if dashed else ""
    return (f'<line x1="{a[0]:.1f}" y1="{a[1]:.1f}" x2="{b[0]:.1f}" y2="{b[1]:.1f}" '
            f'stroke="{colour}" stroke-width="{width}"{dash}/>')


def svg_panel(index, title, layout, drawn):
    """One panel: drawn holds (edges, colour, dashed) groups, drawn in order."""
    x0 = MARGIN + index * (PANEL + MARGIN)
    y0 = MARGIN + TITLE
    inner = PANEL - 2 * 12
    place = lambda node: (x0 + 12 + inner * layout[node, 0], y0 + 12 + inner * layout[node, 1])
    parts = ['<g class="panel">',
             f'<rect x="{x0}" y="{y0}" width="{PANEL}" height="{PANEL}" fill="white" '
             f'stroke="#cccccc"/>',
             f'<text x="{x0 + PANEL / 2}" y="{y0 - 7}" text-anchor="middle" '
             f'font-family="sans-serif" font-size="14">{escape(title)}</text>']
    for edges, colour, dashed in drawn:
        parts += [svg_line(place(i), place(j), colour, dashed) for i, j in sorted(edges)]
    for node in range(layout.shape[0]):
        x, y = place(node)
        parts.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="2.6" fill="#2c5d8f"/>')
    parts.append("</g>")
    return parts


def write_svg(path, layout, true_edges, rows):
    panels = 1 + len(rows)
    width = MARGIN + panels * (PANEL + MARGIN)
    height = MARGIN + TITLE + PANEL + 3 * MARGIN
    parts = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
             f'viewBox="0 0 {width} {height}">',
             f'<rect width="{width}" height="{height}" fill="#fafafa"/>']
    parts += svg_panel(0, f"true graph ({len(true_edges)} edges)", layout,
                       [(true_edges, COLOURS["true"], False)])
    for index, row in enumerate(rows, start=1):
        title = f"{row.prior}: F1 {row.f1:.2f}, alpha {row.alpha:.3g}"
        parts += svg_panel(index, title, layout, [
            (true_edges - row.found, COLOURS["missed"], True),
            (row.found - true_edges, COLOURS["wrong"], False),
            (row.found & true_edges, COLOURS["hit"], False),
        ])
    legend_y = MARGIN + TITLE + PANEL + 2 * MARGIN
    x = MARGIN
    for label, colour, dashed in (("found and true", COLOURS["hit"], False),
                                  ("found, not true", COLOURS["wrong"], False),
                                  ("true, missed", COLOURS["missed"], True)):
        parts.append(svg_line((x, legend_y), (x + 30, legend_y), colour, dashed, width=2.5))
        parts.append(f'<text x="{x + 36}" y="{legend_y + 4}" font-family="sans-serif" '
                     f'font-size="12">{escape(label)}</text>')
        x += 170
    parts.append("</svg>")
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(parts) + "\n")


def run(setup, svg_path):
    precision, covariance = degree_prox.scale_free_model(setup.n, links=setup.links,
                                                         seed=setup.model_seed)
    samples = draw_samples(covariance, setup.samples_per_node * setup.n, setup.sample_seed)
    true_edges = edge_set(precision)
    off = precision != 0.0
    np.fill_diagonal(off, False)
    true_degrees = off.sum(axis=1).astype(np.float64)
    print(f"Graphical model: n = {setup.n} nodes, N = {samples.shape[0]} samples, "
          f"{len(true_edges)} true edges (scale-free, links = {setup.links})")
    print(f"true degrees: min {true_degrees.min():.0f}, mean {true_degrees.mean():.2f}, "
          f"max {true_degrees.max():.0f}; alpha by EBIC on a path of {setup.alphas}")
    print("%-10s %10s %6s %9s %7s %7s %9s"
          % ("prior", "alpha", "edges", "precision", "recall", "F1", "seconds"))
    rows = []
    for prior in PRIORS:
        row = fit(prior, samples, setup, true_degrees)
        score(row, true_edges)
        rows.append(row)
        print("%-10s %10.4g %6d %9.4f %7.4f %7.4f %9.3f"
              % (row.prior, row.alpha, len(row.found), row.precision, row.recall, row.f1,
                 row.seconds))
    write_svg(svg_path, force_layout(setup.n, true_edges), true_edges, rows)
    print(f"graphs drawn in {svg_path}")


def main(argv):
    size = argv[1] if len(argv) > 1 else "full"
    if len(argv) > 3 or size not in SETUPS:
        print(f"usage: {argv[0]} [full|ci] [out.svg]", file=sys.stderr)
        return 2
    run(SETUPS[size], argv[2] if len(argv) > 2 else "graphical_demo.svg")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
