// PNM (binary P5 and P6), read by the tool itself.
#include <string.h>

#include <vector>

#include "decode/decode.h"
#include "decode/raster_bits.h"
#include "picture/output_size.h"

namespace kscale {

namespace {

bool IsPnmSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next whole number of a PNM header, after white space and # comments. White space or
// a comment must follow it; a value past `limit` is refused by name, whatever its length.
bool PnmNumber(const uint8_t* data, size_t size, size_t* pos, const char* what, long long limit,
               long long* value, std::string* error) {
  while (*pos < size && (IsPnmSpace(data[*pos]) || data[*pos] == '#')) {
    // A comment runs up to its line end, which the next turn of the loop then skips as white
    // space.
    if (data[*pos] == '#') {
      while (*pos < size && data[*pos] != '\n' && data[*pos] != '\r') ++*pos;
    } else {
      ++*pos;
    }
  }
  const size_t start = *pos;
  long long n = 0;
  while (*pos < size && data[*pos] >= '0' && data[*pos] <= '9') {
    // Once n is past the limit it stops growing, so a number of any length cannot overflow; the
    // digits are still consumed so that the message can quote them.
    if (n <= limit) n = n * 10 + (data[*pos] - '0');
    ++*pos;
  }
  // Digits that touch the end of the file are refused too. On success *pos is therefore below
  // size, and the caller may read data[*pos].
  if (*pos == start || *pos >= size) {
    *error = std::string("bad PNM: the header is incomplete (no ") + what + ")";
    return false;
  }
  // A # directly after the digits is accepted and left for the next call: "640#note" gives 640.
  if (!IsPnmSpace(data[*pos]) && data[*pos] != '#') {
    *error = std::string("bad PNM: the ") + what + " is not followed by white space";
    return false;
  }
  if (n > limit) {
    const size_t digits = *pos - start;
    std::string text(reinterpret_cast<const char*>(data + start), digits < 20 ? digits : 20);
    if (digits > 20) text += "...";
    *error =
        std::string("bad PNM: the ") + what + " " + text + " is more than " + std::to_string(limit);
    return false;
  }
  *value = n;
  return true;
}

}  // namespace

// Reads the three header numbers in file order, checks that all samples are present, and only then
// begins the picture and fills it row by row. The first byte of the file is not looked at here,
// only the kind in the second.
bool DecodePnm(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras* extras, std::string* error) {
  if (size < 3) return Truncated("PNM", error);
  const char kind = static_cast<char>(data[1]);
  if (kind != '5' && kind != '6') {
    *error = std::string("PNM of kind P") + (kind >= '0' && kind <= '9' ? kind : '?') +
             " is not supported (only binary P5 grey and P6 colour): convert it to PNG first";
    return false;
  }
  size_t pos = 2;
  long long width, height, maxValue;
  if (!PnmNumber(data, size, &pos, "width", kMaxSide, &width, error) ||
      !PnmNumber(data, size, &pos, "height", kMaxSide, &height, error) ||
      !PnmNumber(data, size, &pos, "maximum sample value", 65535, &maxValue, error)) {
    return false;
  }
  // PnmNumber also lets a # follow, but after the last number that will not do: exactly one
  // white-space byte is skipped, because the next byte is already a sample, even if it looks like
  // white space.
  if (!IsPnmSpace(data[pos])) {
    *error = "bad PNM: the maximum sample value is not followed by one white-space byte";
    return false;
  }
  ++pos;  // the one white-space byte before the samples
  // The scaling below divides by this value, so zero must not get through.
  if (maxValue < 1) {
    *error = "bad PNM: the maximum sample value is " + std::to_string(maxValue);
    return false;
  }
  if (!CheckPictureSize("PNM", width, height, options, error)) return false;
  const int channels = kind == '5' ? 1 : 3;
  const size_t sampleBytes = maxValue > 255 ? 2 : 1;
  const bool deep = sampleBytes == 2 && options.keepDeep;
  if (sampleBytes == 2 && !deep) WarnRounded("PNM", 16, options, extras);
  const size_t rowSamples = static_cast<size_t>(width) * channels;
  // Dividing the bytes left, rather than multiplying the rows up, keeps the size check from
  // overflowing. Extra bytes after the last row are ignored.
  if (pos > size || (size - pos) / (rowSamples * sampleBytes) < static_cast<size_t>(height)) {
    return Truncated("PNM", error);
  }
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  BeginPicture(picture, w, h, channels, deep ? 16 : 8);
  // Samples stretched from [0, maxValue] to the picture's range, to the nearest.
  const uint32_t top = deep ? 65535 : 255;
  // Only the buffer of the chosen depth gets a size; the other stays empty.
  std::vector<uint16_t> wide(deep ? rowSamples : 0);
  std::vector<uint8_t> row(deep ? 0 : rowSamples);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = data + pos + rowSamples * sampleBytes * y;
    for (size_t i = 0; i < rowSamples; ++i) {
      // Two-byte samples are stored high byte first.
      uint32_t v = sampleBytes == 2 ? (src[2 * i] << 8) | src[2 * i + 1] : src[i];
      if (v > maxValue) v = static_cast<uint32_t>(maxValue);
      // Half the divisor is added to round: with a maximum of 100, sample 50 gives (12750 + 50) /
      // 100 = 128. The largest product, 65535 * 65535, still fits in 32 bits, which depends on v
      // being clamped first.
      const uint32_t scaled = static_cast<uint32_t>((v * top + maxValue / 2) / maxValue);
      if (deep) {
        wide[i] = static_cast<uint16_t>(scaled);
      } else {
        row[i] = static_cast<uint8_t>(scaled);
      }
    }
    StoreRow(picture, y, deep ? reinterpret_cast<const uint8_t*>(wide.data()) : row.data());
  }
  return true;
}

}  // namespace kscale
