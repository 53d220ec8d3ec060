// What the tool's own readers of BMP, TGA and PNM share. Their layouts are simple enough
// that every length can be checked against the file before anything is allocated or read,
// which is the point (a generic decoder fills what a short file lacks with zeros).
#pragma once

#include <stdint.h>

#include <string>

namespace kscale {

inline uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline bool Truncated(const char* format, std::string* error) {
  *error = std::string("bad ") + format + ": the file is truncated";
  return false;
}

// An n-bit sample widened to 8 bits by repeating its bits, as other decoders do (31 in
// five bits is 255, 16 is 132).
inline uint8_t Widen(uint32_t value, int bits) {
  uint64_t out = 0;
  int filled = 0;
  while (filled < 8) {
    out = (out << bits) | value;
    filled += bits;
  }
  return static_cast<uint8_t>(out >> (filled - 8));
}

}  // namespace kscale
