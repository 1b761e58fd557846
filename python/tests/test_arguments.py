"""Arguments: the error each wrong one raises, that its message names it,
that a bad value is the one the plug-ins reject under the same mnemonic,
and the numbers the plug-ins' rules accept."""

import inspect
import time

import numpy as np
import pytest

import degree_prox
from degree_prox import ArgumentError
from support import Problem, run_host, same_bits

N = 4


def base_problem(operator):
    rng = np.random.default_rng(11)
    params = {"rho": 1.0, "beta": 0.2, "seed": 5}
    degrees = None
    if operator == "degprox":
        params["exponent"] = 1.0
        degrees = np.array([1.0, 2.0, 3.0, 4.0])
    if operator == "rankprox":
        params.update(alpha=2.5, edge_count=4)
    A, B = rng.uniform(0, 1, (N, N)), rng.uniform(0, 0.1, (N, N))
    return Problem(operator, A, B, params, degrees)


def call(operator, **changes):
    """The base problem's call with some arguments replaced."""
    problem = base_problem(operator)
    for name in ("A", "B", "degrees"):
        if name in changes:
            setattr(problem, name, changes.pop(name))
    return problem.solve(**changes)


ALL = ["degprox", "flatprox", "rankprox"]
GIVEN = ["degprox", "flatprox"]

# (operators, replaced arguments, error, name the message must hold)
WRONG_KIND = [
    (ALL, {"A": "text"}, "A"),
    (ALL, {"A": None}, "A"),
    (ALL, {"A": object()}, "A"),
    (ALL, {"A": np.ones((N, N), dtype=complex)}, "A"),
    (ALL, {"B": np.ones((N, N)) + 1j}, "B"),
    (ALL, {"A": np.ones((N, N), dtype=bool)}, "A"),
    (ALL, {"B": np.full((N, N), None)}, "B"),
    (ALL, {"A": [["1", "2", "3", "4"]] * N}, "A"),
    (ALL, {"B": np.zeros((N, N), dtype="datetime64[s]")}, "B"),
    (["degprox"], {"degrees": ["1", "2", "3", "4"]}, "degrees"),
    (["degprox"], {"degrees": np.ones(N, dtype=complex)}, "degrees"),
    (["degprox"], {"degrees": [True, False, True, True]}, "degrees"),
    (ALL, {"rho": "1"}, "rho"),
    (ALL, {"rho": None}, "rho"),
    (ALL, {"rho": True}, "rho"),
    (ALL, {"rho": [1.0]}, "rho"),
    (ALL, {"rho": np.array([1.0])}, "rho"),
    (ALL, {"beta": 0.2 + 0j}, "beta"),
    (ALL, {"beta": np.bool_(True)}, "beta"),
    (ALL, {"beta": np.array(True)}, "beta"),
    (["degprox"], {"exponent": "1"}, "exponent"),
    (["rankprox"], {"alpha": np.complex128(2.5)}, "alpha"),
    (["rankprox"], {"edge_count": "4"}, "edge_count"),
    (["rankprox"], {"edge_count": False}, "edge_count"),
    (ALL, {"seed": "5"}, "seed"),
    (ALL, {"seed": True}, "seed"),
    (ALL, {"seed": [5]}, "seed"),
    (ALL, {"threads": "2"}, "threads"),
    (ALL, {"threads": None}, "threads"),
    (ALL, {"threads": True}, "threads"),
    (ALL, {"threads": np.array([2])}, "threads"),
]

WRONG_SHAPE = [
    (ALL, {"A": np.ones(N * N)}, "A"),
    (ALL, {"A": np.ones((N, N, 1))}, "A"),
    (ALL, {"A": np.ones((N, N + 1)), "B": np.ones((N, N + 1))}, "A"),
    (ALL, {"A": 1.0}, "A"),
    (ALL, {"B": np.ones((N + 1, N + 1))}, "B"),
    (ALL, {"B": np.ones((N, 1))}, "B"),
    (ALL, {"A": [[1.0, 2.0], [3.0]]}, "A"),
    (["degprox"], {"degrees": np.ones(N - 1)}, "degrees"),
    (["degprox"], {"degrees": np.ones((N, 1))}, "degrees"),
    (["degprox"], {"degrees": 1.0}, "degrees"),
]

# Values outside the contract: (operators, replaced arguments, name, mnemonic).
BAD_VALUE = [
    (ALL, {"rho": 0.0}, "rho", "badRho"),
    (ALL, {"rho": -0.0}, "rho", "badRho"),
    (ALL, {"rho": -1.0}, "rho", "badRho"),
    (ALL, {"rho": np.inf}, "rho", "badRho"),
    (ALL, {"rho": np.nan}, "rho", "badRho"),
    (ALL, {"beta": np.inf}, "beta", "notFinite"),
    (ALL, {"beta": -np.inf}, "beta", "notFinite"),
    (ALL, {"beta": np.nan}, "beta", "notFinite"),
    (ALL, {"beta": -1.0}, "beta", "badBeta"),
    (["degprox"], {"exponent": np.nan}, "exponent", "notFinite"),
    (["rankprox"], {"alpha": np.inf}, "alpha", "notFinite"),
    (["degprox"], {"degrees": np.array([1.0, 2.0, 5.0, 1.0])}, "degrees", "badDegree"),
    (["degprox"], {"degrees": np.array([1.0, -1.0, 2.0, 1.0])}, "degrees", "badDegree"),
    (["degprox"], {"degrees": np.array([1.0, 2.0, 3.0, np.nan])}, "degrees", "badDegree"),
    (["rankprox"], {"edge_count": -1}, "edge_count", "badCount"),
    (["rankprox"], {"edge_count": 2**31}, "edge_count", "badCount"),
    (["rankprox"], {"edge_count": np.nan}, "edge_count", "badCount"),
    (ALL, {"seed": -1}, "seed", "badSeed"),
    (ALL, {"seed": 2**32}, "seed", "badSeed"),
    (ALL, {"seed": 1.5}, "seed", "badSeed"),
    (ALL, {"seed": np.nan}, "seed", "badSeed"),
    (ALL, {"seed": np.inf}, "seed", "badSeed"),
    (ALL, {"threads": -1}, "threads", "badThreads"),
    (ALL, {"threads": 2.5}, "threads", "badThreads"),
    (ALL, {"threads": 257}, "threads", "badThreads"),
    (ALL, {"threads": np.nan}, "threads", "badThreads"),
    (ALL, {"threads": -np.inf}, "threads", "badThreads"),
]


def expand(table):
    return [
        pytest.param(op, *rest, id=f"{op}-{'-'.join(rest[0])}-{i}")
        for i, (ops, *rest) in enumerate(table)
        for op in ops
    ]


@pytest.mark.parametrize("operator, changes, name", expand(WRONG_KIND))
def test_a_wrong_kind_of_object_raises_type_error(operator, changes, name):
    with pytest.raises(TypeError) as raised:
        call(operator, **changes)
    assert name in str(raised.value)


@pytest.mark.parametrize("operator, changes, name", expand(WRONG_SHAPE))
def test_a_wrong_shape_raises_value_error(operator, changes, name):
    with pytest.raises(ValueError) as raised:
        call(operator, **changes)
    assert not isinstance(raised.value, ArgumentError)
    assert name in str(raised.value)


@pytest.mark.parametrize("operator, changes, name, mnemonic", expand(BAD_VALUE))
def test_a_bad_value_raises_the_plug_ins_error(operator, changes, name, mnemonic):
    with pytest.raises(ArgumentError) as raised:
        call(operator, **changes)
    assert isinstance(raised.value, ValueError)
    assert raised.value.mnemonic == mnemonic
    assert str(raised.value).startswith(name)

    # The plug-in rejects the same value under the same mnemonic.
    problem = base_problem(operator)
    scalars = dict(changes)
    if "degrees" in scalars:
        problem.degrees = scalars.pop("degrees")
    problem.params.update(scalars)
    (host,) = run_host([problem.host_call()])
    assert host.identifier == f"{operator}:{mnemonic}", host.message


@pytest.mark.parametrize(
    "changes, mnemonic",
    [
        ({"seed": 10**400}, "badSeed"),
        ({"rho": 10**400}, "badRho"),
        ({"beta": -(10**400)}, "notFinite"),
        ({"threads": 10**400}, "badThreads"),
    ],
)
def test_integers_beyond_a_double_count_as_infinite(changes, mnemonic):
    with pytest.raises(ArgumentError) as raised:
        call("flatprox", **changes)
    assert raised.value.mnemonic == mnemonic


def test_too_many_nodes_is_refused_before_any_copy():
    # A broadcast view holds no cells of its own: converting it would take
    # 17 GB. The node count is checked first.
    huge = np.broadcast_to(np.float32(1.0), (46341, 46341))
    with pytest.raises(ArgumentError) as raised:
        degree_prox.flatprox(huge, huge, rho=1.0, beta=0.1, seed=0)
    assert raised.value.mnemonic == "badNodeCount"
    assert "n" in str(raised.value)


def test_numbers_are_read_by_the_plug_ins_rules():
    # (operator, accepted argument, the argument it counts as)
    same = [
        ("rankprox", {"edge_count": 4.9}, {"edge_count": 4}),
        ("rankprox", {"edge_count": np.int8(4)}, {"edge_count": 4}),
        ("degprox", {"seed": 7.0}, {"seed": 7}),
        ("flatprox", {"seed": np.uint32(7)}, {"seed": 7}),
        ("flatprox", {"seed": np.array(7)}, {"seed": 7}),
        ("degprox", {"degrees": np.array([1.7, 2.99, 3.5, 4.0])}, {"degrees": [1, 2, 3, 4]}),
        ("degprox", {"degrees": np.array([-0.5, 2.0, 3.0, 4.0])}, {"degrees": [0, 2, 3, 4]}),
        ("degprox", {"rho": np.float32(0.5), "beta": np.array(0.25)}, {"rho": 0.5, "beta": 0.25}),
        ("flatprox", {"rho": 2, "beta": np.int64(0)}, {"rho": 2.0, "beta": 0.0}),
        ("flatprox", {"threads": 2.0}, {"threads": 2}),
        ("rankprox", {"threads": np.int8(3)}, {"threads": 3}),
        ("degprox", {"threads": np.array(256)}, {"threads": 1}),
        ("degprox", {"threads": -0.0}, {"threads": 0}),
    ]
    for operator, given, counted in same:
        assert same_bits(call(operator, **given), call(operator, **counted)), (operator, given)


def test_the_largest_seed_is_accepted_and_seeds_matter():
    largest = call("flatprox", seed=2**32 - 1)
    assert same_bits(largest, call("flatprox", seed=4294967295.0))
    rng = np.random.default_rng(5)
    A, B = rng.uniform(0, 1, (2, 12, 12))
    runs = {degree_prox.flatprox(A, B, rho=1.0, beta=0.3, seed=s).tobytes() for s in range(4)}
    assert len(runs) > 1


def test_no_seed_means_the_clock_in_whole_seconds():
    # The call starts within [before, after]: its result is that of one of
    # those seconds, pinned.
    rng = np.random.default_rng(6)
    A, B = rng.uniform(0, 1, (2, 12, 12))
    before = int(time.time())
    x = degree_prox.flatprox(A, B, rho=1.0, beta=0.3)
    after = int(time.time())
    pinned = [degree_prox.flatprox(A, B, rho=1.0, beta=0.3, seed=s) for s in {before, after}]
    assert any(same_bits(x, p) for p in pinned)
    # The seed shows in this problem's result.
    other = degree_prox.flatprox(A, B, rho=1.0, beta=0.3, seed=before + 86400)
    assert not any(same_bits(other, p) for p in pinned)


@pytest.mark.parametrize(
    "operator, expected",
    [
        (
            "degprox",
            [
                "A",
                "B",
                "degrees",
                "*",
                "rho",
                "beta",
                "exponent",
                "seed=None",
                "threads=1",
                "return_info=False",
            ],
        ),
        ("flatprox", ["A", "B", "*", "rho", "beta", "seed=None", "threads=1", "return_info=False"]),
        (
            "rankprox",
            [
                "A",
                "B",
                "*",
                "alpha",
                "rho",
                "beta",
                "edge_count",
                "seed=None",
                "threads=1",
                "return_info=False",
            ],
        ),
    ],
)
def test_parameters_after_the_arrays_are_keyword_only(operator, expected):
    solve = getattr(degree_prox, operator)
    shown = str(inspect.signature(solve)).strip("()").split(", ")
    assert shown == expected
    problem = base_problem(operator)
    arrays = [problem.A, problem.B] + ([problem.degrees] if operator == "degprox" else [])
    with pytest.raises(TypeError):
        solve(*arrays, *problem.params.values())
