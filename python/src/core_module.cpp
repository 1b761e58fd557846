// degree_prox._core: the C++ API's three operators on arrays that the Python
// layer (degree_prox/__init__.py) has already checked and converted to
// C-contiguous float64. Each solve runs without the GIL and under one
// process-wide lock, since the solver reseeds and draws from the C library's
// generator (srand, rand), which concurrent solves would share.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "argument_rules.h"
#include "degree_prox.h"

using degree_prox::detail::checked_node_count;
using degree_prox::detail::checked_seed;
using degree_prox::detail::checked_whole_count;

namespace py = pybind11;

namespace {

using Array = py::array_t<double, py::array::c_style>;

std::mutex solve_mutex;

// The Python type of degree_prox::ArgumentError; the module holds the
// reference, so this handle never outlives it.
py::handle argument_error_type;

constexpr const char* argument_error_doc =
    "An argument outside the operators' contract (a ValueError).\n\n"
    "Attributes\n"
    "----------\n"
    "mnemonic : str\n"
    "    The plug-ins' error mnemonic, such as ``'badRho'``: the plug-in\n"
    "    raises the same argument as ``<plug-in>:<mnemonic>``.\n";

// n from the shape of A; the Python layer has checked that A and B are
// square and alike, so this only keeps a direct caller from a bad read.
int node_count(const Array& A, const Array& B) {
  if (A.ndim() != 2 || A.shape(0) != A.shape(1) || B.ndim() != 2 || B.shape(0) != A.shape(0) ||
      B.shape(1) != A.shape(0)) {
    throw py::value_error("A and B must be square arrays of the same shape");
  }
  return checked_node_count(static_cast<double>(A.shape(0)), "n (the rows of A)");
}

std::span<const double> values(const Array& array) {
  return {array.data(), static_cast<std::size_t>(array.size())};
}

degree_prox::Seed checked(std::optional<double> seed) {
  if (!seed) return {};
  return checked_seed(*seed, "seed");
}

// The vector's buffer becomes the array's, without a copy: the capsule owns
// the vector and frees it with the array.
py::array_t<double> as_array(std::vector<double> cells, int n) {
  auto owner = std::make_unique<std::vector<double>>(std::move(cells));
  const double* data = owner->data();
  py::capsule keeper(owner.get(), [](void* vector) {
    std::unique_ptr<std::vector<double>>(static_cast<std::vector<double>*>(vector));
  });
  owner.release();
  return py::array_t<double>({py::ssize_t{n}, py::ssize_t{n}}, data, keeper);
}

template <class Solve>
py::array_t<double> solved(int n, Solve solve) {
  std::vector<double> cells;
  {
    const py::gil_scoped_release release;
    const std::scoped_lock lock(solve_mutex);
    cells = solve();
  }
  return as_array(std::move(cells), n);
}

py::array_t<double> run_degprox(const Array& A, const Array& B, const Array& degrees, double rho,
                                double beta, double exponent, std::optional<double> seed) {
  const int n = node_count(A, B);
  const degree_prox::Seed pinned = checked(seed);
  return solved(n, [&] {
    return degree_prox::degprox(n, values(A), values(B), values(degrees), rho, beta, exponent,
                                pinned);
  });
}

py::array_t<double> run_flatprox(const Array& A, const Array& B, double rho, double beta,
                                 std::optional<double> seed) {
  const int n = node_count(A, B);
  const degree_prox::Seed pinned = checked(seed);
  return solved(n,
                [&] { return degree_prox::flatprox(n, values(A), values(B), rho, beta, pinned); });
}

py::array_t<double> run_rankprox(const Array& A, const Array& B, double alpha, double rho,
                                 double beta, double edge_count, std::optional<double> seed) {
  const int n = node_count(A, B);
  const int edges = checked_whole_count(edge_count, "edge_count");
  const degree_prox::Seed pinned = checked(seed);
  return solved(n, [&] {
    return degree_prox::rankprox(n, values(A), values(B), alpha, rho, beta, edges, pinned);
  });
}

void raise_argument_error(const degree_prox::ArgumentError& error) {
  const py::object instance = py::reinterpret_borrow<py::object>(argument_error_type)(error.what());
  instance.attr("mnemonic") = error.mnemonic();
  PyErr_SetObject(argument_error_type.ptr(), instance.ptr());
}

void translate(std::exception_ptr thrown) {
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const degree_prox::ArgumentError& error) {
    raise_argument_error(error);
  }
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled solvers behind degree_prox; call them through degree_prox.";
  py::object type = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "degree_prox.ArgumentError", argument_error_doc, PyExc_ValueError, nullptr));
  if (!type) throw py::error_already_set();
  argument_error_type = type;
  m.attr("ArgumentError") = type;
  py::register_exception_translator(&translate);

  m.def(
      "check_node_count",
      [](py::ssize_t rows) { checked_node_count(static_cast<double>(rows), "n (the rows of A)"); },
      py::arg("rows"));
  m.def("degprox", &run_degprox, py::arg("A"), py::arg("B"), py::arg("degrees"), py::arg("rho"),
        py::arg("beta"), py::arg("exponent"), py::arg("seed"));
  m.def("flatprox", &run_flatprox, py::arg("A"), py::arg("B"), py::arg("rho"), py::arg("beta"),
        py::arg("seed"));
  m.def("rankprox", &run_rankprox, py::arg("A"), py::arg("B"), py::arg("alpha"), py::arg("rho"),
        py::arg("beta"), py::arg("edge_count"), py::arg("seed"));
}
