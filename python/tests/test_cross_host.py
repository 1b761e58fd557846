"""The package against the plug-ins in the stand-in host: the same bits for
the same inputs and seed, at any thread count, the layout mapping, and the
smallest sizes, for every operator of the compiled module's list."""

import os

import numpy as np
import pytest

import degree_prox
from support import OPERATORS, Problem, clipped_sum, random_problem, run_host, same_bits

NAMES = [op.name for op in OPERATORS]
SIZES = [0, 1, 2, 3, 4, 6, 9, 13, 20, 31]


def random_problems():
    rng = np.random.default_rng(20240611)
    problems = [random_problem(rng, op, n) for op in NAMES for n in SIZES]
    # Entries that are not numbers are data, in either matrix.
    for op in NAMES:
        problem = random_problem(rng, op, 7)
        problem.A[1, 4] = np.nan
        problem.B[5, 2] = np.inf
        problem.A[3, 0] = -np.inf
        problem.A[6, 6] = np.nan
        problems.append(problem)
    return problems


def test_the_operators_are_the_build_list():
    # The build's list of plug-ins (plugins/plugin_list.txt, as CMake read
    # it) is the module's list of operators, each a function of the package.
    build_list = os.environ.get("PROX_PLUGINS", "")
    assert build_list, "set PROX_PLUGINS (ctest does)"
    assert NAMES == build_list.split(",")
    for op in OPERATORS:
        assert not (op.rank_driven and op.reads_degrees), op
        assert callable(getattr(degree_prox, op.name, None)), op.name


def test_random_problems_give_the_plug_ins_bits():
    problems = random_problems()
    host = run_host([p.host_call() for p in problems])
    for problem, expected in zip(problems, host):
        label = f"{problem.operator} n={problem.n} {problem.params}"
        assert expected.ok, f"{label}: {expected.identifier} {expected.message}"
        assert same_bits(problem.solve(), expected.solution()), label


def test_thread_counts_give_the_plug_ins_bits():
    # threads=k here is 'Threads', k there (calls this small take one thread
    # on both sides; test_front_end.py has one that takes two).
    rng = np.random.default_rng(20241225)
    problems = []
    for op in OPERATORS:
        for threads in (2, 3, 0):
            problem = random_problem(rng, op.name, threaded_size(op))
            problem.params["threads"] = threads
            problems.append(problem)
    host = run_host([p.host_call() for p in problems])
    for problem, expected in zip(problems, host):
        label = f"{problem.operator} n={problem.n} {problem.params}"
        assert expected.ok, f"{label}: {expected.identifier} {expected.message}"
        assert same_bits(problem.solve(), expected.solution()), label
        assert same_bits(problem.solve(threads=1), expected.solution()), label


def threaded_size(op):
    """A size whose solve takes several passes on each kind of operator."""
    if op.rank_driven:
        return 90
    return 120 if op.reads_degrees else 150


def layout_problem(op):
    # Row 0 holds strong links and column 0 weak ones: transposing the target
    # moves them between a node of degree 3 and nodes of degree 1.
    A = np.array(
        [
            [0.0, 2.0, 0.3, 0.4],
            [0.1, 0.0, 0.1, 0.2],
            [0.9, 0.3, 0.0, 0.1],
            [0.2, 0.1, 1.5, 0.0],
        ]
    )
    params = {"rho": 1.0, "beta": 0.3, "seed": 20240601}
    degrees = None
    if op.reads_degrees:
        params["exponent"] = 1.5
        degrees = np.array([3.0, 1.0, 0.0, 2.0])
    if op.rank_driven:
        params.update(alpha=2.5, edge_count=3)
    return Problem(op.name, A, np.zeros((4, 4)), params, degrees)


@pytest.mark.parametrize("op", OPERATORS, ids=NAMES)
def test_row_i_of_the_target_is_host_column_i(op):
    problem = layout_problem(op)
    transposed, as_given = run_host(
        [
            (op.name, problem.host_args(problem.A.T, problem.B.T)),
            (op.name, problem.host_args(problem.A, problem.B)),
        ]
    )
    result = problem.solve()
    assert same_bits(result, transposed.solution())
    if op.reads_degrees:
        # The degrees tell the rows apart: the mapping shows in the result.
        assert not same_bits(result, as_given.solution())


@pytest.mark.parametrize("operator", NAMES)
def test_no_nodes_give_an_empty_result(operator):
    problem = random_problem(np.random.default_rng(1), operator, 0)
    result = problem.solve()
    assert result.shape == (0, 0) and result.dtype == np.float64
    (host,) = run_host([problem.host_call()])
    assert host.values.shape == (0, 1)


@pytest.mark.parametrize("operator", NAMES)
@pytest.mark.parametrize(
    "a, b",
    [(0.7, -0.2), (0.25, 0.5), (-0.5, 0.25), (-0.0, 0.0), (np.nan, 1.0), (np.inf, 2.0)],
)
def test_one_node_gives_its_clipped_sum(operator, a, b):
    problem = random_problem(np.random.default_rng(2), operator, 1)
    problem.A[0, 0], problem.B[0, 0] = a, b
    assert same_bits(problem.solve(), clipped_sum(problem.A, problem.B))


@pytest.mark.parametrize("operator", NAMES)
def test_two_nodes(operator):
    rng = np.random.default_rng(3)
    problems = [random_problem(rng, operator, 2) for _ in range(8)]
    host = run_host([p.host_call() for p in problems])
    for problem, expected in zip(problems, host):
        x = problem.solve()
        assert same_bits(x, expected.solution())
        assert x[0, 1] == x[1, 0]
        assert same_bits(np.diag(x), np.diag(clipped_sum(problem.A, problem.B)))


@pytest.mark.parametrize(
    "t, beta, rho, expected",
    [(0.75, 0.25, 1.0, 0.5), (0.75, 0.5, 2.0, 0.5), (0.2, 0.25, 1.0, 0.0), (3.0, 0.0, 1.0, 3.0)],
)
def test_two_nodes_soft_thresholded(t, beta, rho, expected):
    # A mirrored pair that agrees from the start is soft-thresholded by
    # beta / rho in flatprox; the diagonal is not penalized.
    from degree_prox import flatprox

    A = np.array([[1.0, t], [t, 2.0]])
    x = flatprox(A, np.zeros((2, 2)), rho=rho, beta=beta, seed=0)
    assert same_bits(x, np.array([[1.0, expected], [expected, 2.0]]))
