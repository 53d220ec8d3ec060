// numpy arrays as the library's planes: the checks that come before any scaling, the rule
// for which arrays are read and written in place, and the one call that scales them. A
// call's arrays are all uint8 (kaldrix_scale) or all uint16 (kaldrix_scale16).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kaldrix.h"

namespace kaldrix_python {
namespace py = pybind11;

// A source array as the library reads it: the caller's own when its rows can be walked by a
// pointer and a stride (samples and channels contiguous within a row, rows at least a row's
// bytes apart, either way; uint16 also 2-byte aligned and in the machine's byte order), else
// a C-contiguous copy made once.
struct Source {
  std::string name;  // "img", "planes[1]": for messages
  py::object given;
  py::object read;  // given, or its copy
  bool copied;
  int ndim;                 // 2 or 3, as given
  kaldrix_src_plane plane;  // for uint16, data points at 2-byte samples
  int sampleBytes;          // 1 for uint8, 2 for uint16
};

// A destination as the library writes it: the caller's out under the same rule as a source
// (else a stand-in whose bytes are copied into out after a successful call), or a new
// C-contiguous array.
struct Destination {
  std::string name;   // "out", "out[1]"
  py::object result;  // the caller's out, or the new array
  py::object written;
  bool staged;
  kaldrix_dst_plane plane;  // as Source's
};

struct Size {
  int32_t width;
  int32_t height;
};

// One call's planes, every argument checked.
struct Job {
  std::vector<Source> sources;
  std::vector<Destination> destinations;
  int32_t bits = 8;  // 8 for uint8 planes; for uint16 ones, 9 to 16, the significant low bits
};

// TypeError (not an int) or ValueError (outside 0..2^31-1) naming `name`.
int32_t ThreadsArgument(py::handle threads, const char* name);

// resize's arguments: img, dsize, out (an array or None), bits (a null handle when not
// given: 16 for uint16, and uint8 takes none).
Job ResizeJob(py::handle img, py::handle dsize, py::handle out, py::handle bits);
// Scaler.scale's: lists of planes and sizes, out a list of arrays or None, bits as resize's.
Job ScaleJob(py::handle planes, py::handle sizes, py::handle out, py::handle bits);

// Scales the job on `scaler`, whose filter is `filter` (for messages), with the GIL
// released, then copies any stand-in into its out. A refusal raises before any destination
// is written.
void RunJob(kaldrix_scaler* scaler, Job& job, kaldrix_filter filter);

// A 2-D array's checks and packed copy, and a size, for the test-only binding of
// ScalerResize.
py::array_t<uint8_t, py::array::c_style> PackedPlane(py::handle plane, const char* name);
Size SizeArgument(py::handle size, const std::string& name);

}  // namespace kaldrix_python
