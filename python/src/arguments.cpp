/*
 * Binds a call's positional and keyword arguments to the parameters of a Signature and raises a
 * TypeError where they do not fit. BindArguments fills one slot per parameter, positions first,
 * then keywords, and last looks for required slots still empty; an optional slot left empty tells
 * the caller to use its default. A keyword that ParameterIndex cannot find goes to UnknownKeyword,
 * which looks in a table of other libraries' names to word its hint. Messages are built from
 * names, counts and positions, not from values.
 */
#include "arguments.h"

#include <cstring>

namespace kaldrix_python {

namespace {

// Keywords that cv2, Pillow, scikit-image, GStreamer and thread pools use for what kaldrix
// calls otherwise, with the parameter meant and how to write it here.
struct Neighbour {
  const char* keyword;
  const char* meant;
  const char* how;
};

const char kFilterHow[] = "filter=\"exact\", \"area\" (the default), \"cubic\" or \"lanczos\"";
const char kSizeHow[] = "the size is dsize, (width, height), given second: resize(img, (w, h))";
const char kBitsHow[] = "a uint16 array's significant bits are bits=, 9 to 16 (16 by default)";
const char kFactorHow[] =
    "kaldrix takes a size, not factors: dsize=(round(width * fx), round(height * fy))";

// Keywords match exactly, case included. The second entry of a row must be spelled as in the
// Signature, since ParameterIndex looks it up there; if it is not found, the "did you mean" hint
// is not given.
const Neighbour kNeighbours[] = {
    {"interpolation", "filter", kFilterHow},
    {"resample", "filter", kFilterHow},
    {"method", "filter", kFilterHow},
    {"kernel", "filter", kFilterHow},
    {"fx", "dsize", kFactorHow},
    {"fy", "dsize", kFactorHow},
    {"size", "dsize", kSizeHow},
    {"shape", "dsize", kSizeHow},
    {"dst_size", "dsize", kSizeHow},
    {"new_size", "dsize", kSizeHow},
    {"output_shape", "dsize", kSizeHow},
    {"src", "img", "the picture is img"},
    {"image", "img", "the picture is img"},
    {"dst", "out", "the destination array is out"},
    {"output", "out", "the destination array is out"},
    {"nthreads", "threads", "the thread count is threads"},
    {"num_threads", "threads", "the thread count is threads"},
    {"n_threads", "threads", "the thread count is threads"},
    {"workers", "threads", "the thread count is threads"},
    {"depth", "bits", kBitsHow},
    {"bit_depth", "bits", kBitsHow},
    {"bitdepth", "bits", kBitsHow},
};

int ParameterIndex(const Signature& signature, const char* name) {
  for (size_t i = 0; i < signature.parameters.size(); ++i) {
    if (std::strcmp(signature.parameters[i].name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

// "img, dsize, threads, out and filter"
std::string ParameterList(const Signature& signature) {
  std::string text;
  const size_t n = signature.parameters.size();
  for (size_t i = 0; i < n; ++i) {
    // The conditional is evaluated before the append: one name stands alone, two give "threads and
    // filter", three "a, b and c".
    if (i > 0) text += i + 1 == n ? " and " : ", ";
    text += signature.parameters[i].name;
  }
  return text;
}

[[noreturn]] void UnknownKeyword(const Signature& signature, const std::string& keyword) {
  std::string message =
      std::string(signature.function) + "() got an unexpected keyword argument '" + keyword + "'";
  // Starts as the keyword itself, so a plain filter= given to Scaler.resize, which no table row
  // holds, still reaches the Scaler hint below.
  const char* meant = keyword.c_str();
  const char* how = nullptr;
  for (const Neighbour& n : kNeighbours) {
    if (keyword == n.keyword) {
      meant = n.meant;
      how = n.how;
    }
  }
  // resize(interpolation=1) is asked "did you mean filter?"; Scaler.resize(interpolation=1) has no
  // filter in its signature and falls to the next branch.
  if (how != nullptr && ParameterIndex(signature, meant) >= 0) {
    message += std::string(": did you mean ") + meant + "? " + how;
  } else if (std::strcmp(meant, "filter") == 0 || std::strcmp(meant, "threads") == 0) {
    // A Scaler's methods: both are the Scaler's own.
    message +=
        ": a Scaler's filter and threads are given when it is made, "
        "kaldrix.Scaler(threads=1, filter=\"area\")";
  }
  message += signature.parameters.empty()
                 ? std::string("; it takes no arguments")
                 : "; " + std::string(signature.function) + "() takes " + ParameterList(signature);
  throw py::type_error(message);
}

}  // namespace

std::vector<py::object> BindArguments(const Signature& signature, py::handle args,
                                      py::handle kwargs) {
  const size_t n = signature.parameters.size();
  std::vector<py::object> values(n);
  // A null args counts as no positional arguments.
  const size_t given = args ? static_cast<size_t>(PyTuple_GET_SIZE(args.ptr())) : 0;
  if (given > n) {
    throw py::type_error(std::string(signature.function) + "() takes at most " + std::to_string(n) +
                         " positional arguments (" + ParameterList(signature) + ") but " +
                         std::to_string(given) + " were given");
  }
  for (size_t i = 0; i < given; ++i) {
    // The tuple only lends its items, so each slot takes a reference of its own.
    values[i] = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(args.ptr(), i));
  }
  // Python passes a null kwargs to a C function called without keywords.
  if (kwargs && PyDict_Size(kwargs.ptr()) > 0) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(kwargs.ptr(), &position, &key, &value)) {
      // Keywords are strings: Python refuses others before the call is made.
      const std::string name = py::reinterpret_borrow<py::str>(key).cast<std::string>();
      const int index = ParameterIndex(signature, name.c_str());
      if (index < 0) UnknownKeyword(signature, name);
      // The slot was filled by position, as in resize(a, size, img=b). An explicit None is a
      // non-null object, so it counts as given here and in the check for missing arguments.
      if (values[index]) {
        throw py::type_error(std::string(signature.function) +
                             "() got multiple values for argument '" + name + "'");
      }
      values[index] = py::reinterpret_borrow<py::object>(value);
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (signature.parameters[i].required && !values[i]) {
      throw py::type_error(std::string(signature.function) + "() missing required argument '" +
                           signature.parameters[i].name + "' (position " + std::to_string(i + 1) +
                           ")");
    }
  }
  return values;
}

}  // namespace kaldrix_python
