// kaldrix._kaldrix: the library's frames interface for numpy arrays. The package kaldrix
// (kaldrix/__init__.py) re-exports it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "kaldrix.h"
#include "planes.h"
#include "scalers.h"
#include "status_errors.h"

namespace py = pybind11;
using kaldrix_python::Job;
using kaldrix_python::ScalerUse;
using kaldrix_python::SharedScaler;

namespace {

const char kModuleDoc[] = R"doc(kaldrix: fast scaling of 8-bit images held in numpy arrays.

Each channel of each plane is scaled on its own, as a packed plane of bytes. Destination
position j of D lies at source position j x S / D, truncated to a quarter sample, first
samples aligned. A destination sample is the source sample there or a 1/4, 2/4 or 3/4
blend with the next one; horizontal blends are exact floor averages,
floor(((4 - w) * A + w * B) / 4), vertical ones halve each operand before adding (up to 1.5
below the exact mean). The last width mod 8 columns of a row are never blended
horizontally. Every processor level and every thread count writes the same bytes.

Arrays are uint8, of shape (H, W) or (H, W, C) with C from 1 to 4 interleaved channels.
Views, crops and flipped rows (a[::-1]) whose samples are contiguous within a row are read
and written in place through their strides; other layouts (a[:, ::2], Fortran order,
broadcast arrays) are copied once, and an out of such a layout is written through a
stand-in copied into it after the call. The GIL is released while the library scales.)doc";

const char kResizeDoc[] =
    R"doc(resize(img, dsize, threads=1, out=None, filter="exact") -> numpy.ndarray

Scales img, a uint8 array of shape (H, W) or (H, W, C) with C from 1 to 4, to
dsize = (width, height), width first as in cv2.resize. threads: 1 scales on the calling
thread, n > 1 on up to n threads in all, 0 lets the library choose (at most one per
processor); any count is passed to the library, which clamps it to its cap of 64
(kaldrix_scaler_create), and each call uses as many of them as its size is worth. Every
count writes the same bytes. Each calling thread keeps one scaler per thread count, so a
loop of calls reuses its prepared geometries and threads.

out, when given, must be a writeable uint8 array of the destination's shape, (height,
width) or (height, width, C); it is written through its strides, nothing else of its base
array changes, and it is returned. Without it a new C-contiguous array is returned.

filter: "exact", the arithmetic above, bit for bit; or "area", area averaging where a
direction is reduced by more than 2:1 and a centre-aligned linear blend otherwise, rounded
to nearest (within 1 of the exact real value; flat stays flat), for pictures and strong
reductions.

Raises TypeError for a non-array or a dtype other than uint8; ValueError for a wrong
shape, channel count, size or thread count; kaldrix.Error (a ValueError) with .status for
what the library refuses, overlapping img and out included; MemoryError when the library's
memory cannot be had. Nothing is written when it raises.)doc";

const char kScalerDoc[] = R"doc(Scaler(threads=1, filter="exact")

A scaler that keeps each plane's prepared geometry (tables, generated code, row buffers)
between calls while its sizes and channels stay the same, and, with threads other than 1,
its own pool of threads (joined when the Scaler is collected). threads and filter as for
kaldrix.resize; the filter applies to every call of the Scaler.

A Scaler serves one thread at a time: a call made while another thread is inside one
raises RuntimeError (separate Scalers run at once). A Scaler with threads other than 1
cannot be used in a child process forked after it was made.)doc";

const char kScalerResizeDoc[] = R"doc(resize(img, dsize, out=None) -> numpy.ndarray

As kaldrix.resize, on this scaler and its threads.)doc";

const char kScaleDoc[] = R"doc(scale(planes, sizes, out=None) -> list[numpy.ndarray]

Scales a frame of 1 to 4 planes in one call: planes a list of uint8 arrays (2-D, or 3-D
with 1 to 4 channels each), sizes a list of one (width, height) per plane, out None or a
list of one array per plane with the shapes as for resize. For I420,
scale([y, u, v], [(w, h), (w // 2, h // 2), (w // 2, h // 2)]); for NV12, scale([y, uv],
[(w, h), (w // 2, h // 2)]) with uv of shape (H / 2, W / 2, 2). Returns the list of
destination arrays (out's arrays when given). Every argument of every plane is checked
before any plane is written; the errors are resize's.)doc";

const char kPackedResizeDoc[] = R"doc(_packed_resize(plane, dsize) -> numpy.ndarray

For the tests: plane, a 2-D uint8 array, copied into a packed plane and scaled by
ScalerResize, the library's first interface, into a new (height, width) array.)doc";

// "exact" or "area"; ValueError otherwise.
kaldrix_filter FilterArgument(py::object filter) {
  if (py::isinstance<py::str>(filter)) {
    const std::string name = filter.cast<std::string>();
    if (name == "exact") return KALDRIX_FILTER_EXACT;
    if (name == "area") return KALDRIX_FILTER_AREA;
  }
  throw py::value_error("filter must be \"exact\" or \"area\", not " +
                        py::repr(filter).cast<std::string>());
}

const char* FilterName(kaldrix_filter filter) {
  return filter == KALDRIX_FILTER_AREA ? "area" : "exact";
}

py::object Resize(py::object img, py::object dsize, py::object threads, py::object out,
                  py::object filter) {
  const int32_t count = kaldrix_python::ThreadsArgument(threads, "threads");
  const kaldrix_filter chosen = FilterArgument(filter);
  Job job = kaldrix_python::ResizeJob(img, dsize, out);
  // The calling thread's scaler serves every filter: each keeps its own plans per plane.
  kaldrix_scaler* scaler = kaldrix_python::ThreadScaler(count);
  kaldrix_scaler_set_filter(scaler, chosen);
  kaldrix_python::RunJob(scaler, job);
  return job.destinations[0].result;
}

py::object ScalerMethodResize(SharedScaler& scaler, py::object img, py::object dsize,
                              py::object out) {
  Job job = kaldrix_python::ResizeJob(img, dsize, out);
  ScalerUse use(scaler);
  kaldrix_python::RunJob(scaler.owned().get(), job);
  return job.destinations[0].result;
}

py::list ScalerMethodScale(SharedScaler& scaler, py::object planes, py::object sizes,
                           py::object out) {
  Job job = kaldrix_python::ScaleJob(planes, sizes, out);
  ScalerUse use(scaler);
  kaldrix_python::RunJob(scaler.owned().get(), job);
  py::list results;
  for (const kaldrix_python::Destination& d : job.destinations) results.append(d.result);
  return results;
}

py::array PackedResize(py::object plane, py::object dsize) {
  auto packed = kaldrix_python::PackedPlane(plane, "plane");
  const kaldrix_python::Size size = kaldrix_python::SizeArgument(dsize, "dsize");
  py::array_t<uint8_t> result({size.height, size.width});
  // ScalerResize reads the source through a non-const pointer; it never writes it.
  ImageDesc src{static_cast<int32_t>(packed.shape(1)),
                static_cast<int32_t>(packed.shape(0)),
                0,
                0,
                0,
                0,
                const_cast<uint8_t*>(packed.data()),
                nullptr,
                nullptr};
  ImageDesc dst{size.width, size.height, 0, 0, 0, 0, result.mutable_data(), nullptr, nullptr};
  std::unique_ptr<ScalerContext, void (*)(ScalerContext*)> context(ScalerCreate(), ScalerDestroy);
  if (!context) {
    PyErr_NoMemory();
    throw py::error_already_set();
  }
  if (ScalerResize(context.get(), &src, &dst) != size.height) {
    throw std::runtime_error("ScalerResize refused the plane");
  }
  return result;
}

}  // namespace

PYBIND11_MODULE(_kaldrix, m) {
  py::options options;
  options.disable_function_signatures();  // each docstring's first line is its signature
  m.doc() = kModuleDoc;
  kaldrix_python::LoadErrorClass();
  kaldrix_python::WatchForks();
  m.attr("__version__") = kaldrix_version();

  m.def("resize", &Resize, kResizeDoc, py::arg("img"), py::arg("dsize"), py::arg("threads") = 1,
        py::arg("out") = py::none(), py::arg("filter") = "exact");

  py::class_<SharedScaler>(m, "Scaler", kScalerDoc)
      .def(py::init([](py::object threads, py::object filter) {
             const int32_t count = kaldrix_python::ThreadsArgument(threads, "threads");
             const kaldrix_filter chosen = FilterArgument(filter);
             auto scaler = std::make_unique<SharedScaler>(count);
             kaldrix_scaler_set_filter(scaler->owned().get(), chosen);
             scaler->set_filter(chosen);
             return scaler;
           }),
           py::arg("threads") = 1, py::arg("filter") = "exact")
      .def_property_readonly(
          "threads", [](const SharedScaler& s) { return s.owned().threads(); },
          "The thread count the Scaler was made with.")
      .def_property_readonly(
          "filter", [](const SharedScaler& s) { return FilterName(s.filter()); },
          "The filter the Scaler was made with: \"exact\" or \"area\".")
      .def("resize", &ScalerMethodResize, kScalerResizeDoc, py::arg("img"), py::arg("dsize"),
           py::arg("out") = py::none())
      .def("scale", &ScalerMethodScale, kScaleDoc, py::arg("planes"), py::arg("sizes"),
           py::arg("out") = py::none())
      .def("__repr__", [](const SharedScaler& s) {
        return "kaldrix.Scaler(threads=" + std::to_string(s.owned().threads()) + ", filter=\"" +
               FilterName(s.filter()) + "\")";
      });

  m.def("_packed_resize", &PackedResize, kPackedResizeDoc, py::arg("plane"), py::arg("dsize"));
}
