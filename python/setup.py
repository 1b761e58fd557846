"""Builds the extension degree_prox._core with the project's own CMake
build, so that it has the plug-ins' sources and compiler flags (the
project's warnings, -ffp-contract=off, -fno-fast-math).

The project's sources are the folder above this one: install from a
checkout, ``pip install --no-build-isolation ./python``.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

PROJECT = pathlib.Path(__file__).resolve().parent.parent


def project_version():
    """The version of the top CMakeLists.txt's project(), the only place it stands."""
    found = re.search(r"project\(degree_prox VERSION ([0-9.]+)",
                      (PROJECT / "CMakeLists.txt").read_text())
    if found is None:
        raise RuntimeError(f"no project(degree_prox VERSION ...) in {PROJECT / 'CMakeLists.txt'}")
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (PROJECT / "api" / "degree_prox.h").is_file():
            raise RuntimeError(f"no project sources in {PROJECT}: install from a checkout")
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(
            [
                "cmake",
                "-S", str(PROJECT),
                "-B", str(build),
                "-DCMAKE_BUILD_TYPE=Release",
                f"-DPython3_EXECUTABLE={sys.executable}",
                "-DPROX_PYTHON=ON",
                "-DPROX_REQUIRE_ALL=ON",
                "-DBUILD_TESTING=OFF",
                "-DPROX_OCTAVE_TESTS=OFF",
            ],
            check=True,
        )
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "degree_prox_python", "-j", jobs],
            check=True,
        )
        (built,) = (build / "python" / "degree_prox").glob("_core*.so")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    ext_modules=[Extension("degree_prox._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
