// The package's exceptions for what the library refuses.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "kaldrix.h"

namespace kaldrix_python {

// Takes hold of kaldrix.Error (defined in kaldrix/_errors.py) once, as the module loads.
void LoadErrorClass();

// kaldrix.Error(what + the status's text, status) for a refusal, MemoryError for
// KALDRIX_ERROR_MEMORY: set as the Python error and thrown as pybind11::error_already_set.
[[noreturn]] void ThrowStatus(kaldrix_status status, const std::string& what);

}  // namespace kaldrix_python
