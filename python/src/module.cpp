// kaldrix._kaldrix: the library's frames interface for numpy arrays. The package kaldrix
// (kaldrix/__init__.py) re-exports it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "arguments.h"
#include "filters.h"
#include "kaldrix.h"
#include "planes.h"
#include "scalers.h"
#include "status_errors.h"

namespace py = pybind11;
using kaldrix_python::Job;
using kaldrix_python::ScalerUse;
using kaldrix_python::SharedScaler;

namespace {

// The raw strings end at the delimiter doc, so quotes and parentheses can stand in the text
// unescaped.
const char kModuleDoc[] = R"doc(kaldrix: fast scaling of 8- and 16-bit images held in numpy arrays.

Each channel of each plane is scaled on its own, as a plane of samples, by one of the
library's filters:

  "area" (the default): area averaging where a direction is reduced by more than 2:1, a
      centre-aligned linear blend otherwise, rounded to nearest: every sample within 1 of
      its real value, flat stays flat. For pictures, thumbnails and video.
  "cubic": Keys' cubic convolution, a = -0.5, support 2, its kernel stretched on
      reduction so that nothing aliases, rounded once at the end.
  "lanczos": Lanczos with 3 lobes, support 3, stretched on reduction likewise; the
      sharpest, for photographs.
  "exact": the library's own quarter-step arithmetic, bit for bit as its first interface
      writes it: destination j of D lies at source j x S / D truncated to a quarter
      sample, first samples aligned, and is the sample there or a 1/4, 2/4 or 3/4 floor
      blend with the next one (vertical blends halve each operand before adding, up to
      1.5 below the exact mean; the last width mod 8 columns are never blended). uint8
      only: it has no 16-bit form.

Every processor level and every thread count writes the same bytes for a filter.

Arrays are uint8 or uint16, of shape (H, W) or (H, W, C) with C from 1 to 4 interleaved
channels, and the result has the source's dtype. uint16 samples hold values of bits = 9 to
16 significant bits (bits=16 by default; see help(kaldrix.resize)), and every result is
clamped to [0, 2**bits - 1]. Channels are scaled as given, alpha too: straight alpha, never
premultiplied. Views, crops and flipped rows (a[::-1]) whose samples are contiguous within
a row are read and written in place through their strides; other layouts (a[:, ::2],
Fortran order, broadcast arrays, uint16 in the other byte order or not 2-byte aligned) are
copied once, and an out of such a layout is written through a stand-in copied into it
after the call. The GIL is released while the library scales.
kaldrix.resize and kaldrix.Scaler pickle (a Scaler as a new one of the same threads and
filter), so they go to process pools and dask workers as they are.)doc";

// Each docstring begins with its signature and "--", Python's own form for functions
// written in C: inspect.signature and help() read it.
const char kResizeDoc[] =
    R"doc(resize(img, dsize, threads=1, out=None, filter='area', bits=16)
--

Scales img, a uint8 or uint16 array of shape (H, W) or (H, W, C) with C from 1 to 4, to
dsize = (width, height), width first as in cv2.resize, into an array of img's dtype.
threads: 1 scales on the calling
thread, n > 1 on up to n threads in all, 0 lets the library choose (at most one per
processor); any count is passed to the library, which clamps it to its cap of 64
(kaldrix_scaler_create), and each call uses as many of them as its size is worth. Every
count writes the same bytes. Each calling thread keeps one scaler per thread count, so a
loop of calls reuses its prepared geometries and threads.

out, when given, must be a writeable array of img's dtype and the destination's shape,
(height, width) or (height, width, C); it is written through its strides, nothing else of
its base array changes, and it is returned. Without it a new C-contiguous array is
returned.

filter: "area" (the default), area averaging on reduction and rounded blends otherwise;
"cubic", Keys' cubic (a = -0.5, support 2); "lanczos", 3 lobes; or "exact", the library's
own quarter-step arithmetic bit for bit (see help(kaldrix)), for uint8 only.

bits, for uint16 only: how many low bits of each sample are significant, 9 to 16. 16, the
default, suits 16-bit PNG, microscopy, astronomy and depth maps; give 10 or 12 for 10- or
12-bit video held in uint16. Every result is clamped to [0, 2**bits - 1], and this is why
it matters: "cubic" and "lanczos" have negative lobes, so beside an edge they overshoot
the source's range, and with bits=10 that overshoot stops at 1023, where bits=16 would
hand a 10-bit consumer values past 1023 it cannot hold. Samples are taken as given (not
masked to bits); "area" never leaves the source's range. uint8 takes no bits: its samples
are all 8 bits, and bits given with uint8 raises TypeError.

Channels are scaled each on its own, alpha as any other: straight alpha, as given, never
premultiplied (premultiply before the call where colour must not bleed from transparent
samples).

Raises TypeError for a non-array, a dtype other than uint8 and uint16, an out of another
dtype than img's, bits with uint8, an argument of the wrong type or an unknown keyword
(cv2's interpolation= is filter= here); ValueError for a wrong shape, channel count, size,
thread count or filter name; kaldrix.Error (a ValueError) with .status for what the
library refuses: overlapping img and out (ERROR_OVERLAP), bits outside 9 to 16
(ERROR_DEPTH), "exact" with uint16 (ERROR_FILTER); MemoryError when the library's memory
cannot be had. Nothing is written when it raises.)doc";

const char kScalerDoc[] = R"doc(Scaler(threads=1, filter='area')
--

A scaler that keeps each plane's prepared geometry (tables, generated code, row buffers)
between calls while its sizes and channels stay the same, and, with threads other than 1,
its own pool of threads (joined when the Scaler is collected). threads and filter as for
kaldrix.resize: "area" (the default), "cubic", "lanczos" or "exact" (uint8 only); the
filter applies to every call of the Scaler. One Scaler scales uint8 and uint16 arrays in
turn, keeping a prepared geometry for each; bits, which belongs to the data, is given with
each call.

A Scaler serves one thread at a time: a call made while another thread is inside one
raises RuntimeError (separate Scalers run at once). A Scaler with threads other than 1
cannot be used in a child process forked after it was made. A Scaler pickles (and copies)
as a new Scaler of the same threads and filter, its prepared geometries left behind.)doc";

const char kScalerInitDoc[] = R"doc(__init__(self, threads=1, filter='area')
--

See help(kaldrix.Scaler).)doc";

const char kScalerResizeDoc[] = R"doc(resize(self, img, dsize, out=None, bits=16)
--

As kaldrix.resize, on this scaler, its threads and its filter; bits for uint16 only.)doc";

const char kScaleDoc[] = R"doc(scale(self, planes, sizes, out=None, bits=16)
--

Scales a frame of 1 to 4 planes in one call: planes a list of arrays, all uint8 or all
uint16 (2-D, or 3-D with 1 to 4 channels each), sizes a list of one (width, height) per
plane, out None or a list of one array per plane with the shapes and dtype as for resize,
bits as for resize (uint16 only; one for every plane). For I420,
scale([y, u, v], [(w, h), (w // 2, h // 2), (w // 2, h // 2)]); for NV12, scale([y, uv],
[(w, h), (w // 2, h // 2)]) with uv of shape (H / 2, W / 2, 2); for 10-bit I420 held in
uint16 (I010), the same with bits=10. Returns the list of destination arrays (out's arrays
when given). Every argument of every plane is checked before any plane is written; the
errors are resize's.)doc";

const char kPackedResizeDoc[] = R"doc(_packed_resize(plane, dsize)
--

For the tests: plane, a 2-D uint8 array, copied into a packed plane and scaled by
ScalerResize, the library's first interface, into a new (height, width) array.)doc";

using kaldrix_python::BindArguments;
using kaldrix_python::Given;
using kaldrix_python::Parameter;
using kaldrix_python::Signature;

// The order here is both the positional order for callers and the index into the vector that
// BindArguments returns: v[2] is threads, v[5] is bits. Moving or inserting an entry means
// changing the indexes in Resize and the first line of kResizeDoc with it.
const Signature kResizeSignature{"resize",
                                 {{"img", true},
                                  {"dsize", true},
                                  {"threads", false},
                                  {"out", false},
                                  {"filter", false},
                                  {"bits", false}}};
const Signature kPackedResizeSignature{"_packed_resize", {{"plane", true}, {"dsize", true}}};
// Both parameters are optional, so Scaler() is a valid call; MakeScaler fills in the defaults.
const Signature kScalerSignature{"Scaler", {{"threads", false}, {"filter", false}}};
// self is not listed, because pybind11 hands it over apart from args: a call without arguments
// reports img as missing at position 1. threads and filter are absent since they belong to the
// Scaler, and naming one here brings the hint from UnknownKeyword.
const Signature kScalerResizeSignature{
    "Scaler.resize", {{"img", true}, {"dsize", true}, {"out", false}, {"bits", false}}};
const Signature kScaleSignature{
    "Scaler.scale", {{"planes", true}, {"sizes", true}, {"out", false}, {"bits", false}}};

// Runs in three stages: bind the arguments, turn them into a thread count, a filter and a Job,
// then fetch the thread's scaler and run the Job on it. An argument refused in the first two
// stages raises before a scaler is asked for.
py::object Resize(py::handle args, py::handle kwargs) {
  const std::vector<py::object> v = BindArguments(kResizeSignature, args, kwargs);
  // Given replaces an argument that was left out, not an explicit None: threads=None reaches
  // ThreadsArgument as None.
  const int32_t count = kaldrix_python::ThreadsArgument(Given(v[2], py::int_(1)), "threads");
  const kaldrix_filter filter =
      kaldrix_python::FilterArgument(Given(v[4], py::str(kaldrix_python::kDefaultFilter)));
  // bits is passed on as bound, possibly empty, instead of being filled in with 16. That lets
  // ResizeJob tell bits left out from bits given, which the documented TypeError for bits with
  // uint8 depends on.
  Job job = kaldrix_python::ResizeJob(v[0], v[1], Given(v[3], py::none()), v[5]);
  // The calling thread's scaler serves every filter: each keeps its own plans per plane.
  kaldrix_scaler* scaler = kaldrix_python::ThreadScaler(count);
  // The scaler outlives the call and may still hold the filter of an earlier one, so the filter
  // must be set on each call and before RunJob.
  kaldrix_python::SetFilter(scaler, filter);
  kaldrix_python::RunJob(scaler, job, filter);
  // A resize is a job of one plane, so its result is the first destination.
  return job.destinations[0].result;
}

// Takes the path of the library's first interface, ScalerCreate and ScalerResize on ImageDesc
// structures, and so shares neither the Job nor the scalers that Resize uses.
py::object PackedResize(py::handle args, py::handle kwargs) {
  const std::vector<py::object> v = BindArguments(kPackedResizeSignature, args, kwargs);
  auto packed = kaldrix_python::PackedPlane(v[0], "plane");
  const kaldrix_python::Size size = kaldrix_python::SizeArgument(v[1], "dsize");
  // numpy shapes put rows first while dsize puts width first: dsize (640, 480) makes an array of
  // shape (480, 640).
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
  // Width comes before height here, the reverse of the array's shape. The descriptor borrows
  // result's memory, as src borrows packed's, so both arrays must stay alive until ScalerResize
  // returns.
  ImageDesc dst{size.width, size.height, 0, 0, 0, 0, result.mutable_data(), nullptr, nullptr};
  // The deleter is a plain function pointer, so the context is destroyed on every way out of the
  // function, the throws below included.
  std::unique_ptr<ScalerContext, void (*)(ScalerContext*)> context(ScalerCreate(), ScalerDestroy);
  if (!context) {
    // error_already_set picks up the Python error that is current when it is constructed, so the
    // MemoryError has to be set first.
    PyErr_NoMemory();
    throw py::error_already_set();
  }
  // Success is told by the return value equalling the destination height: a destination 480 rows
  // high must give 480, and another value counts as a refusal.
  if (ScalerResize(context.get(), &src, &dst) != size.height) {
    throw std::runtime_error("ScalerResize refused the plane");
  }
  return result;
}

// A module-level function as Python's own C functions are made: bound to the module, so
// that pickle writes it as kaldrix.NAME (a function of pybind11's is bound to a capsule,
// which cannot be pickled), with pybind11's exceptions turned into Python's.
template <py::object (*Body)(py::handle, py::handle)>
PyObject* ModuleFunction(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  // A C++ exception must not pass through the interpreter's C frames, so the standard and pybind11
  // exceptions are turned into Python errors here. The order of the handlers matters: pybind11's
  // exception types and std::bad_alloc derive from std::exception, and a std::exception handler
  // placed first would turn a TypeError or a MemoryError into a RuntimeError.
  try {
    // The caller expects a new reference. release() gives up the object's own without decrementing
    // it; without that the temporary would drop the reference on its way out.
    return Body(args, kwargs).release().ptr();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  // Null with a Python error set is how a C function reports failure; each handler above has set
  // one.
  return nullptr;
}

// Body is a template argument, so each function gets an entry point of its own with the plain C
// signature Python calls, and no lookup is needed at run time.
template <py::object (*Body)(py::handle, py::handle)>
PyMethodDef FunctionDef(const char* name, const char* doc) {
  // Naming the exact type first makes the compiler check ModuleFunction's signature, which the
  // casts on the next line would hide. The flags METH_VARARGS and METH_KEYWORDS tell Python to
  // call it with three arguments, so they must stay in step with it.
  PyCFunctionWithKeywords entry = &ModuleFunction<Body>;
  return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry)),
                     METH_VARARGS | METH_KEYWORDS, doc};
}

// Python keeps pointers to the definitions for the life of the process.
PyMethodDef kFunctions[] = {
    FunctionDef<Resize>("resize", kResizeDoc),
    FunctionDef<PackedResize>("_packed_resize", kPackedResizeDoc),
};

// The methods take self as a bare handle and check it here, so that a wrong self, as in
// Scaler.resize(1, a, size), gets a message naming the method and the type found. The reference
// returned points into the Python object and is valid while self is alive.
SharedScaler& SelfScaler(py::handle self, const char* method) {
  if (!py::isinstance<SharedScaler>(self)) {
    throw py::type_error(std::string(method) + "() needs a kaldrix.Scaler, not " +
                         Py_TYPE(self.ptr())->tp_name);
  }
  return self.cast<SharedScaler&>();
}

// Works as Resize does, but on the scaler in self and with the filter it was made with.
py::object ScalerMethodResize(py::handle self, py::args args, py::kwargs kwargs) {
  SharedScaler& scaler = SelfScaler(self, kScalerResizeSignature.function);
  const std::vector<py::object> v = BindArguments(kScalerResizeSignature, args, kwargs);
  Job job = kaldrix_python::ResizeJob(v[0], v[1], Given(v[2], py::none()), v[3]);
  // Built after the Job, so a bad argument raises without marking the scaler as in use, and held
  // until the return, so it spans the whole of RunJob. The GIL is released while the library
  // scales, and another thread could enter the same Scaler in that time.
  ScalerUse use(scaler);
  // No SetFilter is needed here: MakeScaler set the filter on the library's scaler once, and
  // filter() is the record of it.
  kaldrix_python::RunJob(scaler.owned().get(), job, scaler.filter());
  return job.destinations[0].result;
}

py::list ScalerMethodScale(py::handle self, py::args args, py::kwargs kwargs) {
  SharedScaler& scaler = SelfScaler(self, kScaleSignature.function);
  const std::vector<py::object> v = BindArguments(kScaleSignature, args, kwargs);
  // One bits value, possibly left out, covers the planes of the frame; as in ScalerMethodResize it
  // is passed on unfilled.
  Job job = kaldrix_python::ScaleJob(v[0], v[1], Given(v[2], py::none()), v[3]);
  ScalerUse use(scaler);
  kaldrix_python::RunJob(scaler.owned().get(), job, scaler.filter());
  py::list results;
  // The list keeps the order of job.destinations, and each append adds a reference, so the arrays
  // outlive the Job.
  for (const kaldrix_python::Destination& d : job.destinations) results.append(d.result);
  return results;
}

// The factory behind Scaler's __init__. The unique_ptr passes to the Python object on return; if a
// step throws before that, it frees the half-made scaler.
std::unique_ptr<SharedScaler> MakeScaler(py::args args, py::kwargs kwargs) {
  const std::vector<py::object> v = BindArguments(kScalerSignature, args, kwargs);
  const int32_t count = kaldrix_python::ThreadsArgument(Given(v[0], py::int_(1)), "threads");
  const kaldrix_filter filter =
      kaldrix_python::FilterArgument(Given(v[1], py::str(kaldrix_python::kDefaultFilter)));
  auto scaler = std::make_unique<SharedScaler>(count);
  // The library's scaler takes the filter first and the record follows, so a refusal throws before
  // set_filter runs. The two must agree, because RunJob, the repr and pickling read the record.
  kaldrix_python::SetFilter(scaler->owned().get(), filter);
  scaler->set_filter(filter);
  return scaler;
}

// Written in the form of the call that makes an equal Scaler, for example
// kaldrix.Scaler(threads=4, filter='cubic').
std::string ScalerRepr(const SharedScaler& s) {
  return "kaldrix.Scaler(threads=" + std::to_string(s.owned().threads()) + ", filter='" +
         kaldrix_python::FilterName(s.filter()) + "')";
}

}  // namespace

// Runs when the module is imported. An exception thrown in it makes the import fail.
PYBIND11_MODULE(_kaldrix, m) {
  py::options options;
  // The setting lasts as long as options is in scope, so it covers the class definitions below;
  // otherwise pybind11 would put a generated signature ahead of the one written in each docstring.
  options.disable_function_signatures();  // each docstring's first line is its signature
  m.doc() = kModuleDoc;
  kaldrix_python::LoadErrorClass();
  kaldrix_python::WatchForks();
  // Asked of the library when the module loads, not taken from the header's version macros.
  m.attr("__version__") = kaldrix_version();

  // The package's own name, where pickle and help() look for them.
  py::str package("kaldrix");
  // The reference matters: the function object keeps the address of def, and a copy made by the
  // loop would be gone after its iteration.
  for (PyMethodDef& def : kFunctions) {
    // The module becomes the function's bound self and package its __module__. PyCFunction_NewEx
    // returns a new reference, hence steal: borrowing would leak one.
    py::object function =
        py::reinterpret_steal<py::object>(PyCFunction_NewEx(&def, m.ptr(), package.ptr()));
    if (!function) throw py::error_already_set();
    // The module takes a reference of its own, so the function survives when the local object is
    // released.
    m.attr(def.ml_name) = function;
  }

  py::class_<SharedScaler> scaler(m, "Scaler", kScalerDoc);
  // Arguments go to MakeScaler unparsed, so the constructor shares BindArguments' rules and
  // messages with the functions.
  scaler.def(py::init(&MakeScaler), kScalerInitDoc)
      .def_property_readonly(
          "threads", [](const SharedScaler& s) { return s.owned().threads(); },
          "The thread count the Scaler was made with.")
      .def_property_readonly(
          "filter", [](const SharedScaler& s) { return kaldrix_python::FilterName(s.filter()); },
          "The filter the Scaler was made with: 'area', 'cubic', 'lanczos' or 'exact'.")
      .def("resize", &ScalerMethodResize, kScalerResizeDoc)
      .def("scale", &ScalerMethodScale, kScaleDoc)
      // A new scaler of the same threads and filter: its pool and prepared geometries are
      // this process's, and a copy must not share them.
      .def(
          "__reduce__",
          [](py::handle self) {
            // The pair returned is a callable and its arguments: a Scaler of 4 threads with
            // "cubic" gives (Scaler, (4, "cubic")), and unpickling makes that call. The arguments
            // are positional, so they must follow kScalerSignature's order, and the filter travels
            // as a name because FilterArgument refuses numbers. py::type::of(self) keeps the class
            // of a subclass instance.
            const SharedScaler& s = SelfScaler(self, "Scaler.__reduce__");
            return py::make_tuple(
                py::type::of(self),
                py::make_tuple(s.owned().threads(), kaldrix_python::FilterName(s.filter())));
          },
          "__reduce__(self)\n--\n\nA new Scaler of the same threads and filter, for pickle "
          "and copy.")
      .def("__repr__", &ScalerRepr, "__repr__(self)\n--\n\n");
  // Pickle finds a class by its module and name, so kaldrix must go on exporting Scaler under this
  // name for stored Scalers to load.
  scaler.attr("__module__") = package;
}
