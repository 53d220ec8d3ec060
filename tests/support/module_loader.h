// The shipped module loaded the way an application loads it: libkaldrix.so with dlopen and
// its functions by name; KALDRIX.dll with LoadLibrary and its functions by ordinal, since it
// exports no names. Tests that go through this call the module's code, not the copy of the
// library that test executables link statically.
#pragma once

#include <stdint.h>

#include <string>

#include "kaldrix.h"

struct ModuleFunctions {
  ScalerContext*(KALDRIX_CALL* create)(void) = nullptr;
  int32_t(KALDRIX_CALL* resize)(ScalerContext*, const ImageDesc*, const ImageDesc*) = nullptr;
  void(KALDRIX_CALL* destroy)(ScalerContext*) = nullptr;
  // The frames interface, ordinals 4 to 10.
  kaldrix_status(KALDRIX_CALL* scalerCreate)(kaldrix_scaler**, int32_t) = nullptr;
  void(KALDRIX_CALL* scalerDestroy)(kaldrix_scaler*) = nullptr;
  kaldrix_status(KALDRIX_CALL* scale)(kaldrix_scaler*, const kaldrix_src_plane*,
                                      const kaldrix_dst_plane*, int32_t) = nullptr;
  const char*(KALDRIX_CALL* statusText)(kaldrix_status) = nullptr;
  const char*(KALDRIX_CALL* version)(void) = nullptr;
  kaldrix_status(KALDRIX_CALL* setFilter)(kaldrix_scaler*, kaldrix_filter) = nullptr;
  kaldrix_status(KALDRIX_CALL* scale16)(kaldrix_scaler*, const kaldrix_src_plane16*,
                                        const kaldrix_dst_plane16*, int32_t, int32_t) = nullptr;
};

class ShippedModule {
 public:
  // Loads the module that sits next to the running executable (on Windows the loader's
  // own search, which starts there).
  ShippedModule();
  ~ShippedModule();
  ShippedModule(const ShippedModule&) = delete;
  ShippedModule& operator=(const ShippedModule&) = delete;

  // Whether the module loaded and all ten functions were found; error() says why not.
  bool ok() const {
    return api_.create && api_.resize && api_.destroy && api_.scalerCreate && api_.scalerDestroy &&
           api_.scale && api_.statusText && api_.version && api_.setFilter && api_.scale16;
  }
  const std::string& error() const { return error_; }
  const ModuleFunctions& api() const { return api_; }
  // The path the module was loaded from, as the loader reports it.
  const std::string& path() const { return path_; }
  // The loader's handle (the image base on Windows).
  void* handle() const { return handle_; }

  // What a lookup by name finds: the function on Linux, null on Windows.
  void* FindByName(const char* name) const;
  // Windows only: the export with this ordinal, or null.
  void* FindByOrdinal(int ordinal) const;
  // Whether an address lies inside the module's image.
  bool Contains(const void* address) const;

 private:
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
  ModuleFunctions api_;
};
