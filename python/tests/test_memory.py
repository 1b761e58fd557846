"""A problem too large for the memory the process may use raises
MemoryError, and the interpreter goes on. Runs in a child interpreter whose
address space is capped so that the inputs fit and the working matrices do
not."""

import os
import subprocess
import sys
import textwrap

CHILD = textwrap.dedent(
    """
    import os, resource
    import numpy as np
    import degree_prox

    n = 3000  # one matrix of doubles: about 72 MB
    A = np.full((n, n), 0.5)
    pages = int(open("/proc/self/statm").read().split()[0])
    in_use = pages * os.sysconf("SC_PAGE_SIZE")
    resource.setrlimit(resource.RLIMIT_AS, (in_use + (120 << 20), resource.RLIM_INFINITY))
    common = dict(rho=1.0, beta=0.1, seed=0)
    calls = {
        "degprox": lambda: degree_prox.degprox(A, A, np.ones(n), exponent=1.0, **common),
        "flatprox": lambda: degree_prox.flatprox(A, A, **common),
        "rankprox": lambda: degree_prox.rankprox(A, A, alpha=2.5, edge_count=100, **common),
    }
    for name, solve in calls.items():
        try:
            solve()
            print(name, "solved")
        except MemoryError:
            print(name, "MemoryError")
    small = degree_prox.flatprox(np.eye(3), np.eye(3), rho=1.0, beta=0.1, seed=0)
    print("after", small[0, 0])
    """
)


def test_a_problem_beyond_the_memory_raises_memory_error():
    child = subprocess.run(
        [sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=120, env=os.environ
    )
    assert child.returncode == 0, child.stderr
    assert child.stdout.split("\n") == [
        "degprox MemoryError",
        "flatprox MemoryError",
        "rankprox MemoryError",
        "after 2.0",
        "",
    ]
