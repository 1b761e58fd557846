#!/usr/bin/env bash
# Installs, from Debian's packages, whatever is missing of one of two sets:
#
#   ./setup.sh        what the plug-ins and their demos need in GNU Octave:
#                     g++, Octave with mkoctfile and the mex headers
#                     (liboctave-dev), and gnuplot, through which octave-cli
#                     draws and prints the demo's figure.
#   ./setup.sh --dev  that, and what the whole test suite, the benchmarks,
#                     the sanitized and fuzzing runs and the Python package
#                     need: CMake and binutils, GoogleTest and GMock, Google
#                     Benchmark, valgrind, clang with its fuzzing runtime,
#                     and python3-dev, pybind11, NumPy, pytest, pip and venv,
#                     and scikit-learn (tests and benchmarks only).
#
# Installs nothing when all are there. Runs apt-get as root, through sudo
# otherwise.
set -euo pipefail

usage() {
  echo "usage: $0 [--dev]" >&2
  exit 2
}
dev=false
case $# in
  0) ;;
  1) [ "$1" = --dev ] || usage; dev=true ;;
  *) usage ;;
esac

missing=()
need() {  # need <package> <test...>: the package, unless the test passes
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || missing+=("$package")
}
has() { command -v "$1"; }
have_file() { [ -e "$1" ]; }

# The plug-ins in Octave: cd matlab; make; graph_recovery_demo
need g++ has g++
need octave has octave-cli
need liboctave-dev has mkoctfile
need gnuplot has gnuplot

if $dev; then
  need cmake has cmake
  need binutils has nm
  need libgtest-dev have_file /usr/include/gtest/gtest.h
  need libgmock-dev have_file /usr/include/gmock/gmock.h
  need libbenchmark-dev have_file /usr/include/benchmark/benchmark.h
  need valgrind has valgrind
  need clang has clang++
  need libclang-rt-dev sh -c 'f=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a) && [ -e "$f" ] ||
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'
  need python3 have_file /usr/bin/python3
  need python3-dev sh -c 'ls /usr/include/python3*/Python.h'
  need python3-pybind11 have_file /usr/include/pybind11/pybind11.h
  need python3-numpy /usr/bin/python3 -c 'import numpy'
  need python3-pytest /usr/bin/python3 -c 'import pytest'
  # The graphical model's tests and benchmark compare with scikit-learn's
  # graphical lasso; the estimator does not need it.
  need python3-sklearn /usr/bin/python3 -c 'import sklearn'
  # For pip install --no-build-isolation ./python into a virtual environment.
  need python3-pip /usr/bin/python3 -m pip --version
  need python3-venv /usr/bin/python3 -c 'import ensurepip'
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup: installing ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq \
  "${missing[@]}"
