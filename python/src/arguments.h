// A call's arguments bound to a function's parameters by name and position, as Python binds
// a def's, with messages of the package's own: an unknown keyword names the parameters that
// exist and, for the names other scaling libraries use, the one meant. No message shows an
// argument's value, so an array's contents never land in a traceback.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace kaldrix_python {
namespace py = pybind11;

struct Parameter {
  const char* name;
  bool required;  // else it takes its default, the caller's to fill in
};

struct Signature {
  const char* function;  // "resize", "Scaler.resize": for messages
  std::vector<Parameter> parameters;
};

// One value per parameter, in the signature's order; a parameter not given is left empty
// (a null handle) for the caller's default. TypeError for too many positional arguments,
// a parameter given twice or missing, or a keyword the signature does not have.
std::vector<py::object> BindArguments(const Signature& signature, py::handle args,
                                      py::handle kwargs);

// The object, or `fallback` where it was not given.
inline py::object Given(const py::object& value, py::object fallback) {
  return value ? value : fallback;
}

}  // namespace kaldrix_python
