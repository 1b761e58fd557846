"""Inputs of any real dtype and memory order give the bits of the same
values as C-ordered float64; inputs are left as they were."""

import numpy as np
import pytest

from support import random_problem, same_bits

OPERATORS = ["degprox", "flatprox", "rankprox"]
N = 9


def strided(m):
    """The same values as a view with gaps between rows and columns."""
    wide = np.zeros((2 * m.shape[0], 3 * m.shape[1]), dtype=m.dtype)
    wide[::2, ::3] = m
    return wide[::2, ::3]


def reversed_view(m):
    """The same values through negative strides."""
    return np.ascontiguousarray(m[::-1, ::-1])[::-1, ::-1]


# (name, how A and B are presented, how the degrees are presented)
FORMS = [
    ("Fortran order", np.asfortranarray, np.asarray),
    ("strided view", strided, lambda d: strided(d[:, None])[:, 0]),
    ("negative strides", reversed_view, lambda d: d[::-1].copy()[::-1]),
    ("transposed view", lambda m: m.T.copy().T, np.asarray),
    ("float32", lambda m: m.astype(np.float32), lambda d: d.astype(np.float32)),
    ("float16", lambda m: m.astype(np.float16), lambda d: d.astype(np.float16)),
    ("int32", lambda m: m.astype(np.int32), lambda d: d.astype(np.int32)),
    ("uint8", lambda m: m.astype(np.uint8), lambda d: d.astype(np.uint8)),
    ("int64, Fortran order", lambda m: np.asfortranarray(m.astype(np.int64)), np.asarray),
    ("nested lists", lambda m: m.tolist(), lambda d: d.tolist()),
    ("tuples", lambda m: tuple(map(tuple, m.tolist())), lambda d: tuple(d.tolist())),
    ("matrix", np.asmatrix, np.asarray),
]


def exactly_representable(rng, operator, form):
    """A problem whose values every form holds exactly: whole numbers from
    -1 (0 unsigned) to 4 for the integer forms, quarters for the floats."""
    problem = random_problem(rng, operator, N)
    if form.startswith(("int", "uint")):
        low = 0 if form.startswith("uint") else -1
        problem.A = rng.integers(low, 5, (N, N)).astype(np.float64)
        problem.B = rng.integers(0, 2, (N, N)).astype(np.float64)
    else:
        problem.A = rng.integers(-4, 16, (N, N)) / 4.0
        problem.B = rng.integers(0, 2, (N, N)) / 4.0
    problem.params["beta"] = 1.0
    if problem.degrees is not None:
        problem.degrees = np.floor(problem.degrees)
    return problem


@pytest.mark.filterwarnings("ignore:the matrix subclass:PendingDeprecationWarning")
@pytest.mark.parametrize("operator", OPERATORS)
@pytest.mark.parametrize("form, arrays, degrees", FORMS, ids=[f[0] for f in FORMS])
def test_every_form_gives_the_bits_of_c_ordered_float64(operator, form, arrays, degrees):
    problem = exactly_representable(np.random.default_rng([ord(c) for c in form]), operator, form)
    expected = problem.solve()
    assert expected.flags.c_contiguous and expected.dtype == np.float64
    assert np.count_nonzero(expected - np.diag(np.diag(expected))) > 0

    shown = problem.A.copy(), problem.B.copy()
    problem.A, problem.B = arrays(problem.A), arrays(problem.B)
    if problem.degrees is not None:
        problem.degrees = degrees(problem.degrees)
    result = problem.solve()
    assert same_bits(result, expected)
    assert same_bits(np.asarray(problem.A, dtype=np.float64), shown[0])
    assert same_bits(np.asarray(problem.B, dtype=np.float64), shown[1])


def test_the_result_is_a_writeable_array_of_its_own():
    problem = random_problem(np.random.default_rng(4), "flatprox", 5)
    first = problem.solve()
    second = problem.solve()
    assert isinstance(first, np.ndarray) and type(first) is np.ndarray
    assert first.flags.writeable and first.flags.c_contiguous
    assert not np.shares_memory(first, second)
    assert not np.shares_memory(first, problem.A) and not np.shares_memory(first, problem.B)
    first[:] = -1.0
    assert same_bits(problem.solve(), second)
