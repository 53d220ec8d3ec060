// Until the library's frames interface is merged: its three calls for the tool, one
// thread, each channel copied into a packed plane, scaled by ScalerResize and copied back
// (what the interface is defined to write).
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "kaldrix.h"

// The handle owns its context: create makes both, destroy releases both.
struct kaldrix_scaler {
  ScalerContext* context;
};

extern "C" {

kaldrix_status KALDRIX_CALL kaldrix_scaler_create(kaldrix_scaler** scaler, int32_t threads) {
  if (scaler == nullptr) return KALDRIX_ERROR_NULL;
  *scaler = nullptr;
  // From here on a failure leaves the caller's handle null; it is set only once the context
  // exists.
  if (threads < 0) return KALDRIX_ERROR_SIZE;
  kaldrix_scaler* s = static_cast<kaldrix_scaler*>(malloc(sizeof(kaldrix_scaler)));
  if (s == nullptr) return KALDRIX_ERROR_MEMORY;
  s->context = ScalerCreate();
  if (s->context == nullptr) {
    // The handle's memory must go too, since the caller gets no pointer to release it by.
    free(s);
    return KALDRIX_ERROR_MEMORY;
  }
  *scaler = s;
  return KALDRIX_OK;
}

void KALDRIX_CALL kaldrix_scaler_destroy(kaldrix_scaler* scaler) {
  if (scaler == nullptr) return;
  ScalerDestroy(scaler->context);
  free(scaler);
}

kaldrix_status KALDRIX_CALL kaldrix_scale(kaldrix_scaler* scaler, const kaldrix_src_plane* src,
                                          const kaldrix_dst_plane* dst, int32_t count) {
  if (scaler == nullptr || src == nullptr || dst == nullptr) return KALDRIX_ERROR_NULL;
  if (count < 1 || count > 4) return KALDRIX_ERROR_PLANES;
  for (int32_t p = 0; p < count; ++p) {
    const kaldrix_src_plane& s = src[p];
    const kaldrix_dst_plane& d = dst[p];
    const size_t sw = s.width, sh = s.height, dw = d.width, dh = d.height;
    // Sized for one channel of this plane and reused for each of its channels in turn.
    std::vector<uint8_t> in(sw * sh), out(dw * dh);
    for (int c = 0; c < s.channels; ++c) {
      for (size_t y = 0; y < sh; ++y) {
        const uint8_t* row = s.data + static_cast<ptrdiff_t>(y) * s.stride;
        // Picks channel c out of interleaved samples: with 3 channels, c = 1 and x = 2, that is
        // row[7].
        for (size_t x = 0; x < sw; ++x) in[y * sw + x] = row[x * s.channels + c];
      }
      // Zeroed first because only plane 0 is filled in; the other planes stay empty.
      ImageDesc a = {};
      ImageDesc b = {};
      a.width0 = s.width, a.height0 = s.height, a.data0 = in.data();
      b.width0 = d.width, b.height0 = d.height, b.data0 = out.data();
      // Success is a return equal to the destination height. On anything else the call stops, with
      // earlier planes and channels already written to dst.
      if (ScalerResize(scaler->context, &a, &b) != d.height) return KALDRIX_ERROR_MEMORY;
      for (size_t y = 0; y < dh; ++y) {
        uint8_t* row = d.data + static_cast<ptrdiff_t>(y) * d.stride;
        for (size_t x = 0; x < dw; ++x) row[x * d.channels + c] = out[y * dw + x];
      }
    }
  }
  return KALDRIX_OK;
}

const char* KALDRIX_CALL kaldrix_status_text(kaldrix_status status) {
  static const char* const kTexts[] = {
      "ok",           "a null pointer", "bad plane or channel count",
      "bad size",     "bad stride",     "planes overlap",
      "out of memory"};
  // The bound 6 is the last index of kTexts and has to move with the table.
  return status >= 0 && status <= 6 ? kTexts[status] : "unknown status";
}

}  // extern "C"
