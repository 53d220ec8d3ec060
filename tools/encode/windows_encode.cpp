// The Windows build's JPEG and WebP: Debian ships no Windows libjpeg-turbo or libwebp,
// so JPEG goes through stb's writer at the quality asked for (which picks its chroma
// subsampling by the quality: 4:2:0 up to 90, 4:4:4 above), and WebP is refused.
#include "encode/encode.h"

namespace kscale {

bool EncodeJpeg(const Picture& picture, const EncodeOptions& options, std::string* bytes,
                std::string* error) {
  if (picture.channels != 1 && picture.channels != 3) {
    *error = "JPEG holds grey or RGB, not alpha";
    return false;
  }
  if (!EncodeWithStb(picture, PictureFormat::kJpeg, options, bytes)) {
    *error = "cannot encode the picture as JPEG";
    return false;
  }
  return true;
}

bool EncodeWebp(const Picture&, const EncodeOptions&, std::string*, std::string* error) {
  *error = "WebP output is not available in the Windows build: write PNG or JPEG";
  return false;
}

bool AddWebpProfile(const std::string&, std::string*) { return false; }

}  // namespace kscale
