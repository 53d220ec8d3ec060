// What both WIC users of the Windows build (the decoder and the JPEG encoder) need from COM:
// an interface pointer released with its owner, and the apartment a call runs in.
#pragma once

#include <windows.h>

namespace kscale {

template <typename T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p != nullptr) p->Release();
  }
};

struct ComApartment {
  bool ok;
  ComApartment() : ok(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComApartment() {
    if (ok) CoUninitialize();
  }
};

}  // namespace kscale
