"""The examples in the package's docstrings run and print what they show."""

import doctest

import degree_prox


def test_docstring_examples():
    failed, attempted = doctest.testmod(degree_prox, report=True)
    assert attempted >= 6
    assert failed == 0
