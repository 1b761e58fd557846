#!/usr/bin/env bash
# Installs, from Debian's packages, whatever of the build's, the tests' and
# the demo's tools is missing: the compiler and CMake, GoogleTest and Google
# Benchmark, GNU Octave with its headers and gnuplot, valgrind, clang with
# its fuzzing runtime, and Python's pybind11, NumPy, pytest, pip and venv. Installs nothing when all
# are there. Runs apt-get as root, through sudo otherwise.
set -euo pipefail

missing=()
need() {  # need <package> <test...>: the package, unless the test passes
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || missing+=("$package")
}
has() { command -v "$1"; }
have_file() { [ -e "$1" ]; }

need cmake has cmake
need g++ has g++
need binutils has nm
need libgtest-dev have_file /usr/include/gtest/gtest.h
need libgmock-dev have_file /usr/include/gmock/gmock.h
need libbenchmark-dev have_file /usr/include/benchmark/benchmark.h
need octave has octave-cli
need liboctave-dev has mkoctfile
# octave-cli draws and prints figures (the demo's PNG) through gnuplot.
need gnuplot has gnuplot
need valgrind has valgrind
need clang has clang++
need libclang-rt-dev sh -c 'f=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a) && [ -e "$f" ] ||
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'
need python3 have_file /usr/bin/python3
need python3-dev sh -c 'ls /usr/include/python3*/Python.h'
need python3-pybind11 have_file /usr/include/pybind11/pybind11.h
need python3-numpy /usr/bin/python3 -c 'import numpy'
need python3-pytest /usr/bin/python3 -c 'import pytest'
# For pip install --no-build-isolation ./python into a virtual environment.
need python3-pip /usr/bin/python3 -m pip --version
need python3-venv /usr/bin/python3 -c 'import ensurepip'

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup: installing ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq \
  "${missing[@]}"
