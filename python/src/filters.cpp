#include "filters.h"

#include <string>

#include "status_errors.h"

#if KALDRIX_VERSION_MAJOR == 1 && KALDRIX_VERSION_MINOR < 2
// Values of kaldrix_filter from 1.2 on, for a header before them: a library without them
// refuses them with KALDRIX_ERROR_FILTER, which SetFilter raises as kaldrix.Error.
#define KALDRIX_FILTER_CUBIC static_cast<kaldrix_filter>(2)
#define KALDRIX_FILTER_LANCZOS static_cast<kaldrix_filter>(3)
#endif

namespace kaldrix_python {

namespace {

struct NamedFilter {
  const char* name;
  kaldrix_filter filter;
};

const NamedFilter kFilters[] = {
    {"exact", KALDRIX_FILTER_EXACT},
    {"area", KALDRIX_FILTER_AREA},
    {"cubic", KALDRIX_FILTER_CUBIC},
    {"lanczos", KALDRIX_FILTER_LANCZOS},
};

const char kFilterChoices[] = "filter must be \"exact\", \"area\", \"cubic\" or \"lanczos\"";

}  // namespace

kaldrix_filter FilterArgument(py::handle filter) {
  if (PyUnicode_Check(filter.ptr())) {
    const std::string name = filter.cast<std::string>();
    for (const NamedFilter& f : kFilters) {
      if (name == f.name) return f.filter;
    }
    // A short string is shown as given; a long one would only bury the message.
    const std::string shown = name.size() <= 40
                                  ? py::repr(filter).cast<std::string>()
                                  : "a string of " + std::to_string(name.size()) + " characters";
    throw py::value_error(std::string(kFilterChoices) + ", not " + shown);
  }
  if (PyLong_Check(filter.ptr()) && !PyBool_Check(filter.ptr())) {
    // cv2's INTER_* constants are ints.
    throw py::type_error(std::string(kFilterChoices) + " (a name, not a number like cv2's " +
                         "interpolation constants), not " + py::repr(filter).cast<std::string>());
  }
  throw py::type_error(std::string(kFilterChoices) + ", not " + Py_TYPE(filter.ptr())->tp_name);
}

const char* FilterName(kaldrix_filter filter) {
  for (const NamedFilter& f : kFilters) {
    if (f.filter == filter) return f.name;
  }
  return "unknown";
}

void SetFilter(kaldrix_scaler* scaler, kaldrix_filter filter) {
  const kaldrix_status status = kaldrix_scaler_set_filter(scaler, filter);
  if (status != KALDRIX_OK) {
    ThrowStatus(status, std::string("cannot use filter \"") + FilterName(filter) + "\"");
  }
}

}  // namespace kaldrix_python
