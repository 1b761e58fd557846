"""Runs the README's shell commands as a new user would, from the root of a
copy of the source tree with a home folder of its own: the plug-ins built
with make and the demo, the ADMM scripts, and the C++ library built,
installed and used by the README's own project. Every shell block of the
README is either run here or named below with the place that runs it.

    run_commands.py <source folder> <scratch folder>
"""

import os
import re
import shutil
import subprocess
import sys

# Blocks run elsewhere, by their first line's start.
RUN_ELSEWHERE = {
    "./setup.sh --dev && cmake": ".ci/run runs the test command as it stands",
    "/usr/bin/python3 -m venv": ".ci/run installs the package so",
}
# What the output of a block must hold, by its first line's start.
EXPECTED = {
    './setup.sh && octave-cli --eval "cd matlab; make; graph_recovery_demo"':
        r"^0\.20 +degprox ",
    "octave-cli --eval \"addpath(fullfile(pwd, 'matlab'))":
        r"^[0-9]+ iterations, F1 0\.9[0-9]{2}$",
    "cmake -S . -B build-lib": r"^1600 values, [0-9]+ passes, [0-9]+ pairs disagreeing$",
}


def code_blocks(text):
    """The indented blocks that follow a paragraph (not a list item's lines)."""
    lines = text.split("\n")
    blocks = []
    k = 0
    while k < len(lines):
        starts = lines[k].startswith("    ") and k > 0 and lines[k - 1] == ""
        before = next((line for line in reversed(lines[:k]) if line.strip()), "")
        if starts and not before.startswith(("    ", "  ", "- ")):
            block = []
            while k < len(lines) and (lines[k].startswith("    ") or lines[k] == ""):
                block.append(lines[k][4:])
                k += 1
            blocks.append("\n".join(block).strip("\n"))
        else:
            k += 1
    return blocks


def shell_blocks(text):
    starts = ("./setup.sh", "octave-cli ", "cmake ", "/usr/bin/python3 ")
    return [b for b in code_blocks(text) if b.startswith(starts)]


def run(block, cwd, env):
    # The first command's setup.sh installs packages: the suite's machine has them.
    script = block.replace("./setup.sh && ", "", 1) if block.startswith("./setup.sh && ") else block
    done = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=1200)
    return done.returncode, done.stdout + done.stderr


def main(source, scratch):
    shutil.rmtree(scratch, ignore_errors=True)
    tree = os.path.join(scratch, "src")
    ignore = shutil.ignore_patterns(".git", "build", "build-*", "*.mex", "*.mexa64", ".venv")
    shutil.copytree(source, tree, ignore=ignore, symlinks=True)
    env = dict(os.environ, HOME=os.path.join(scratch, "home"))
    os.makedirs(env["HOME"])
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        blocks = shell_blocks(f.read())
    failures = []
    ran = set()
    for block in blocks:
        first = block.split("\n")[0]
        if any(first.startswith(s) for s in RUN_ELSEWHERE):
            continue
        expected = next((e for s, e in EXPECTED.items() if first.startswith(s)), None)
        if expected is None:
            failures.append(f"a shell block that nothing runs: {first}")
            continue
        status, output = run(block, tree, env)
        print(f"$ {block}\n{output}")
        ran.add(expected)
        if status != 0:
            failures.append(f"exit status {status}: {first}")
        elif not re.search(expected, output, re.MULTILINE):
            failures.append(f"no line matching {expected!r}: {first}")
    for start, expected in EXPECTED.items():
        if expected not in ran:
            failures.append(f"the README has no shell block starting {start}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
