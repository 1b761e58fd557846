"""Degree-weighted proximal operators on symmetric matrices.

Each operator takes two n-by-n arrays A and B, forms the target
``max(0, A + B)`` and returns a symmetric n-by-n matrix whose off-diagonal
entries are shrunk toward zero under a row-wise ordered weighted L1 penalty
weighted by target node degrees; the diagonal is the target's, unpenalized.

- `degprox`: one target degree per node from the caller, rank weights
  ``log(k + 1) ** exponent``.
- `flatprox`: every weight 1 (soft thresholding by ``beta / rho``).
- `rankprox`: a generated power-law degree sequence, handed to the nodes by
  rank, rank weights ``log(k + 1) ** 0.25``.

They are the MEX plug-ins of the same names on the same C++ code: for the same
inputs and seed they return the same bits. Row i of ``A + B`` is row i of the
target; the plug-ins read a host's matrices by columns (host column i is
target row i), so a call here equals the plug-in called with ``A.T`` and
``B.T``.

Arguments are read by the plug-ins' rules and checked before the solve: a
wrong kind of object raises TypeError, a wrong shape ValueError, and a value
outside the operators' contract `ArgumentError` (a ValueError), whose
``mnemonic`` is the plug-ins' (``'badRho'``, ...). Booleans are not numbers
here. Data the plug-ins warn of (NaN entries in the target, a rankprox
``edge_count`` above the pairs of n nodes) raises a `DegreeProxWarning` (a
UserWarning), once a call, whose text starts with the plug-ins' identifier
(``degprox:nanTarget``).

The solver seeds the C library's generator from the calendar time when a call
starts; pass ``seed`` to make a call reproducible. Solves release the GIL and
run one at a time, under the library's lock on that generator: calls from
several threads at once take turns, each returns what it returns alone, and
other Python threads run meanwhile, at little cost to the solve. ``threads``
(the plug-ins' ``'Threads'`` option) lets one solve run on several cores,
with the same result for every count.

`GraphicalModel` (degree_prox.graphical) estimates a sparse Gaussian
graphical model on these operators; `scale_free_model` plants one to learn
and `edge_f1` scores a learned graph.
"""

import math
import numbers

import numpy as np

from . import _core
from ._core import ArgumentError, DegreeProxWarning

__all__ = [
    "ArgumentError",
    "DegreeProxWarning",
    "GraphicalModel",
    "degprox",
    "edge_f1",
    "flatprox",
    "rankprox",
    "scale_free_model",
]

# The project's version, compiled into the extension from the CMake project.
__version__ = _core.__version__


def _kind(value):
    if isinstance(value, np.ndarray):
        return f"an array of dtype {value.dtype}"
    return type(value).__name__


def _real_array(value, name):
    """value as an ndarray of integers or floats, not yet converted."""
    try:
        array = np.asarray(value)
    except ValueError as error:  # nested sequences of unequal lengths
        raise ValueError(f"{name} must be a rectangular array: {error}") from None
    if array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must be an array of real numbers, not {_kind(value)}")
    return array


def _float64(array):
    return np.ascontiguousarray(array, dtype=np.float64)


def _square_pair(A, B):
    """A and B as C-contiguous float64 arrays of one square shape, and n."""
    a = _real_array(A, "A")
    b = _real_array(B, "B")
    if a.ndim != 2 or a.shape[0] != a.shape[1]:
        raise ValueError(f"A must be a square 2-D array, not of shape {a.shape}")
    if b.shape != a.shape:
        raise ValueError(f"B must have the shape of A, {a.shape}, not {b.shape}")
    _core.check_node_count(a.shape[0])
    return _float64(a), _float64(b), a.shape[0]


def _degrees(degrees, n):
    d = _real_array(degrees, "degrees")
    if d.shape != (n,):
        raise ValueError(f"degrees must be a 1-D array of length n = {n}, not of shape {d.shape}")
    return _float64(d)


def _real(value, name):
    """value as a float: a real number or a 0-d array of one, not a bool."""
    if isinstance(value, np.ndarray) and value.ndim == 0:
        value = value[()]
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {_kind(value)}")
    try:
        return float(value)
    except OverflowError:  # an int beyond the range of a double
        return math.inf if value > 0 else -math.inf


def _seed(seed):
    return None if seed is None else _real(seed, "seed")


def _threads(threads):
    return _real(threads, "threads")


def degprox(A, B, degrees, *, rho, beta, exponent, seed=None, threads=1, return_info=False):
    """Symmetric proximal solution with the caller's target degrees.

    Forms the target ``max(0, A + B)`` and returns the symmetric matrix that
    shrinks its off-diagonal entries under a row-wise ordered weighted L1
    penalty: the k-th largest magnitude off the diagonal in row i carries the
    weight ``beta * rank_weight[k] / rank_weight[degrees[i]] / rho`` with
    ``rank_weight[k] = log(k + 1) ** exponent`` (degree 0 weighs 1.1 times
    degree 1). The diagonal is not penalized.

    Parameters
    ----------
    A, B : array_like, shape (n, n)
        Real numbers of any dtype and memory order, converted once to
        C-contiguous float64. Row i of ``A + B`` is row i of the target. NaN
        and infinite entries are data, not errors.
    degrees : array_like, shape (n,)
        The target degree of each node, truncated toward zero (2.7 counts as
        2, -0.5 as 0); each must truncate into 0..n.
    rho : float
        Finite and above 0; divides the weights and the dual steps.
    beta : float
        Finite; scales the weights.
    exponent : float
        Finite; the power of the rank weights.
    seed : int, optional
        A whole number from 0 to 2**32 - 1 (7.0 counts as 7) that pins the
        solver's random step sizes: the result is the one a call would give
        when the clock reads `seed` seconds. None seeds from the clock.
    threads : int, optional
        The most threads the call may solve on, this one included: a whole
        number from 1 to 256 (2.0 counts as 2), or 0 for the cores this
        process may use (its CPU affinity and its cgroup's CPU quota; at
        most 256). The call takes as many as its work warrants, up to that
        count and those cores: a small call runs on this thread alone
        (``info["threads"]`` says how many it took). The result is the same
        bits for every count.
    return_info : bool, optional
        Also return what the solve did, as ``(X, info)``.

    Returns
    -------
    ndarray of float64, shape (n, n)
        The symmetric solution. Its diagonal is the target's, bit for bit.
    info : dict
        Only with ``return_info=True``: ``passes`` (passes over the rows),
        ``converged`` (every mirrored pair agreed within the tolerance at
        the last sweep), ``largest_disagreement`` (the largest
        ``|x - y| / (|x| + |y|)`` of a pair before the final average),
        ``disagreeing_pairs`` (the pairs beyond the tolerance at the last
        sweep), ``largest_gap`` (the largest ``|x - y|`` of a pair before
        the final average) and ``threads`` (the threads the call solved on).

    Raises
    ------
    KeyboardInterrupt
        Ctrl-C during a call on the main thread, within about 0.1 s. A
        call on another thread runs on: Python handles signals on the
        main thread alone.
    TypeError
        A, B or degrees not an array of integers or floats (complex, bool,
        object and string arrays included), or a scalar that is not a real
        number.
    ValueError
        A not square and 2-D, B not of A's shape, degrees not of length n.
    ArgumentError
        A value outside the contract, named in the message, with the
        plug-ins' mnemonic: ``badRho``, ``badBeta``, ``notFinite`` (beta, exponent),
        ``badDegree``, ``badSeed``, ``badThreads``, ``badNodeCount`` (n above
        46340).
    MemoryError
        The problem does not fit in memory.

    See Also
    --------
    flatprox : every weight 1.
    rankprox : degrees from a power law, by rank.

    Notes
    -----
    The plug-in ``degprox`` reads its host's matrices by columns: host column
    i is row i of the target. ``degprox(A, B, d, ...)`` here therefore equals
    ``degprox(A', B', d, [], n, rho, beta, exponent, seed)`` in MATLAB or
    Octave (``A'`` the transpose), bit for bit; the result is symmetric, so
    it reads the same in either order.

    Examples
    --------
    >>> import numpy as np
    >>> from degree_prox import degprox
    >>> A = np.array([[1.0, 0.9, 0.2], [0.8, 1.0, 0.1], [0.3, 0.2, 1.0]])
    >>> X = degprox(A, np.zeros((3, 3)), [1, 1, 1], rho=1.0, beta=0.1, exponent=1.0, seed=7)
    >>> np.round(X, 4)
    array([[1.    , 0.75  , 0.1208],
           [0.75  , 1.    , 0.    ],
           [0.1208, 0.    , 1.    ]])
    """
    a, b, n = _square_pair(A, B)
    d = _degrees(degrees, n)
    return _core.degprox(
        a,
        b,
        d,
        rho=_real(rho, "rho"),
        beta=_real(beta, "beta"),
        exponent=_real(exponent, "exponent"),
        seed=_seed(seed),
        threads=_threads(threads),
        return_info=bool(return_info),
    )


def flatprox(A, B, *, rho, beta, seed=None, threads=1, return_info=False):
    """Symmetric proximal solution with every weight 1: soft thresholding.

    Forms the target ``max(0, A + B)`` and returns the symmetric matrix that
    shrinks its off-diagonal entries toward zero by ``beta / rho`` row by
    row, with the mirrored entries brought into agreement. The diagonal is
    not penalized.

    Parameters
    ----------
    A, B : array_like, shape (n, n)
        Real numbers of any dtype and memory order, converted once to
        C-contiguous float64. Row i of ``A + B`` is row i of the target. NaN
        and infinite entries are data, not errors.
    rho : float
        Finite and above 0; divides the weights and the dual steps.
    beta : float
        Finite; the weight of every entry.
    seed : int, optional
        A whole number from 0 to 2**32 - 1 (7.0 counts as 7) that pins the
        solver's random step sizes: the result is the one a call would give
        when the clock reads `seed` seconds. None seeds from the clock.
    threads : int, optional
        The most threads the call may solve on, this one included: a whole
        number from 1 to 256 (2.0 counts as 2), or 0 for the cores this
        process may use (its CPU affinity and its cgroup's CPU quota; at
        most 256). The call takes as many as its work warrants, up to that
        count and those cores: a small call runs on this thread alone
        (``info["threads"]`` says how many it took). The result is the same
        bits for every count.
    return_info : bool, optional
        Also return what the solve did, as ``(X, info)``.

    Returns
    -------
    ndarray of float64, shape (n, n)
        The symmetric solution. Its diagonal is the target's, bit for bit.
    info : dict
        Only with ``return_info=True``: ``passes`` (passes over the rows),
        ``converged`` (every mirrored pair agreed within the tolerance at
        the last sweep), ``largest_disagreement`` (the largest
        ``|x - y| / (|x| + |y|)`` of a pair before the final average),
        ``disagreeing_pairs`` (the pairs beyond the tolerance at the last
        sweep), ``largest_gap`` (the largest ``|x - y|`` of a pair before
        the final average) and ``threads`` (the threads the call solved on).

    Raises
    ------
    KeyboardInterrupt
        Ctrl-C during a call on the main thread, within about 0.1 s. A
        call on another thread runs on: Python handles signals on the
        main thread alone.
    TypeError
        A or B not an array of integers or floats (complex, bool, object and
        string arrays included), or a scalar that is not a real number.
    ValueError
        A not square and 2-D, or B not of A's shape.
    ArgumentError
        A value outside the contract, named in the message, with the
        plug-ins' mnemonic: ``badRho``, ``badBeta``, ``notFinite`` (beta), ``badSeed``,
        ``badThreads``, ``badNodeCount`` (n above 46340).
    MemoryError
        The problem does not fit in memory.

    See Also
    --------
    degprox : degrees from the caller.
    rankprox : degrees from a power law, by rank.

    Notes
    -----
    The plug-in ``flatprox`` reads its host's matrices by columns: host
    column i is row i of the target. ``flatprox(A, B, ...)`` here therefore
    equals ``flatprox(A', B', degrees, [], n, rho, beta, exponent, seed)``
    in MATLAB or Octave (``A'`` the transpose, degrees and exponent without
    effect), bit for bit.

    Examples
    --------
    >>> import numpy as np
    >>> from degree_prox import flatprox
    >>> A = np.array([[1.0, 0.9, 0.2], [0.8, 1.0, 0.1], [0.3, 0.2, 1.0]])
    >>> np.round(flatprox(A, np.zeros((3, 3)), rho=1.0, beta=0.2, seed=7), 4)
    array([[1.  , 0.65, 0.05],
           [0.65, 1.  , 0.  ],
           [0.05, 0.  , 1.  ]])
    """
    a, b, _ = _square_pair(A, B)
    return _core.flatprox(
        a,
        b,
        rho=_real(rho, "rho"),
        beta=_real(beta, "beta"),
        seed=_seed(seed),
        threads=_threads(threads),
        return_info=bool(return_info),
    )


def rankprox(A, B, *, alpha, rho, beta, edge_count, seed=None, threads=1, return_info=False):
    """Symmetric proximal solution with power-law degrees handed out by rank.

    Generates a power-law degree sequence of exponent `alpha` summing to
    about ``2 * edge_count``, hands its degrees to the nodes by the rank of
    their scores, solves as `degprox` does with rank weights
    ``log(k + 1) ** 0.25``, re-ranks the nodes by the solution and solves
    again, until the ranking settles (at least 2, at most 50 solves).

    Parameters
    ----------
    A, B : array_like, shape (n, n)
        Real numbers of any dtype and memory order, converted once to
        C-contiguous float64. Row i of ``A + B`` is row i of the target. NaN
        and infinite entries are data, not errors.
    alpha : float
        Finite; the exponent of the power law.
    rho : float
        Finite and above 0; divides the weights and the dual steps.
    beta : float
        Finite; scales the weights.
    edge_count : int
        The number of edges the degrees sum to about twice, truncated toward
        zero as the plug-in reads it (4.9 counts as 4) into 0..2**31 - 1.
    seed : int, optional
        A whole number from 0 to 2**32 - 1 (7.0 counts as 7) that pins the
        solver's random draws: the result is the one a call would give when
        the clock reads `seed` seconds. None seeds from the clock.
    threads : int, optional
        The most threads the call may solve on, this one included: a whole
        number from 1 to 256 (2.0 counts as 2), or 0 for the cores this
        process may use (its CPU affinity and its cgroup's CPU quota; at
        most 256). The call takes as many as its work warrants, up to that
        count and those cores: a small call runs on this thread alone
        (``info["threads"]`` says how many it took). The result is the same
        bits for every count.
    return_info : bool, optional
        Also return what the solve did, as ``(X, info)``.

    Returns
    -------
    ndarray of float64, shape (n, n)
        The symmetric solution. Its diagonal is the target's, bit for bit.
    info : dict
        Only with ``return_info=True``: ``passes`` (passes over the rows),
        ``converged`` (every mirrored pair agreed within the tolerance at
        the last sweep), ``largest_disagreement`` (the largest
        ``|x - y| / (|x| + |y|)`` of a pair before the final average),
        ``disagreeing_pairs`` (the pairs beyond the tolerance at the last
        sweep), ``largest_gap`` (the largest ``|x - y|`` of a pair before
        the final average) and ``threads`` (the threads the call solved on).
        Also ``iterations`` (of the rank loop) and ``stop`` (``'settled'``
        or ``'iterationLimit'``).

    Raises
    ------
    KeyboardInterrupt
        Ctrl-C during a call on the main thread, within about 0.1 s. A
        call on another thread runs on: Python handles signals on the
        main thread alone.
    TypeError
        A or B not an array of integers or floats (complex, bool, object and
        string arrays included), or a scalar that is not a real number.
    ValueError
        A not square and 2-D, or B not of A's shape.
    ArgumentError
        A value outside the contract, named in the message, with the
        plug-ins' mnemonic: ``notFinite`` (alpha, beta), ``badRho``, ``badBeta``,
        ``badCount`` (edge_count), ``badSeed``, ``badThreads``,
        ``badNodeCount`` (n above 46340).
    MemoryError
        The problem does not fit in memory.

    See Also
    --------
    degprox : degrees from the caller.
    flatprox : every weight 1.

    Notes
    -----
    The plug-in ``rankprox`` reads its host's matrices by columns: host
    column i is row i of the target. ``rankprox(A, B, ...)`` here therefore
    equals ``rankprox(A', B', n, alpha, rho, beta, edge_count, seed)`` in
    MATLAB or Octave (``A'`` the transpose), bit for bit.

    Examples
    --------
    >>> import numpy as np
    >>> from degree_prox import rankprox
    >>> A = np.array([[1.0, 0.9, 0.2], [0.8, 1.0, 0.1], [0.3, 0.2, 1.0]])
    >>> X = rankprox(A, np.zeros((3, 3)), alpha=2.5, rho=1.0, beta=0.1, edge_count=1, seed=7)
    >>> np.round(X, 4)
    array([[1.    , 0.75  , 0.1439],
           [0.75  , 1.    , 0.0378],
           [0.1439, 0.0378, 1.    ]])
    """
    a, b, _ = _square_pair(A, B)
    return _core.rankprox(
        a,
        b,
        alpha=_real(alpha, "alpha"),
        rho=_real(rho, "rho"),
        beta=_real(beta, "beta"),
        edge_count=_real(edge_count, "edge_count"),
        seed=_seed(seed),
        threads=_threads(threads),
        return_info=bool(return_info),
    )


# After the operators: the estimator calls them.
from .graphical import GraphicalModel, edge_f1, scale_free_model  # noqa: E402
