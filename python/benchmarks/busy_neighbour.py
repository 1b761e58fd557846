"""What a busy Python thread beside a solve costs the solve.

Times rankprox at n = 400 (threads=1 and threads=4) alone and beside a
Python thread that never blocks: one spinning on Event.is_set(), one on
pure-Python arithmetic. Also a solve started from a non-main thread while
the main thread spins. Prints the median of the repeats and each case's
ratio to its time alone.

    PYTHONPATH=build/python /usr/bin/python3 python/benchmarks/busy_neighbour.py [--repeats N]
"""

import argparse
import os
import statistics
import sys
import threading
import time

import numpy as np

import degree_prox

N = 400


def problem():
    rng = np.random.default_rng(11)
    return rng.random((N, N)), np.zeros((N, N))


def solve(A, B, threads):
    return degree_prox.rankprox(
        A, B, alpha=2.5, rho=1.0, beta=0.5, edge_count=4 * N, seed=5, threads=threads
    )


def spin_on_event(stop):
    while not stop.is_set():
        pass


def spin_on_arithmetic(stop):
    x = 0
    while not stop.is_set():
        for _ in range(1000):
            x += 1


def timed(call):
    begin = time.perf_counter()
    call()
    return time.perf_counter() - begin


def on_main(call, spin):
    """Seconds of call on the main thread, beside a spinning thread if spin."""
    if spin is None:
        return timed(call)
    stop = threading.Event()
    neighbour = threading.Thread(target=spin, args=(stop,))
    neighbour.start()
    time.sleep(0.02)
    try:
        return timed(call)
    finally:
        stop.set()
        neighbour.join()


def on_worker(call, main_spins):
    """Seconds of call on a new thread, the main thread spinning meanwhile
    if main_spins, else waiting in join()."""
    seconds = []
    worker = threading.Thread(target=lambda: seconds.append(timed(call)))
    worker.start()
    if main_spins:
        while worker.is_alive():
            pass
    worker.join()
    return seconds[0]


def median(run, repeats):
    return statistics.median(run() for _ in range(repeats))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    repeats = parser.parse_args().repeats
    A, B = problem()
    print(f"cores: {os.cpu_count()} reported, {len(os.sched_getaffinity(0))} usable")
    print(f"rankprox n = {N}, median of {repeats}, switch interval {1000 * sys.getswitchinterval():g} ms")
    print(f"{'case':50} {'seconds':>8} {'ratio':>6}")
    for threads in (1, 4):
        call = lambda: solve(A, B, threads)
        call()  # warm-up
        cases = [
            ("main thread alone", lambda: on_main(call, None)),
            ("main thread, beside Event.is_set() spin", lambda: on_main(call, spin_on_event)),
            ("main thread, beside arithmetic spin", lambda: on_main(call, spin_on_arithmetic)),
            ("worker thread, main thread in join()", lambda: on_worker(call, False)),
            ("worker thread, main thread spinning", lambda: on_worker(call, True)),
        ]
        alone = {}
        for label, run in cases:
            seconds = median(run, repeats)
            where = label.split(",")[0].split(" alone")[0]
            alone.setdefault(where, seconds)
            print(f"threads={threads} {label:40} {seconds:8.3f} {seconds / alone[where]:6.2f}")


if __name__ == "__main__":
    main()
