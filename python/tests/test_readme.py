"""The README's snippets run as written: each is a file of examples/readme/
that the README quotes word for word, and the Python one runs here (the
Octave and C++ ones run in the Octave and package suites)."""

import os
import re
import runpy

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SNIPPETS = [
    "admm_core.m",
    "beta_from_data.m",
    "calls.py",
    "graphfit_chain.m",
    "graphical.py",
    "myapp/CMakeLists.txt",
    "myapp/main.cpp",
]


def readme():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        return f.read()


def quoted(text):
    """The text as the README shows it: a code block indented 4 spaces."""
    return "\n".join("    " + line if line else "" for line in text.rstrip("\n").split("\n"))


@pytest.mark.parametrize("name", SNIPPETS)
def test_the_readme_quotes_the_snippet_word_for_word(name):
    with open(os.path.join(ROOT, "examples", "readme", name), encoding="utf-8") as f:
        block = quoted(f.read())
    text = readme()
    at = text.find("\n\n" + block + "\n\n")
    assert at >= 0, f"README.md does not quote examples/readme/{name} as a block"


def test_a_block_that_differs_by_a_line_is_not_a_quote():
    block = quoted("x = 1\ny = 2\n")
    assert block == "    x = 1\n    y = 2"
    assert ("\n\n" + block + "\n\n") not in "text\n\n    x = 1\n    y = 3\n\nmore"


def test_the_python_snippet_runs(capsys):
    runpy.run_path(os.path.join(ROOT, "examples", "readme", "calls.py"), run_name="__main__")
    out = capsys.readouterr().out
    assert re.fullmatch(r"(True|False) \d+ (settled|iterationLimit)\n", out), out


def test_the_graphical_model_snippet_learns_its_graph(capsys):
    runpy.run_path(os.path.join(ROOT, "examples", "readme", "graphical.py"), run_name="__main__")
    out = capsys.readouterr().out
    match = re.fullmatch(r"alpha 0\.\d{3}, (\d+) edges, F1 (\d\.\d\d)\n", out)
    assert match, out
    assert float(match.group(2)) >= 0.9
