#include "status_errors.h"

namespace kaldrix_python {
namespace py = pybind11;

namespace {

// A reference kept for the life of the process: the class outlives every call that raises
// it, and releasing it at interpreter shutdown would run after the interpreter is gone.
PyObject* error_class = nullptr;

}  // namespace

void LoadErrorClass() {
  error_class = py::object(py::module_::import("kaldrix._errors").attr("Error")).release().ptr();
}

void ThrowStatus(kaldrix_status status, const std::string& what) {
  const char* text = kaldrix_status_text(status);
  const std::string message = what + ": " + text;
  if (status == KALDRIX_ERROR_MEMORY) {
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
  }
  py::object error =
      py::reinterpret_borrow<py::object>(error_class)(message, static_cast<int>(status), text);
  PyErr_SetObject(error_class, error.ptr());
  throw py::error_already_set();
}

}  // namespace kaldrix_python
