"""Solves from several Python threads at once: the results of serial calls,
and other Python threads keep running while a solve is in progress."""

import threading
import time

import numpy as np

from support import random_problem, same_bits

THREADS = 4


def problems_of_one_thread(rng):
    return [
        random_problem(rng, "degprox", 80),
        random_problem(rng, "flatprox", 80),
        random_problem(rng, "rankprox", 40),
    ]


def side_by_side(work, rounds):
    """Each thread k solves work[k] rounds times over, all threads at once;
    returns every thread's results, round after round."""
    start = threading.Barrier(len(work))
    concurrent = [None] * len(work)
    failures = []

    def run(k):
        try:
            start.wait()
            concurrent[k] = [p.solve() for _ in range(rounds) for p in work[k]]
        except Exception as error:  # reported by the main thread
            failures.append(error)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(work))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures
    return concurrent


def test_concurrent_calls_give_the_serial_results():
    rng = np.random.default_rng(77)
    work = [problems_of_one_thread(rng) for _ in range(THREADS)]
    serial = [[p.solve() for p in problems] for problems in work]
    concurrent = side_by_side(work, 1)
    for k in range(THREADS):
        for p, expected, got in zip(work[k], serial[k], concurrent[k]):
            assert same_bits(got, expected), f"thread {k}, {p.operator}"


def test_many_concurrent_calls_give_the_serial_results():
    # Calls of about 60 nodes, many at once, so that their seedings of the
    # shared generator meet: each must still give the bits it gives alone.
    rng = np.random.default_rng(78)
    rounds = 16
    operators = ("rankprox", "flatprox", "degprox")
    work = [[random_problem(rng, op, 56 + 2 * k) for op in operators] for k in range(THREADS)]
    serial = [[p.solve() for p in problems] for problems in work]
    concurrent = side_by_side(work, rounds)
    for k in range(THREADS):
        for c, got in enumerate(concurrent[k]):
            p = work[k][c % len(work[k])]
            expected = serial[k][c % len(work[k])]
            assert same_bits(got, expected), f"thread {k}, call {c}, {p.operator}"


def test_other_threads_run_during_a_solve():
    # A solve that holds the GIL would stop the ticking thread for its whole
    # duration; without the GIL the ticks go on at about one a millisecond.
    problem = random_problem(np.random.default_rng(8), "flatprox", 400)
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.0005)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        time.sleep(0.01)
        begin = time.perf_counter()
        problem.solve()
        end = time.perf_counter()
    finally:
        stop.set()
        ticker.join()
    during = [t for t in ticks if begin < t < end]
    assert len(during) >= 10, f"{len(during)} ticks during a solve of {end - begin:.3f} s"
