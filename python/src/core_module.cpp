// degree_prox._core: the C++ API's call of each operator of its list
// (degree_prox::operators), under the operator's name, on arrays that the Python
// layer (degree_prox/__init__.py) has already checked and converted to
// C-contiguous float64. Each solve runs without the GIL; the library runs
// solves one at a time, under its lock on the C library's generator (srand,
// rand), so concurrent Python calls wait there, without the GIL. A solve's
// own worker threads (threads=) run inside it and never touch Python.
// A solve on the main thread, where Python runs its signal handlers, takes
// the GIL for a moment every 100 ms or so, between its passes or within
// them, to let them run: Ctrl-C stops it with KeyboardInterrupt. A solve on
// another thread never takes the GIL until it ends.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "degree_prox.h"

using degree_prox::checked_edge_count;
using degree_prox::checked_node_count;
using degree_prox::checked_seed;
using degree_prox::checked_threads;

namespace py = pybind11;

namespace {

using Array = py::array_t<double, py::array::c_style>;

// The Python type of degree_prox::ArgumentError; the module holds the
// reference, so this handle never outlives it.
py::handle argument_error_type;

// The Python type of the plug-ins' warnings (a UserWarning), held as
// argument_error_type is.
py::handle warning_type;

constexpr const char* warning_doc =
    "A warning of a call about its data (a UserWarning). Its text starts\n"
    "with the plug-ins' identifier, ``<plug-in>:<mnemonic>``, such as\n"
    "``degprox:nanTarget``, so that a filter can match it.\n";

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

// Whether the calling thread is the one Python runs signal handlers on.
// Needs the GIL.
bool on_main_thread() {
  const py::object main = py::module_::import("threading").attr("main_thread")();
  return main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
}

// The solve's cancel check on the main thread: asks Python whether a signal
// handler raised (KeyboardInterrupt for Ctrl-C), at most once a period. Each
// ask takes the GIL, which waits up to a switch interval (5 ms) while
// another Python thread runs, so the steady clock, read without the GIL,
// spaces them out. The exception stays set for the caller to raise once the
// solve has unwound.
class SignalPoll {
 public:
  static constexpr std::chrono::milliseconds period{100};

  bool operator()() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    next_ = now + period;
    const py::gil_scoped_acquire hold;
    return PyErr_CheckSignals() != 0;
  }

 private:
  std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now() + period;
};

// What the solve polls: poll itself on the main thread; nothing elsewhere,
// where Python runs no signal handler. poll must outlive the solve.
std::function<bool()> cancel_check(SignalPoll& poll) {
  if (!on_main_thread()) return {};
  return [&poll] { return poll(); };
}

py::dict info_dict(const degree_prox::Info& info, bool rank_driven) {
  py::dict out;
  out["passes"] = info.passes;
  out["converged"] = info.converged;
  out["largest_disagreement"] = info.largest_disagreement;
  out["disagreeing_pairs"] = info.disagreeing_pairs;
  out["largest_gap"] = info.largest_gap;
  out["threads"] = info.threads;
  if (rank_driven) {
    out["iterations"] = info.iterations;
    out["stop"] = degree_prox::stop_text(info.settled);
  }
  return out;
}

// The call's warnings, as the plug-ins raise them, pointing at the caller of
// the Python function; a filter may turn them into errors.
void warn(const char* name, const std::vector<degree_prox::Warning>& warnings) {
  for (const degree_prox::Warning& w : warnings) {
    const std::string text = std::string(name) + ":" + w.mnemonic + ": " + w.message;
    if (PyErr_WarnEx(warning_type.ptr(), text.c_str(), 2) != 0) throw py::error_already_set();
  }
}

// The solution, and with return_info its info as a dict: (X, info).
template <class Solve>
py::object solved(const char* name, int n, degree_prox::Seed seed, double threads, bool return_info,
                  bool rank_driven, Solve solve) {
  degree_prox::Options options;
  options.seed = seed;
  options.threads = checked_threads(threads, "threads");
  SignalPoll poll;
  options.cancel = cancel_check(poll);
  degree_prox::Result result;
  bool interrupted = false;
  {
    const py::gil_scoped_release release;
    try {
      result = solve(options);
    } catch (const degree_prox::Interrupted&) {
      interrupted = true;
    }
  }
  if (interrupted) throw py::error_already_set();
  warn(name, result.info.warnings);
  py::array_t<double> X = as_array(std::move(result.solution), n);
  if (!return_info) return X;
  return py::make_tuple(X, info_dict(result.info, rank_driven));
}

using degree_prox::Operator;
using degree_prox::OperatorValues;

py::object run(const Operator& op, OperatorValues values, std::optional<double> seed,
               double threads, bool return_info) {
  return solved(op.name, values.n, checked(seed), threads, return_info, op.rank_driven,
                [&](const degree_prox::Options& options) {
    return degree_prox::call_operator(op.name, values, options);
  });
}

OperatorValues values_of(const Array& A, const Array& B, double rho, double beta) {
  OperatorValues v;
  v.n = node_count(A, B);
  v.A = values(A);
  v.B = values(B);
  v.rho = rho;
  v.beta = beta;
  return v;
}

// A given-degree deliverable that reads the caller's degrees and exponent
// (degprox).
void define_with_degrees(py::module_& m, const Operator& op) {
  m.def(
      op.name,
      [&op](const Array& A, const Array& B, const Array& degrees, double rho, double beta,
           double exponent, std::optional<double> seed, double threads, bool return_info) {
        OperatorValues v = values_of(A, B, rho, beta);
        v.degrees = values(degrees);
        v.exponent = exponent;
        return run(op, v, seed, threads, return_info);
      },
      py::arg("A"), py::arg("B"), py::arg("degrees"), py::arg("rho"), py::arg("beta"),
      py::arg("exponent"), py::arg("seed"), py::arg("threads") = 1.0,
      py::arg("return_info") = false);
}

// A given-degree deliverable that reads neither (flatprox).
void define_without_degrees(py::module_& m, const Operator& op) {
  m.def(
      op.name,
      [&op](const Array& A, const Array& B, double rho, double beta, std::optional<double> seed,
           double threads, bool return_info) {
        return run(op, values_of(A, B, rho, beta), seed, threads, return_info);
      },
      py::arg("A"), py::arg("B"), py::arg("rho"), py::arg("beta"), py::arg("seed"),
      py::arg("threads") = 1.0, py::arg("return_info") = false);
}

// A rank-driven deliverable (rankprox).
void define_rank_driven(py::module_& m, const Operator& op) {
  m.def(
      op.name,
      [&op](const Array& A, const Array& B, double alpha, double rho, double beta,
           double edge_count, std::optional<double> seed, double threads, bool return_info) {
        OperatorValues v = values_of(A, B, rho, beta);
        v.alpha = alpha;
        v.edge_count = checked_edge_count(edge_count, "edge_count");
        return run(op, v, seed, threads, return_info);
      },
      py::arg("A"), py::arg("B"), py::arg("alpha"), py::arg("rho"), py::arg("beta"),
      py::arg("edge_count"), py::arg("seed"), py::arg("threads") = 1.0,
      py::arg("return_info") = false);
}

void define_operator(py::module_& m, const Operator& op) {
  if (op.rank_driven) {
    define_rank_driven(m, op);
  } else if (op.reads_degrees) {
    define_with_degrees(m, op);
  } else {
    define_without_degrees(m, op);
  }
}

// The operators as (name, rank_driven, reads_degrees), in the list's order,
// for the tests that run every operator.
py::tuple operator_list() {
  py::list out;
  for (const Operator& op : degree_prox::operators()) {
    out.append(py::make_tuple(op.name, op.rank_driven, op.reads_degrees));
  }
  return py::tuple(out);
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
  m.attr("__version__") = PROX_VERSION;
  m.doc() = "The compiled solvers behind degree_prox; call them through degree_prox.";
  py::object type = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "degree_prox.ArgumentError", argument_error_doc, PyExc_ValueError, nullptr));
  if (!type) throw py::error_already_set();
  argument_error_type = type;
  m.attr("ArgumentError") = type;
  py::object warning = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "degree_prox.DegreeProxWarning", warning_doc, PyExc_UserWarning, nullptr));
  if (!warning) throw py::error_already_set();
  warning_type = warning;
  m.attr("DegreeProxWarning") = warning;
  py::register_exception_translator(&translate);

  m.def(
      "check_node_count",
      [](py::ssize_t rows) { checked_node_count(static_cast<double>(rows), "n (the rows of A)"); },
      py::arg("rows"));
  for (const Operator& op : degree_prox::operators()) define_operator(m, op);
  m.attr("operators") = operator_list();
}
