/*
 * Opens the KALDRIX module at run time and fills a table of its entry points, by ordinal on
 * Windows and by symbol name elsewhere. The constructor does the whole load; when a step fails it
 * leaves the handle or some entries null and puts the reason in error_, so callers check ok()
 * before using the table. The destructor unloads the module, so the function pointers must not be
 * used after the object is gone.
 */
#include "support/module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace {

// Function pointers and object pointers have one size on x86 and x86-64; this keeps the
// casts in one place.
template <typename F>
void Assign(F& function, void* address) {
  // A null address becomes a null function pointer, which is how ok() notices a failed lookup.
  function = reinterpret_cast<F>(address);
}

#if !defined(_WIN32)
std::string ExecutableDirectory() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  // A program at /run gives an empty string here, which still joins to /libkaldrix.so.
  return slash == std::string::npos ? "." : path.substr(0, slash);
}
#endif

}  // namespace

#if defined(_WIN32)

ShippedModule::ShippedModule() {
  HMODULE module = LoadLibraryA("KALDRIX.dll");
  if (!module) {
    error_ = "LoadLibrary(KALDRIX.dll) failed with error " + std::to_string(GetLastError());
    return;
  }
  handle_ = module;
  char name[MAX_PATH];
  const DWORD n = GetModuleFileNameA(module, name, sizeof name);
  path_.assign(name, n);
  Assign(api_.create, FindByOrdinal(1));
  Assign(api_.resize, FindByOrdinal(2));
  Assign(api_.destroy, FindByOrdinal(3));
  Assign(api_.scalerCreate, FindByOrdinal(4));
  Assign(api_.scalerDestroy, FindByOrdinal(5));
  Assign(api_.scale, FindByOrdinal(6));
  Assign(api_.statusText, FindByOrdinal(7));
  Assign(api_.version, FindByOrdinal(8));
  Assign(api_.setFilter, FindByOrdinal(9));
  Assign(api_.scale16, FindByOrdinal(10));
  if (!ok()) error_ = "an ordinal of 1 to 10 is missing from " + path_;
}

ShippedModule::~ShippedModule() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* ShippedModule::FindByName(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void* ShippedModule::FindByOrdinal(int ordinal) const {
  // MAKEINTRESOURCEA carries the number in the pointer value itself, and GetProcAddress then looks
  // up an ordinal instead of reading a string.
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(ordinal)));
}

// Needs a loaded module, since the image size is read from the headers at the handle. The end is
// exclusive: base 0x10000 with size 0x5000 accepts 0x14FFF but not 0x15000.
bool ShippedModule::Contains(const void* address) const {
  const auto* base = static_cast<const uint8_t*>(handle_);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto* p = static_cast<const uint8_t*>(address);
  return p >= base && p < base + nt->OptionalHeader.SizeOfImage;
}

#else

ShippedModule::ShippedModule() {
  // The slash in this path makes dlopen open exactly this file instead of searching the library
  // directories.
  const std::string wanted = ExecutableDirectory() + "/libkaldrix.so";
  // RTLD_NOW: an unresolved reference in the module shows here, not in the middle of a test.
  handle_ = dlopen(wanted.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = dlerror();
    return;
  }
  path_ = wanted;
  Assign(api_.create, FindByName("ScalerCreate"));
  Assign(api_.resize, FindByName("ScalerResize"));
  Assign(api_.destroy, FindByName("ScalerDestroy"));
  Assign(api_.scalerCreate, FindByName("kaldrix_scaler_create"));
  Assign(api_.scalerDestroy, FindByName("kaldrix_scaler_destroy"));
  Assign(api_.scale, FindByName("kaldrix_scale"));
  Assign(api_.statusText, FindByName("kaldrix_status_text"));
  Assign(api_.version, FindByName("kaldrix_version"));
  Assign(api_.setFilter, FindByName("kaldrix_scaler_set_filter"));
  Assign(api_.scale16, FindByName("kaldrix_scale16"));
  if (!ok()) error_ = "a function is missing from " + path_;
}

ShippedModule::~ShippedModule() {
  if (handle_) dlclose(handle_);
}

void* ShippedModule::FindByName(const char* name) const { return dlsym(handle_, name); }

void* ShippedModule::FindByOrdinal(int) const { return nullptr; }

bool ShippedModule::Contains(const void* address) const {
  Dl_info info;
  // dladdr returns zero when the address lies in no loaded object.
  if (!dladdr(address, &info) || !info.dli_fname) return false;
  // The loader names an object by the path it was opened with.
  return path_ == info.dli_fname;
}

#endif
