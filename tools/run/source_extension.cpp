/*
 * Reads the first bytes of a file whose base name lacks an extension and appends one that matches
 * the content, testing for Y4M before asking the picture sniffer.
 */
#include "run/source_extension.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "decode/decode.h"
#include "files/native_path.h"

namespace kscale {

std::string WithSourceExtension(const std::string& input) {
  const size_t slash = input.find_last_of(
#ifdef _WIN32
      "/\\:"
#else
      "/"
#endif
  );
  const std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
  const size_t dot = base.rfind('.');
  // A leading dot does not count: ".clip" has its dot at 0 and is sniffed, while "a.b" is returned
  // as it is.
  if (input == "-" || (dot != std::string::npos && dot > 0)) return input;
  uint8_t head[kSniffBytes];
  size_t got = 0;
  if (FILE* f = OpenFile(input, "rb")) {
    got = fread(head, 1, sizeof head, f);
    fclose(f);
  }
  static const char kY4m[] = "YUV4MPEG2 ";
  // The - 1 drops the terminating NUL, so only the ten signature characters are compared.
  if (got >= sizeof kY4m - 1 && memcmp(head, kY4m, sizeof kY4m - 1) == 0) return input + ".y4m";
  const char* format = SniffPictureFormat(head, got);
  if (format == nullptr) return input;
  static const char* const kExtensions[][2] = {
      {"PNG", "png"}, {"JPEG", "jpg"}, {"WebP", "webp"}, {"BMP", "bmp"}, {"TGA", "tga"},
  };
  for (const auto& e : kExtensions) {
    if (strcmp(format, e[0]) == 0) return input + "." + e[1];
  }
  return input + ".png";
}

}  // namespace kscale
