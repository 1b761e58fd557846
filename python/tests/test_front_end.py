"""What a Python caller meets: the report of return_info=True, the same bits
at every thread count, a long call stopped by Ctrl-C (KeyboardInterrupt) or
another signal handler's exception on the main thread, a call on another
thread left alone by both and by a busy main thread, and messages in
Python's terms."""

import os
import signal
import sys
import threading
import time
import warnings

import numpy as np
import pytest

import degree_prox


def problem(n, seed=3):
    rng = np.random.default_rng(seed)
    A = rng.random((n, n))
    return A, np.zeros((n, n))


def calls(A, B, n):
    return {
        "degprox": lambda **kw: degree_prox.degprox(
            A, B, np.full(n, 3), rho=1.0, beta=0.5, exponent=1.0, seed=5, **kw
        ),
        "flatprox": lambda **kw: degree_prox.flatprox(A, B, rho=1.0, beta=0.5, seed=5, **kw),
        "rankprox": lambda **kw: degree_prox.rankprox(
            A, B, alpha=2.5, rho=1.0, beta=0.5, edge_count=2 * n, seed=5, **kw
        ),
    }


@pytest.mark.parametrize("name", ["degprox", "flatprox", "rankprox"])
def test_return_info_reports_the_solve_and_keeps_the_solution(name):
    A, B = problem(40)
    call = calls(A, B, 40)[name]
    alone = call()
    X, info = call(return_info=True)
    assert np.array_equal(X.view(np.uint64), alone.view(np.uint64))
    keys = [
        "passes",
        "converged",
        "largest_disagreement",
        "disagreeing_pairs",
        "largest_gap",
        "threads",
    ]
    if name == "rankprox":
        keys += ["iterations", "stop"]
    assert list(info) == keys
    assert info["threads"] == 1  # one asked (the default)
    limit, tolerance = (30, 0.005) if name == "rankprox" else (50, 0.0005)
    assert 1 <= info["passes"] <= limit
    assert isinstance(info["converged"], bool)
    if info["passes"] < limit:
        assert info["converged"]
    assert info["converged"] == (info["largest_disagreement"] <= tolerance)
    assert info["converged"] == (info["disagreeing_pairs"] == 0)
    assert 0 <= info["disagreeing_pairs"] <= 40 * 39 // 2
    assert info["largest_gap"] >= 0
    if name == "rankprox":
        assert 2 <= info["iterations"] <= 50
        assert info["stop"] == ("iterationLimit" if info["iterations"] == 50 else "settled")


@pytest.mark.parametrize("name", ["degprox", "flatprox", "rankprox"])
def test_nan_targets_warn_once_a_call_with_their_count(name):
    A, B = problem(12)
    A[0, 3] = np.nan
    A[2, 2] = np.nan  # the diagonal's count too
    A[5, 1], B[5, 1] = np.inf, -np.inf
    with pytest.warns(degree_prox.DegreeProxWarning) as caught:
        X = calls(A, B, 12)[name]()
    assert len(caught) == 1
    assert str(caught[0].message).startswith(
        f"{name}:nanTarget: the target max(0, A + B) holds 3 NaN entries "
    )
    assert caught[0].filename == __file__  # points at the caller
    assert np.isnan(X[2, 2]) and not np.isnan(np.delete(X.ravel(), 2 * 12 + 2)).any()


def test_rankprox_warns_of_an_edge_count_above_the_pairs():
    A, B = problem(6)
    with pytest.warns(degree_prox.DegreeProxWarning, match="rankprox:edgeCountAbovePairs: "
                      "edge_count = 16 is above the 15 pairs that n = 6 nodes have"):
        degree_prox.rankprox(A, B, alpha=2.5, rho=1.0, beta=0.5, edge_count=16, seed=5)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        degree_prox.rankprox(A, B, alpha=2.5, rho=1.0, beta=0.5, edge_count=15, seed=5)
        with pytest.raises(degree_prox.DegreeProxWarning):
            degree_prox.rankprox(A, B, alpha=2.5, rho=1.0, beta=0.5, edge_count=10**6, seed=5)


def mixed_problem(n):
    """A problem whose results hold many zero and many nonzero entries."""
    rng = np.random.default_rng(17)
    A = rng.random((n, n))
    B = 0.1 * rng.random((n, n))
    degrees = (7 * np.arange(n)) % 40
    return {
        "degprox": lambda **kw: degree_prox.degprox(
            A, B, degrees, rho=1.0, beta=0.5, exponent=1.0, seed=77, **kw
        ),
        "flatprox": lambda **kw: degree_prox.flatprox(A, B, rho=1.0, beta=0.5, seed=77, **kw),
        "rankprox": lambda **kw: degree_prox.rankprox(
            A, B, alpha=2.5, rho=1.0, beta=0.5, edge_count=10 * n, seed=77, **kw
        ),
    }


@pytest.mark.parametrize("name, n", [("degprox", 150), ("flatprox", 150), ("rankprox", 100)])
def test_every_thread_count_gives_the_one_thread_bits(name, n):
    call = mixed_problem(n)[name]
    X, info = call(return_info=True)
    off_diagonal = X[~np.eye(n, dtype=bool)]
    assert 0.1 < np.mean(off_diagonal == 0.0) < 0.9
    for threads in (1, 2, 3, 0):
        Y, other = call(threads=threads, return_info=True)
        assert np.array_equal(Y.view(np.uint64), X.view(np.uint64)), threads
        # A call this small runs on the calling thread alone, whatever it asks.
        assert other == info, threads
        assert other["threads"] == 1, threads


def test_a_call_takes_threads_as_its_work_warrants_up_to_the_count():
    # flatprox at n = 1000 is two grains of work (SolvePlan::thread_grain):
    # threads=0 takes min(2, the cores the process may use), and any count
    # at most that many.
    n = 1000
    call = mixed_problem(n)["flatprox"]
    X, info = call(return_info=True)
    assert info["threads"] == 1
    Y, every_core = call(threads=0, return_info=True)
    assert np.array_equal(Y.view(np.uint64), X.view(np.uint64))
    usable = every_core["threads"]
    assert 1 <= usable <= min(2, len(os.sched_getaffinity(0)))
    for threads in (2, 3, 8):
        Y, other = call(threads=threads, return_info=True)
        assert np.array_equal(Y.view(np.uint64), X.view(np.uint64)), threads
        assert other["threads"] == min(threads, usable), threads
        assert {**other, "threads": 1} == info, threads


def test_ctrl_c_stops_a_long_call_with_keyboard_interrupt():
    A, B = problem(400, seed=11)
    # Dense enough to run many passes at every one of up to 50 iterations.
    long_call = lambda: degree_prox.rankprox(A, B, alpha=2.5, rho=1.0, beta=0.05, edge_count=40000)
    timer = threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            long_call()
    finally:
        timer.cancel()
    elapsed = time.monotonic() - start
    # The call alone runs for many seconds; stopped, it ends soon after the
    # signal (0.5 s in).
    assert elapsed < 3.0, elapsed
    # The package works on after it.
    X = degree_prox.flatprox(np.eye(3), np.zeros((3, 3)), rho=1.0, beta=0.1, seed=1)
    assert X.shape == (3, 3)


class Alarm(Exception):
    pass


def raise_alarm(signum, frame):
    raise Alarm()


def test_a_signal_handlers_exception_stops_a_call_and_leaves_the_package_as_it_was():
    A, B = problem(60)
    seeded = calls(A, B, 60)["rankprox"]
    before = seeded()
    long_A, long_B = problem(400, seed=11)
    previous = signal.signal(signal.SIGALRM, raise_alarm)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        start = time.monotonic()
        with pytest.raises(Alarm):
            degree_prox.rankprox(long_A, long_B, alpha=2.5, rho=1.0, beta=0.05, edge_count=40000)
        elapsed = time.monotonic() - start
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert elapsed < 3.0, elapsed
    # The generator and its lock are as they were: a seeded call gives its bits.
    assert np.array_equal(seeded().view(np.uint64), before.view(np.uint64))


def solve_on_a_new_thread(call):
    """Starts call on a new thread; returns the thread, an event set just
    before the call starts, and the list that receives its result or error."""
    started = threading.Event()
    outcome = []

    def run():
        started.set()
        try:
            outcome.append(call())
        except BaseException as error:  # reported by the main thread
            outcome.append(error)

    worker = threading.Thread(target=run)
    worker.start()
    return worker, started, outcome


def test_ctrl_c_meant_for_the_main_thread_leaves_a_call_on_another_thread_alone():
    A, B = problem(400, seed=11)
    call = lambda: degree_prox.rankprox(
        A, B, alpha=2.5, rho=1.0, beta=0.5, edge_count=1600, seed=5, threads=2
    )
    expected = call()
    worker, started, outcome = solve_on_a_new_thread(call)
    try:
        assert started.wait(60)
        time.sleep(0.05)
        with pytest.raises(KeyboardInterrupt):
            os.kill(os.getpid(), signal.SIGINT)
            worker.join(60)
        # The signal came while the call ran.
        assert worker.is_alive()
    finally:
        worker.join(120)
    assert len(outcome) == 1 and isinstance(outcome[0], np.ndarray), outcome
    assert np.array_equal(outcome[0].view(np.uint64), expected.view(np.uint64))


def test_a_call_on_another_thread_does_not_wait_for_a_busy_main_thread():
    # With a switch interval of a second, each time the call took the GIL
    # while the main thread spins it would wait a second: the thousands of
    # polls of this call would keep it running far past the deadline. A call
    # that takes the GIL only to start and to end is done in a few seconds.
    A, B = problem(100)
    call = calls(A, B, 100)["rankprox"]
    expected = call()
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1.0)
    try:
        worker, _, outcome = solve_on_a_new_thread(call)
        deadline = time.monotonic() + 60
        while not outcome and time.monotonic() < deadline:
            pass
        in_time = bool(outcome)
    finally:
        sys.setswitchinterval(interval)
        worker.join(120)
    assert in_time, "the call waited for the GIL"
    assert len(outcome) == 1 and isinstance(outcome[0], np.ndarray), outcome
    assert np.array_equal(outcome[0].view(np.uint64), expected.view(np.uint64))


def test_messages_in_python_terms():
    A, B = problem(10)
    degrees = np.full(10, 2)
    degrees[2] = 25
    with pytest.raises(degree_prox.ArgumentError) as caught:
        degree_prox.degprox(A, B, degrees, rho=1.0, beta=0.5, exponent=1.0)
    assert str(caught.value) == "degrees[2] = 25 is outside 0..n = 10"
    assert caught.value.mnemonic == "badDegree"
    with pytest.raises(degree_prox.ArgumentError) as caught:
        degree_prox.flatprox(A, B, rho=1.0, beta=0.5, threads=2.5)
    assert str(caught.value) == "threads must be a whole number from 0 (every core) to 256, got 2.5"
    assert caught.value.mnemonic == "badThreads"
