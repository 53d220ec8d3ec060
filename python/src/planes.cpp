/*
 * Turns Python arguments into a checked Job and scales it. ResizeJob takes one array, ScaleJob
 * parallel lists of one to four; both check a source before its size and destination, because the
 * destination's shape and sample type follow from the source. An array whose rows a stride can
 * walk goes to the library as it is; another is replaced by a packed array, and the Job keeps both
 * so that overlaps can be sought among either. RunJob calls the library without the GIL and copies
 * replaced outputs back after success. The Job's references keep its plane pointers valid, so it
 * must live until RunJob returns.
 */
#include "planes.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "status_errors.h"

namespace kaldrix_python {

namespace {

// The planes hold width and height as int32_t; a 64-bit limit lets sides be compared before they
// are narrowed.
constexpr int64_t kMaxSide = INT32_MAX;

std::string TypeName(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

// Writes a shape as Python prints a tuple, so one dimension of 5 gives "(5,)" and none gives "()".
std::string ShapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d) {
    if (d > 0) text += ", ";
    text += std::to_string(a.shape(d));
  }
  return text + (a.ndim() == 1 ? ",)" : ")");
}

// For the shape an out should have, which has two or three sides, so the one-element comma is not
// needed here.
std::string ShapeText(const std::vector<py::ssize_t>& shape) {
  std::string text = "(";
  for (size_t d = 0; d < shape.size(); ++d) {
    if (d > 0) text += ", ";
    text += std::to_string(shape[d]);
  }
  return text + ")";
}

const char* SampleTypeName(int sampleBytes) { return sampleBytes == 1 ? "uint8" : "uint16"; }

// numpy's uint8 or uint16 in the machine's byte order: what a copy or a stand-in is made of.
py::dtype NativeType(int sampleBytes) {
  return sampleBytes == 1 ? py::dtype::of<uint8_t>() : py::dtype::of<uint16_t>();
}

// TypeError unless `object` is a numpy array (or a subclass of ndarray) of uint8 or uint16,
// either byte order, or, when `sampleBytes` is given, of that one (`like` says why).
py::array SampleArray(py::handle object, const std::string& name, int sampleBytes = 0,
                      const std::string& like = "") {
  const std::string wanted = sampleBytes == 0 ? "uint8 or uint16" : SampleTypeName(sampleBytes);
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error(name + " must be a numpy.ndarray of " + wanted + ", not " +
                         TypeName(object));
  }
  py::array a = py::reinterpret_borrow<py::array>(object);
  // Kind 'u' leaves out bool and signed integers. It says nothing of byte order, so '>u2' passes
  // here and WalkableRows later sends it to be copied.
  const bool sample = a.dtype().kind() == 'u' && (a.itemsize() == 1 || a.itemsize() == 2);
  if (!sample || (sampleBytes != 0 && a.itemsize() != sampleBytes)) {
    throw py::type_error(name + " must have dtype " + wanted + like + ", not " +
                         py::str(a.dtype()).cast<std::string>());
  }
  return a;
}

// TypeError unless `object` is a numpy array of uint8 (or a subclass of ndarray).
py::array Uint8Array(py::handle object, const std::string& name) {
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error(name + " must be a numpy.ndarray of uint8, not " + TypeName(object));
  }
  py::array a = py::reinterpret_borrow<py::array>(object);
  if (a.dtype().kind() != 'u' || a.itemsize() != 1) {
    throw py::type_error(name + " must have dtype uint8, not " +
                         py::str(a.dtype()).cast<std::string>());
  }
  return a;
}

// Whether rows can be walked by a stride: samples and their channels contiguous within a
// row, rows at least a row's bytes apart in either direction. A side of one sample, one
// channel or one row has no step to check (numpy gives such a side any stride). uint16
// must also be in the machine's byte order and 2-byte aligned, rows too: an explicit
// byte order ('>u2', as FITS files hold), a buffer at an odd offset or an odd stride are
// copied like any other layout.
bool WalkableRows(const py::array& a, int64_t height, int64_t width, int64_t channels,
                  ptrdiff_t* rowStride) {
  const ptrdiff_t sample = a.itemsize();
  if (sample > 1) {
    if (!a.dtype().attr("isnative").cast<bool>()) return false;
    // This checks the first row's address only; the even row step required below carries the
    // alignment to the other rows.
    if (reinterpret_cast<uintptr_t>(a.data()) % sample != 0) return false;
  }
  // A 2-D array has no third stride to ask for; its single channel counts as contiguous.
  const ptrdiff_t channelStep = a.ndim() == 3 ? a.strides(2) : sample;
  if (channels > 1 && channelStep != sample) return false;
  // Strides are in bytes: neighbouring pixels of a 3-channel uint16 row must be 3 * 2 = 6 apart.
  if (width > 1 && a.strides(1) != channels * sample) return false;
  const int64_t rowBytes = width * channels * sample;
  // With one row numpy's stride may be anything, so the packed row's size is reported instead of
  // it.
  if (height == 1) {
    *rowStride = static_cast<ptrdiff_t>(rowBytes);
    return true;
  }
  const ptrdiff_t step = a.strides(0);
  // For 10 pixels of 3 uint8 channels a row is 30 bytes: steps of 30, 64 or -30 (a flipped image)
  // pass, while 0 (a broadcast row) and 20 (rows that overlap) do not.
  if (step > -rowBytes && step < rowBytes) return false;
  if (step % sample != 0) return false;
  *rowStride = step;
  return true;
}

// Reads anything with __index__, numpy integers included, but not bool or float. The result is not
// range-checked: each caller must do that, and relies on huge values being clamped rather than
// wrapped.
int64_t IntValue(py::handle object, const std::string& name, const std::string& expected) {
  // bool is a subclass of int and has __index__, so without this test True would pass as 1.
  if (PyBool_Check(object.ptr()) || !PyIndex_Check(object.ptr())) {
    throw py::type_error(name + " must be " + expected + ", not " + TypeName(object));
  }
  int overflow = 0;
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(object.ptr()));
  if (!index) {
    // numpy arrays have __index__ but refuse it unless they hold one integer.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    throw py::type_error(name + " must be " + expected + ", not " + TypeName(object));
  }
  const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  // Clamping keeps 2**70 above every caller's upper limit, so it is refused as out of range; the
  // message then shows the clamped number.
  if (overflow != 0) return overflow > 0 ? LLONG_MAX : LLONG_MIN;
  // -1 is both a valid value and the error return, so only a pending Python error tells them
  // apart.
  if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
  return value;
}

// `first`, when given, is the call's first plane, whose sample type every other one shares.
Source SourceArgument(py::handle object, const std::string& name, const Source* first) {
  // Passing the first plane's sample size makes a mixed call fail here, with a message naming the
  // plane that set the type.
  py::array a = first == nullptr
                    ? SampleArray(object, name)
                    : SampleArray(object, name, first->sampleBytes,
                                  ", as " + first->name + " has (one call scales one sample type)");
  const int sampleBytes = static_cast<int>(a.itemsize());
  if (a.ndim() != 2 && a.ndim() != 3) {
    throw py::value_error(name + " must have shape (H, W) or (H, W, C), not " + ShapeText(a));
  }
  const int64_t height = a.shape(0);
  const int64_t width = a.shape(1);
  const int64_t channels = a.ndim() == 3 ? a.shape(2) : 1;
  if (channels < 1 || channels > 4) {
    throw py::value_error(name + " must have 1 to 4 channels (shape (H, W, C)), not " +
                          ShapeText(a));
  }
  // Checked before WalkableRows multiplies the sides and before they are cast to int32_t: within
  // these limits a row is under 2^34 bytes, which 64 bits hold easily.
  if (height < 1 || width < 1 || height > kMaxSide || width > kMaxSide) {
    throw py::value_error(name + " must have from 1 to 2147483647 rows and columns, not " +
                          ShapeText(a));
  }
  ptrdiff_t stride = 0;
  py::array read = a;
  const bool copied = !WalkableRows(a, height, width, channels, &stride);
  if (copied) {
    // A copy always: numpy keeps a C-contiguous array that is unaligned as it is.
    read =
        py::module_::import("numpy").attr("array")(a, py::arg("dtype") = NativeType(sampleBytes),
                                                   py::arg("order") = "C", py::arg("copy") = true);
    // Rows of the copy lie back to back, whatever the given array's stride was: 10 pixels of 3
    // uint16 channels make 60 bytes.
    stride = static_cast<ptrdiff_t>(width * channels * sampleBytes);
  }
  // The data pointer leads into read, which the Source returned below keeps alive.
  const kaldrix_src_plane plane{static_cast<const uint8_t*>(read.data()), stride,
                                static_cast<int32_t>(width), static_cast<int32_t>(height),
                                static_cast<int32_t>(channels)};
  return Source{name, a, read, copied, static_cast<int>(a.ndim()), plane, sampleBytes};
}

// The bits of a call whose first plane is `first`: 8 for uint8, which takes no bits (every
// bit of its samples counts, and a bits given with it is a mistake about the data); for
// uint16 `bits` as given, 16 when it is not.
int32_t DepthArgument(py::handle bits, const Source& first) {
  if (first.sampleBytes == 1) {
    // A handle is true when it points at an object, so this asks whether bits was passed, not
    // whether it is nonzero: bits=0 is refused for uint8 too.
    if (bits) {
      throw py::type_error(
          "bits is for uint16 arrays (how many low bits of each sample are "
          "significant); " +
          first.name + " is uint8, whose samples are all 8 bits: leave bits out");
    }
    return 8;
  }
  if (!bits) return 16;
  const int64_t value = IntValue(bits, "bits", "an int from 9 to 16");
  // The lower limit also keeps 8 free to mean uint8, which is how RunJob chooses between the two
  // library calls.
  if (value < 9 || value > 16) {
    ThrowStatus(KALDRIX_ERROR_DEPTH,
                "bits must be from 9 to 16 (how many low bits of each uint16 sample are "
                "significant), not " +
                    std::to_string(value));
  }
  return static_cast<int32_t>(value);
}

Destination DestinationArgument(py::handle out, const std::string& name, const Source& source,
                                Size size) {
  const int32_t channels = source.plane.channels;
  const int sampleBytes = source.sampleBytes;
  // numpy's order is height first, while a Size is width first.
  std::vector<py::ssize_t> shape{size.height, size.width};
  // Follows the source's dimensions, not its channel count: (H, W, 1) gives a 3-D result and (H,
  // W) a 2-D one, though both have one channel.
  if (source.ndim == 3) shape.push_back(channels);
  // Widened before multiplying, since a width near 2^31 times 4 channels would overflow int32_t.
  ptrdiff_t stride = static_cast<ptrdiff_t>(size.width) * channels * sampleBytes;
  if (out.is_none()) {
    py::array result(NativeType(sampleBytes), shape);
    const kaldrix_dst_plane plane{static_cast<uint8_t*>(result.mutable_data()), stride, size.width,
                                  size.height, channels};
    return Destination{name, result, result, false, plane};
  }
  py::array a = SampleArray(out, name, sampleBytes, ", as " + source.name + " has");
  // The dimension counts must be compared first: std::equal reads as many sides from the array as
  // shape has, and would run past the end of a shorter one.
  const bool sameShape =
      a.ndim() == static_cast<py::ssize_t>(shape.size()) &&
      std::equal(shape.begin(), shape.end(), a.shape(),
                 [](py::ssize_t expected, py::ssize_t given) { return expected == given; });
  if (!sameShape) {
    throw py::value_error(name + " must have shape " + ShapeText(shape) + " (the size, and " +
                          source.name + "'s channels), not " + ShapeText(a));
  }
  if (!a.writeable()) throw py::value_error(name + " must be writeable");
  py::array written = a;
  const bool staged = !WalkableRows(a, size.height, size.width, channels, &stride);
  if (staged) {
    written = py::array(NativeType(sampleBytes), shape);
    stride = static_cast<ptrdiff_t>(size.width) * channels * sampleBytes;
  }
  const kaldrix_dst_plane plane{static_cast<uint8_t*>(written.mutable_data()), stride, size.width,
                                size.height, channels};
  return Destination{name, a, written, staged, plane};
}

// numpy's exact test, not a comparison of address ranges: a[::2] and a[1::2] interleave but share
// no element, so they do not count as overlapping.
bool SharesMemory(py::handle a, py::handle b) {
  return py::module_::import("numpy").attr("shares_memory")(a, b).cast<bool>();
}

// The pair a KALDRIX_ERROR_OVERLAP is about, for its message; `caller` compares the arrays
// as given rather than those the library was handed.
bool FindOverlap(const Job& job, bool caller, std::string* pair) {
  const size_t n = job.destinations.size();
  // Each destination is compared with all the sources, not just its own, and with the destinations
  // before it, so a pair is met once. Sources may share memory with each other, as they are only
  // read.
  for (size_t j = 0; j < n; ++j) {
    const Destination& d = job.destinations[j];
    py::handle dArray = caller ? d.result : d.written;
    for (const Source& s : job.sources) {
      // When comparing arrays as given, a pair with neither side replaced is skipped: the library
      // sees those very arrays and checks them itself.
      if ((!caller || s.copied || d.staged) && SharesMemory(caller ? s.given : s.read, dArray)) {
        *pair = d.name + " overlaps " + s.name;
        return true;
      }
    }
    for (size_t k = 0; k < j; ++k) {
      const Destination& e = job.destinations[k];
      if ((!caller || d.staged || e.staged) &&
          SharesMemory(caller ? e.result : e.written, dArray)) {
        *pair = d.name + " overlaps " + e.name;
        return true;
      }
    }
  }
  return false;
}

// The library sees through-stride arrays only; where a copy or a stand-in took an array's
// place, the arrays as given are compared here, so that overlapping arguments are refused
// whatever their layout.
void RefuseCallerOverlap(const Job& job) {
  // If nothing was replaced, the library's own check covers the arrays as given, and the numpy
  // calls are saved.
  bool substituted = false;
  for (const Source& s : job.sources) substituted = substituted || s.copied;
  for (const Destination& d : job.destinations) substituted = substituted || d.staged;
  std::string pair;
  if (substituted && FindOverlap(job, true, &pair)) {
    ThrowStatus(KALDRIX_ERROR_OVERLAP, pair);
  }
}

// Accepts only a list or tuple, so one numpy array of shape (3, H, W) is refused rather than split
// along its first axis.
py::sequence SequenceArgument(py::handle object, const char* name, const char* of) {
  if (!py::isinstance<py::list>(object) && !py::isinstance<py::tuple>(object)) {
    throw py::type_error(std::string(name) + " must be a list of " + of + ", not " +
                         TypeName(object));
  }
  return py::reinterpret_borrow<py::sequence>(object);
}

std::string PlaneSize(int32_t width, int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// What the call was asked, for the library's refusals.
std::string JobText(const Job& job) {
  // Reads like "cannot scale uint16 planes[0] of 1920x1080 to 960x540, planes[1] of 960x540 to
  // 480x270"; ThrowStatus adds the library's reason after it.
  std::string text = job.bits > 8 ? "cannot scale uint16 " : "cannot scale ";
  for (size_t p = 0; p < job.sources.size(); ++p) {
    const kaldrix_src_plane& s = job.sources[p].plane;
    const kaldrix_dst_plane& d = job.destinations[p].plane;
    if (p > 0) text += ", ";
    text += job.sources[p].name + " of " + PlaneSize(s.width, s.height) + " to " +
            PlaneSize(d.width, d.height);
  }
  return text;
}

}  // namespace

int32_t ThreadsArgument(py::handle threads, const char* name) {
  const int64_t value = IntValue(threads, name, "an int");
  if (value < 0 || value > INT32_MAX) {
    throw py::value_error(std::string(name) +
                          " must be 0 (the library chooses) or a count from 1 to 2147483647 "
                          "(the library uses at most 64), not " +
                          std::to_string(value));
  }
  return static_cast<int32_t>(value);
}

Size SizeArgument(py::handle size, const std::string& name) {
  const char* expected = "a (width, height) pair of ints";
  // str and bytes are sequences as well, and indexing bytes yields ints, so b"@0" would otherwise
  // pass as the size 64x48.
  if (!PySequence_Check(size.ptr()) || PyUnicode_Check(size.ptr()) || PyBytes_Check(size.ptr())) {
    throw py::type_error(name + " must be " + expected + ", not " + TypeName(size));
  }
  py::sequence pair = py::reinterpret_borrow<py::sequence>(size);
  if (pair.size() != 2) {
    throw py::value_error(name + " must be " + expected + ", not of length " +
                          std::to_string(pair.size()));
  }
  const int64_t width = IntValue(pair[0], name + "'s width", "an int");
  const int64_t height = IntValue(pair[1], name + "'s height", "an int");
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    throw py::value_error(name + " must be a (width, height) from 1 to 2147483647 each, not (" +
                          std::to_string(width) + ", " + std::to_string(height) + ")");
  }
  return Size{static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

// DepthArgument and DestinationArgument both read the stored source, so it goes into the job
// first. The overlap check comes last because it needs both sides.
Job ResizeJob(py::handle img, py::handle dsize, py::handle out, py::handle bits) {
  Job job;
  job.sources.push_back(SourceArgument(img, "img", nullptr));
  job.bits = DepthArgument(bits, job.sources[0]);
  const Size size = SizeArgument(dsize, "dsize");
  job.destinations.push_back(DestinationArgument(out, "out", job.sources[0], size));
  RefuseCallerOverlap(job);
  return job;
}

Job ScaleJob(py::handle planes, py::handle sizes, py::handle out, py::handle bits) {
  py::sequence planeList = SequenceArgument(planes, "planes", "arrays");
  const size_t count = planeList.size();
  // RunJob's fixed arrays hold four planes, so this limit and their length must change together.
  if (count < 1 || count > 4) {
    throw py::value_error("planes must hold 1 to 4 arrays, not " + std::to_string(count));
  }
  py::sequence sizeList = SequenceArgument(sizes, "sizes", "(width, height) pairs");
  if (sizeList.size() != count) {
    throw py::value_error("sizes must hold one (width, height) per plane: " +
                          std::to_string(count) + ", not " + std::to_string(sizeList.size()));
  }
  py::object outList = py::none();
  if (!out.is_none()) {
    outList = SequenceArgument(out, "out", "arrays");
    if (py::len(outList) != count) {
      throw py::value_error("out must hold one array per plane: " + std::to_string(count) +
                            ", not " + std::to_string(py::len(outList)));
    }
  }
  Job job;
  for (size_t p = 0; p < count; ++p) {
    const std::string index = "[" + std::to_string(p) + "]";
    // The pointer to the first source is used only while the new Source is being built, before
    // push_back can move the vector's elements.
    job.sources.push_back(
        SourceArgument(planeList[p], "planes" + index, p == 0 ? nullptr : &job.sources[0]));
    // The first plane settles the depth for the whole call, since the later ones must have its
    // sample type.
    if (p == 0) job.bits = DepthArgument(bits, job.sources[0]);
    const Size size = SizeArgument(sizeList[p], "sizes" + index);
    // An entry of None inside the out list gets a new array for that plane, while the others are
    // written as given.
    py::object planeOut = outList.is_none() ? py::none() : py::object(outList[py::int_(p)]);
    job.destinations.push_back(DestinationArgument(planeOut, "out" + index, job.sources[p], size));
  }
  RefuseCallerOverlap(job);
  return job;
}

void RunJob(kaldrix_scaler* scaler, Job& job, kaldrix_filter filter) {
  kaldrix_src_plane src[4];
  kaldrix_dst_plane dst[4];
  kaldrix_src_plane16 src16[4];
  kaldrix_dst_plane16 dst16[4];
  const size_t count = job.sources.size();
  for (size_t p = 0; p < count; ++p) {
    src[p] = job.sources[p].plane;
    dst[p] = job.destinations[p].plane;
    // The arrays' data are 2-byte aligned uint16 wherever bits > 8 (WalkableRows).
    src16[p] = kaldrix_src_plane16{reinterpret_cast<const uint16_t*>(src[p].data), src[p].stride,
                                   src[p].width, src[p].height, src[p].channels};
    // Strides stay in bytes in the 16-bit planes too, so they are copied unchanged. Both forms are
    // filled in, but only the one that fits job.bits reaches the library.
    dst16[p] = kaldrix_dst_plane16{reinterpret_cast<uint16_t*>(dst[p].data), dst[p].stride,
                                   dst[p].width, dst[p].height, dst[p].channels};
  }
  const int32_t n = static_cast<int32_t>(count);
  kaldrix_status status;
  {
    // The block ends the release before anything below runs, because raising errors and calling
    // numpy need the GIL.
    py::gil_scoped_release release;
    status = job.bits == 8 ? kaldrix_scale(scaler, src, dst, n)
                           : kaldrix_scale16(scaler, src16, dst16, n, job.bits);
  }
  // A more helpful message for one known combination; the filter argument is not passed to the
  // library and serves only this test.
  if (status == KALDRIX_ERROR_FILTER && job.bits > 8 && filter == KALDRIX_FILTER_EXACT) {
    ThrowStatus(status,
                "filter \"exact\" cannot scale uint16 arrays: it is the library's 8-bit "
                "arithmetic, with no 16-bit form (\"area\", the default, \"cubic\" and "
                "\"lanczos\" have one)");
  }
  // The status does not say which arrays overlap, so the pair is searched for among those the
  // library was handed; if none is found, the message describes the whole job.
  if (status == KALDRIX_ERROR_OVERLAP) {
    std::string pair;
    ThrowStatus(status, FindOverlap(job, false, &pair) ? pair : JobText(job));
  }
  if (status != KALDRIX_OK) ThrowStatus(status, JobText(job));
  // Reached only on success, so a refused call leaves a staged out as it was. copyto handles out's
  // own strides and byte order.
  for (Destination& d : job.destinations) {
    if (d.staged) py::module_::import("numpy").attr("copyto")(d.result, d.written);
  }
}

// The result may share the plane's memory, since ascontiguousarray copies only when the layout
// requires it; callers should not write to it as if it were their own.
py::array_t<uint8_t, py::array::c_style> PackedPlane(py::handle plane, const char* name) {
  py::array a = Uint8Array(plane, name);
  if (a.ndim() != 2 || a.shape(0) < 1 || a.shape(1) < 1) {
    throw py::value_error(std::string(name) + " must have shape (H, W), not " + ShapeText(a));
  }
  return py::module_::import("numpy")
      .attr("ascontiguousarray")(a)
      .cast<py::array_t<uint8_t, py::array::c_style>>();
}

}  // namespace kaldrix_python
