#include "yuv_simd.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace bench {
namespace {

// Where the build puts the module: beside kaldrix-bench.
std::string ModulePath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  const size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
  return dir + "/kaldrix-bench-yuv-simd.so";
}

const YuvSimd* Load() {
  const std::string path = ModulePath();
  // RTLD_LOCAL: nothing the module defines joins the program's global scope. Its own
  // references to libyuv were bound inside it when it was linked (it exports only the
  // entry points), so they do not reach the portable libyuv either.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    fprintf(stderr,
            "kaldrix-bench: no %s (scripts/bench builds it from libyuv's source "
            "package); yuv_simd_* skipped\n",
            path.c_str());
    return nullptr;
  }
  using HasSimd = int (*)();
  const auto hasSimd = reinterpret_cast<HasSimd>(dlsym(module, "KaldrixBenchYuvHasSimd"));
  static YuvSimd yuv;
  yuv.scalePlane =
      reinterpret_cast<decltype(yuv.scalePlane)>(dlsym(module, "KaldrixBenchYuvScalePlane"));
  yuv.i420Scale =
      reinterpret_cast<decltype(yuv.i420Scale)>(dlsym(module, "KaldrixBenchYuvI420Scale"));
  if (!hasSimd || !yuv.scalePlane || !yuv.i420Scale || !hasSimd()) {
    fprintf(stderr,
            "kaldrix-bench: %s lacks its entry points or its SIMD paths; "
            "yuv_simd_* skipped\n",
            path.c_str());
    dlclose(module);
    return nullptr;
  }
  return &yuv;  // the module stays loaded for the life of the process
}

}  // namespace

const YuvSimd* LoadYuvSimd() {
  static const YuvSimd* const yuv = Load();
  return yuv;
}

}  // namespace bench
