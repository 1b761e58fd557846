"""examples/graph_recovery_demo.py prints the table of the C++ demo through
the stand-in host, but for the times."""

import os
import subprocess
import sys

DEMO_SCRIPT = os.environ.get("PROX_DEMO_SCRIPT", "")
DEMO_PROGRAM = os.environ.get("PROX_GRAPH_DEMO", "")


def without_times(output):
    """The lines of the output, the time column of each table row removed."""
    lines = []
    for line in output.splitlines():
        fields = line.split()
        if fields and fields[0][0].isdigit():
            del fields[2]
        lines.append(fields)
    return lines


def test_the_python_demo_prints_the_cpp_demos_table():
    assert DEMO_SCRIPT and DEMO_PROGRAM, "set PROX_DEMO_SCRIPT and PROX_GRAPH_DEMO (ctest does)"
    run = dict(capture_output=True, text=True, check=True, timeout=120)
    python = subprocess.run([sys.executable, DEMO_SCRIPT, "ci"], **run).stdout
    cpp = subprocess.run([DEMO_PROGRAM, "ci"], **run).stdout
    rows = [fields for fields in without_times(python) if fields and fields[0][0].isdigit()]
    assert [fields[1] for fields in rows] == ["degprox", "flatprox", "rankprox"] * 2
    assert without_times(python) == without_times(cpp)
