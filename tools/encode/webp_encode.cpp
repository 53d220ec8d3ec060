// WebP through libwebp: lossy at the quality asked for, or lossless; the ICC profile
// through its container library.
#include <webp/encode.h>
#include <webp/mux.h>

#include "encode/encode.h"
#include "encode/exif_embed.h"

namespace kscale {

bool EncodeWebp(const Picture& picture, const EncodeOptions& options, std::string* bytes,
                std::string* error) {
  if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION) {
    *error = "WebP holds at most " + std::to_string(WEBP_MAX_DIMENSION) +
             " samples on a side: write PNG or JPEG";
    return false;
  }
  // WebP has no grey: grey goes as RGB (and grey with alpha as RGBA).
  const Picture* source = &picture;
  // Declared outside the branch because source may point to it until the encoder has read the
  // pixels.
  Picture widened;
  if (picture.channels <= 2) {
    // 1 channel becomes 3 and 2 become 4, so alpha, where there is one, lands in the fourth
    // sample.
    const int out = picture.channels + 2;
    AllocatePicture(&widened, picture.width, picture.height, out);
    const size_t area = static_cast<size_t>(picture.width) * picture.height;
    for (size_t i = 0; i < area; ++i) {
      const uint8_t* px = &picture.pixels[i * picture.channels];
      uint8_t* to = &widened.pixels[i * out];
      to[0] = to[1] = to[2] = px[0];
      if (out == 4) to[3] = px[1];
    }
    source = &widened;
  }
  const int stride = static_cast<int>(source->stride());
  const bool alpha = source->channels == 4;
  uint8_t* out = nullptr;
  size_t size = 0;
  // The lossless calls take no quality, so options.quality has no effect on this branch.
  if (options.lossless) {
    size = alpha ? WebPEncodeLosslessRGBA(source->pixels.data(), source->width, source->height,
                                          stride, &out)
                 : WebPEncodeLosslessRGB(source->pixels.data(), source->width, source->height,
                                         stride, &out);
  } else {
    const float quality = static_cast<float>(options.quality);
    size = alpha ? WebPEncodeRGBA(source->pixels.data(), source->width, source->height, stride,
                                  quality, &out)
                 : WebPEncodeRGB(source->pixels.data(), source->width, source->height, stride,
                                 quality, &out);
  }
  // These libwebp calls report failure only as a size of 0, so there is no reason to pass on.
  // WebPFree accepts null, whether or not a buffer was allocated.
  if (size == 0) {
    WebPFree(out);
    *error = "cannot encode the picture as WebP";
    return false;
  }
  bytes->assign(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return true;
}

// One chunk of the container set to `body`; false if the container cannot be rebuilt.
bool SetWebpChunk(const char* fourcc, const std::string& body, std::string* webp) {
  const WebPData image = {reinterpret_cast<const uint8_t*>(webp->data()), webp->size()};
  // The 0 makes the mux borrow webp's bytes instead of copying them, so webp must stay unchanged
  // until the mux is deleted.
  WebPMux* mux = WebPMuxCreate(&image, 0);
  if (mux == nullptr) return false;
  const WebPData chunk = {reinterpret_cast<const uint8_t*>(body.data()), body.size()};
  WebPData assembled = {nullptr, 0};
  // Setting replaces any chunk of the same name; if it fails, assembling is skipped. Assembling
  // writes a complete new file into memory of its own, with the extended header that metadata
  // needs even if the input was a plain WebP.
  const bool ok = WebPMuxSetChunk(mux, fourcc, &chunk, 0) == WEBP_MUX_OK &&
                  WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
  WebPMuxDelete(mux);
  // Only now is webp overwritten, so on failure the caller still has the picture as it was.
  if (ok) webp->assign(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
  WebPDataClear(&assembled);
  return ok;
}

bool AddWebpExif(const std::string& exif, std::string* webp) {
  return SetWebpChunk("EXIF", exif, webp);
}

// Takes the same steps as SetWebpChunk with the name ICCP, under the same rules: profile and webp
// are borrowed until the mux is gone, and webp changes only on success.
bool AddWebpProfile(const std::string& profile, std::string* webp) {
  const WebPData image = {reinterpret_cast<const uint8_t*>(webp->data()), webp->size()};
  WebPMux* mux = WebPMuxCreate(&image, 0);
  if (mux == nullptr) return false;
  const WebPData icc = {reinterpret_cast<const uint8_t*>(profile.data()), profile.size()};
  WebPData assembled = {nullptr, 0};
  const bool ok = WebPMuxSetChunk(mux, "ICCP", &icc, 0) == WEBP_MUX_OK &&
                  WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
  WebPMuxDelete(mux);
  if (ok) webp->assign(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
  WebPDataClear(&assembled);
  return ok;
}

}  // namespace kscale
