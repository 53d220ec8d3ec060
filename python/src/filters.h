// The library's filters by the names the package gives them.
#pragma once

#include <pybind11/pybind11.h>

#include "kaldrix.h"

namespace kaldrix_python {
namespace py = pybind11;

// resize's and Scaler's filter when none is given.
constexpr const char* kDefaultFilter = "area";

// "exact", "area", "cubic" or "lanczos"; ValueError otherwise (TypeError for a non-string),
// whose message shows a string or an int as given and any other object by its type alone.
kaldrix_filter FilterArgument(py::handle filter);

const char* FilterName(kaldrix_filter filter);

// Sets `filter` on `scaler`; kaldrix.Error (ERROR_FILTER) from a library that lacks it.
void SetFilter(kaldrix_scaler* scaler, kaldrix_filter filter);

}  // namespace kaldrix_python
