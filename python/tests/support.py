"""Calls of the plug-ins through the stand-in host, and the random problems
that the tests run through both the package and the plug-ins.

A matrix handed to the host here is the matrix the host sees: it is written
column by column, as a host stores it.
"""

import os
import struct
import subprocess
import tempfile
import warnings
from dataclasses import dataclass, field

import numpy as np

import degree_prox
from degree_prox import _core

HOST_CALL = os.environ.get("PROX_HOST_CALL", "")
PLUGIN_DIR = os.environ.get("PROX_PLUGIN_DIR", "")


@dataclass
class HostResult:
    values: np.ndarray = None  # as the host returns it, rows by cols
    identifier: str = ""
    message: str = ""

    @property
    def ok(self):
        return self.values is not None

    def solution(self):
        """The (n*n)-by-1 result reshaped as the host reshapes it, by columns."""
        n = int(round(np.sqrt(self.values.size)))
        return np.reshape(self.values, (n, n), order="F")


def _write_calls(path, calls):
    with open(path, "wb") as out:
        out.write(struct.pack("=i", len(calls)))
        for name, args in calls:
            out.write(struct.pack("=i", len(name)) + name.encode())
            out.write(struct.pack("=i", len(args)))
            for arg in args:
                if isinstance(arg, str):  # a char row: an option name
                    out.write(struct.pack("=ii", -1, len(arg)) + arg.encode())
                    continue
                matrix = np.atleast_2d(np.asarray(arg, dtype=np.float64))
                out.write(struct.pack("=ii", *matrix.shape))
                out.write(matrix.tobytes(order="F"))


def _read_results(path, count):
    with open(path, "rb") as data:
        blob = data.read()
    offset = 0

    def take(fmt):
        nonlocal offset
        values = struct.unpack_from(fmt, blob, offset)
        offset += struct.calcsize(fmt)
        return values

    def text():
        (length,) = take("=i")
        return take(f"={length}s")[0].decode()

    results = []
    for _ in range(count):
        (ok,) = take("=i")
        if not ok:
            results.append(HostResult(identifier=text(), message=text()))
            continue
        rows, cols = take("=ii")
        flat = np.frombuffer(blob, dtype=np.float64, count=rows * cols, offset=offset)
        offset += 8 * rows * cols
        results.append(HostResult(values=np.reshape(flat, (rows, cols), order="F")))
    assert offset == len(blob), "the results file holds more than the calls"
    return results


def run_host(calls):
    """Runs (plug-in name, host arguments) calls in the stand-in host."""
    assert HOST_CALL and PLUGIN_DIR, "set PROX_HOST_CALL and PROX_PLUGIN_DIR (ctest does)"
    with tempfile.TemporaryDirectory() as folder:
        calls_file = os.path.join(folder, "calls")
        results_file = os.path.join(folder, "results")
        _write_calls(calls_file, calls)
        subprocess.run([HOST_CALL, PLUGIN_DIR, calls_file, results_file], check=True, timeout=240)
        return _read_results(results_file, len(calls))


@dataclass(frozen=True)
class Operator:
    """An operator of the compiled module's list, as degree_prox::operators()
    gives it: what it reads decides its call."""

    name: str
    rank_driven: bool  # reads alpha and edge_count
    reads_degrees: bool  # reads degrees and exponent


OPERATORS = tuple(Operator(*entry) for entry in _core.operators)


def operator_named(name):
    for op in OPERATORS:
        if op.name == name:
            return op
    raise KeyError(f"{name} is not an operator of degree_prox._core")


def host_scalar(value):
    return np.array([[value]], dtype=np.float64)


@dataclass
class Problem:
    """One call: the operator, A and B as the package takes them, and the
    remaining arguments by their package names."""

    operator: str
    A: np.ndarray
    B: np.ndarray
    params: dict = field(default_factory=dict)
    degrees: np.ndarray = None

    @property
    def n(self):
        return self.A.shape[0]

    @property
    def flags(self):
        return operator_named(self.operator)

    def solve(self, **changes):
        """The solution; the warnings of its data (an edge_count above the
        pairs of small n) are the front end's tests', not these."""
        arguments = {**self.params, **changes}
        solve = getattr(degree_prox, self.operator)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", degree_prox.DegreeProxWarning)
            if self.flags.reads_degrees:
                return solve(self.A, self.B, self.degrees, **arguments)
            return solve(self.A, self.B, **arguments)

    def host_args(self, host_A, host_B):
        """The plug-in's arguments with the given host matrices: the seed by
        position, and a thread count as the option 'Threads'."""
        p = self.params
        tail = [] if p.get("seed") is None else [host_scalar(p["seed"])]
        if "threads" in p:
            tail += ["Threads", host_scalar(p["threads"])]
        if self.flags.rank_driven:
            scalars = [self.n, p["alpha"], p["rho"], p["beta"], p["edge_count"]]
            return [host_A, host_B] + [host_scalar(v) for v in scalars] + tail
        degrees = self.degrees if self.degrees is not None else np.ones(self.n)
        exponent = p.get("exponent", 1.0)
        scalars = [self.n, p["rho"], p["beta"], exponent]
        return (
            [host_A, host_B, np.reshape(degrees, (-1, 1)), np.zeros((0, 0))]
            + [host_scalar(v) for v in scalars]
            + tail
        )

    def host_call(self):
        """The plug-in call that equals this one: host column i is target
        row i, so the host is given the transposes."""
        return (self.operator, self.host_args(self.A.T, self.B.T))


def random_problem(rng, operator, n):
    """Sums that clip to 0, stay small or stand out; varied penalties."""
    A = rng.uniform(-0.3, 1.0, (n, n))
    B = rng.uniform(-0.05, 0.05, (n, n))
    params = {
        "rho": float(rng.choice([0.5, 1.0, 2.5])),
        "beta": float(rng.uniform(0.02, 0.6)),
        "seed": int(rng.integers(0, 2**32)),
    }
    degrees = None
    op = operator_named(operator)
    if op.reads_degrees:
        params["exponent"] = float(rng.choice([-0.5, 0.0, 0.5, 1.0, 2.0]))
        degrees = rng.integers(0, n + 1, n) + rng.choice([0.0, 0.5, 0.99], n)
    if op.rank_driven:
        params["alpha"] = float(rng.uniform(1.2, 3.5))
        params["edge_count"] = int(rng.integers(0, 3 * n + 1))
    return Problem(operator, A, B, params, degrees)


def same_bits(x, y):
    x = np.asarray(x)
    y = np.asarray(y)
    return x.shape == y.shape and x.dtype == y.dtype and x.tobytes() == y.tobytes()


def clipped_sum(A, B):
    """max(0, A + B) as the target takes it: NaN and -0 pass through."""
    s = np.asarray(A, dtype=np.float64) + np.asarray(B, dtype=np.float64)
    s[s < 0.0] = 0.0
    return s
