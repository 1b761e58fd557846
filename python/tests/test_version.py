"""degree_prox.__version__ is the version of the project's CMake package, the
one place it stands, and of the installed distribution where the package
imported is an installed one; pyproject.toml keeps no copy of its own, and
the README quotes it as it is."""

import importlib.metadata
import pathlib
import re

import pytest

import degree_prox

PYTHON = pathlib.Path(__file__).resolve().parent.parent


def test_pyproject_takes_the_version_from_the_build():
    tomllib = pytest.importorskip("tomllib")
    with open(PYTHON / "pyproject.toml", "rb") as pyproject:
        project = tomllib.load(pyproject)["project"]
    assert "version" not in project
    assert "version" in project["dynamic"]


def test_version_is_the_installed_distributions():
    try:
        distribution = importlib.metadata.distribution("degree_prox")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("no installed distribution degree_prox (the build tree's package)")
    installed = pathlib.Path(distribution.locate_file("degree_prox/__init__.py")).resolve()
    if installed != pathlib.Path(degree_prox.__file__).resolve():
        pytest.skip(f"the package imported is not the installed one at {installed}")
    assert degree_prox.__version__ == distribution.version


def test_version_is_the_cmake_projects():
    project = (PYTHON.parent / "CMakeLists.txt").read_text()
    found = re.search(r"project\(degree_prox VERSION ([0-9.]+)", project)
    assert found is not None
    assert degree_prox.__version__ == found.group(1)


def test_the_readme_states_the_projects_version():
    # The README quotes the version (the CMake package, __version__, the
    # citation): every x.y.z it names must be the project's, or a new
    # version would leave it behind.
    readme = (PYTHON.parent / "README.md").read_text()
    stated = re.findall(r"\b[0-9]+\.[0-9]+\.[0-9]+\b", readme)
    assert len(stated) >= 3
    assert set(stated) == {degree_prox.__version__}
