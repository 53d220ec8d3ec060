// Checks kaldrix-scale's outputs against the filter it was asked for, plane by plane:
//   tool_check y4m SOURCE.y4m RESULT.y4m       every frame of a stream
//   tool_check fields SOURCE.y4m RESULT.y4m    every frame, each field (even rows, odd rows)
//                                              of each plane scaled as a plane of its own
//   tool_check picture SOURCE RESULT           every channel of a picture
//   tool_check card WxH RESULT                 the built-in test card
// each with -exact, -area, -cubic or -lanczos (y4m-exact ...) for that --filter, and
// without for the tool's default: area for streams, lanczos for pictures.
// 8-bit planes match the filter's plain integer reference byte for byte. Deeper ones
// (streams of 9 to 16 bits, 16-bit PNGs) are held to the filter's definition evaluated in
// double precision, within 1 of its rounded value, and so are pictures with alpha that is
// not all opaque, which the tool scales premultiplied (unless kept at their size): there each
// colour is held to the real premultiplied value divided by the real alpha, within a bound that
// grows as the alpha falls (below). Its stream parsing is its own, written from the format alone,
// so that a fault in the tool's reader or writer cannot hide behind the same fault here.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "picture/test_card.h"
#include "stb/stb_image.h"
#include "support/reference_model.h"
#include "support/resample_reference.h"

namespace {

struct PlaneSize {
  int width, height;
};

struct Stream {
  int width = 0, height = 0;
  std::string colourSpace = "420jpeg";
  int bits = 8;  // 9 to 16: two bytes a sample, little-endian
  std::vector<PlaneSize> planes;
  size_t frameBytes = 0;
  std::vector<std::vector<uint8_t>> frames;
};

[[noreturn]] void Die(const std::string& message) {
  fprintf(stderr, "tool_check: %s\n", message.c_str());
  exit(1);
}

std::vector<uint8_t> ReadFile(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) Die(std::string("cannot open ") + path);
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);
  return bytes;
}

Stream ParseStream(const char* path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  size_t eol = text.find('\n');
  if (text.compare(0, 10, "YUV4MPEG2 ") != 0 || eol == std::string::npos) {
    Die(std::string(path) + ": no header");
  }
  Stream s;
  size_t pos = 10;
  while (pos < eol) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos || end > eol) end = eol;
    const std::string field = text.substr(pos, end - pos);
    if (field[0] == 'W') s.width = atoi(field.c_str() + 1);
    if (field[0] == 'H') s.height = atoi(field.c_str() + 1);
    if (field[0] == 'C') s.colourSpace = field.substr(1);
    pos = end + 1;
  }
  const int w = s.width, h = s.height;
  std::string c = s.colourSpace;
  // 420p10, 444p16, mono16 ...: the layout, then the sample size.
  const size_t digits = c.find_first_of("0123456789", c.compare(0, 4, "mono") == 0 ? 4 : 3);
  if (digits != std::string::npos && (c.compare(0, 4, "mono") == 0 || c[3] == 'p')) {
    s.bits = atoi(c.c_str() + digits);
    if (s.bits < 9 || s.bits > 16) Die(std::string(path) + ": colour space " + c);
    c = c.substr(0, 3) == "mon" ? "mono" : c.substr(0, 3);
  }
  s.planes.push_back({w, h});
  if (c.compare(0, 3, "420") == 0) {
    s.planes.push_back({(w + 1) / 2, (h + 1) / 2});
    s.planes.push_back({(w + 1) / 2, (h + 1) / 2});
  } else if (c == "422") {
    s.planes.push_back({(w + 1) / 2, h});
    s.planes.push_back({(w + 1) / 2, h});
  } else if (c == "411") {
    s.planes.push_back({(w + 3) / 4, h});
    s.planes.push_back({(w + 3) / 4, h});
  } else if (c == "444" || c == "444alpha") {
    s.planes.insert(s.planes.end(), c == "444" ? 2 : 3, PlaneSize{w, h});
  } else if (c != "mono") {
    Die(std::string(path) + ": colour space " + c);
  }
  for (const PlaneSize& p : s.planes) {
    s.frameBytes += static_cast<size_t>(p.width) * p.height * (s.bits > 8 ? 2 : 1);
  }
  pos = eol + 1;
  while (pos < text.size()) {
    if (text.compare(pos, 5, "FRAME") != 0) Die(std::string(path) + ": no FRAME");
    pos = text.find('\n', pos);
    if (pos == std::string::npos || pos + 1 + s.frameBytes > bytes.size()) {
      Die(std::string(path) + ": truncated frame");
    }
    ++pos;
    s.frames.emplace_back(bytes.begin() + pos, bytes.begin() + pos + s.frameBytes);
    pos += s.frameBytes;
  }
  return s;
}

// The bytes a filter gives one plane, by its plain reference.
using Expected = std::vector<uint8_t> (*)(const uint8_t* src, PlaneSize from, PlaneSize to);

struct FilterCheck {
  const char* name;  // as --filter spells it
  Expected expected;
  resample_reference::Filter real;  // its definition; 0 for exact, which has none deep
};

std::vector<uint8_t> ExactBytes(const uint8_t* src, PlaneSize from, PlaneSize to) {
  return ref::ScalePlane(src, from.width, from.height, to.width, to.height);
}

template <resample_reference::Filter kFilter>
std::vector<uint8_t> ResampledBytes(const uint8_t* src, PlaneSize from, PlaneSize to) {
  std::vector<uint8_t> want(static_cast<size_t>(to.width) * to.height);
  if (!resample_reference::Scale(kFilter, {src, from.width, from.width, from.height, 1},
                                 want.data(), to.width, to.width, to.height)) {
    Die("the reference's bounds do not hold");
  }
  return want;
}

constexpr FilterCheck kFilterChecks[] = {
    {"exact", ExactBytes, resample_reference::Filter(0)},
    {"area", ResampledBytes<resample_reference::kArea>, resample_reference::kArea},
    {"cubic", ResampledBytes<resample_reference::kCubic>, resample_reference::kCubic},
    {"lanczos", ResampledBytes<resample_reference::kLanczos>, resample_reference::kLanczos},
};

const FilterCheck* gFilter = nullptr;

// Compares one plane with the filter's bytes for its source; names the first sample that
// differs.
void CheckPlane(const uint8_t* src, PlaneSize from, const uint8_t* got, PlaneSize to,
                const std::string& what) {
  const std::vector<uint8_t> want = gFilter->expected(src, from, to);
  for (size_t i = 0; i < want.size(); ++i) {
    if (got[i] != want[i]) {
      Die(what + ": sample (" + std::to_string(i % to.width) + ", " + std::to_string(i / to.width) +
          ") is " + std::to_string(got[i]) + ", the " + gFilter->name + " filter gives " +
          std::to_string(want[i]));
    }
  }
}

// Samples of any depth, as plain values.
using Samples = std::vector<uint32_t>;

// The filter's real value at destination (x, y) of a plane of doubles, not clamped.
double RealAt(const std::vector<double>& src, int srcWidth,
              const resample_reference::RealDirection& h,
              const resample_reference::RealDirection& v, int x, int y) {
  double value = 0;
  for (size_t a = 0; a < v.shares[y].size(); ++a) {
    const size_t row = static_cast<size_t>(v.first[y] + static_cast<int>(a)) * srcWidth;
    double line = 0;
    for (size_t b = 0; b < h.shares[x].size(); ++b) {
      line += h.shares[x][b] * src[row + h.first[x] + b];
    }
    value += v.shares[y][a] * line;
  }
  return value;
}

std::vector<double> RealPlane(const std::vector<double>& src, PlaneSize from, PlaneSize to) {
  if (gFilter->real == 0) Die("the exact filter has no form deeper than 8 bits");
  const resample_reference::RealDirection h =
      resample_reference::RealWeights(gFilter->real, from.width, to.width);
  const resample_reference::RealDirection v =
      resample_reference::RealWeights(gFilter->real, from.height, to.height);
  std::vector<double> out(static_cast<size_t>(to.width) * to.height);
  for (int y = 0; y < to.height; ++y) {
    for (int x = 0; x < to.width; ++x)
      out[static_cast<size_t>(y) * to.width + x] = RealAt(src, from.width, h, v, x, y);
  }
  return out;
}

std::string At(size_t i, PlaneSize to) {
  return "sample (" + std::to_string(i % to.width) + ", " + std::to_string(i / to.width) + ")";
}

// Every output within 1 of the real value clamped to [0, top] and rounded: the library's
// promise for its 16-bit path.
void CheckDeepPlane(const Samples& src, PlaneSize from, const Samples& got, PlaneSize to,
                    uint32_t top, const std::string& what) {
  const std::vector<double> real = RealPlane(std::vector<double>(src.begin(), src.end()), from, to);
  for (size_t i = 0; i < real.size(); ++i) {
    const double want = std::round(std::min<double>(top, std::max(0.0, real[i])));
    if (std::fabs(got[i] - want) > 1) {
      Die(what + ": " + At(i, to) + " is " + std::to_string(got[i]) + ", the " + gFilter->name +
          " filter's real value rounds to " + std::to_string(want));
    }
  }
}

// A picture with alpha scaled premultiplied: colour x alpha and alpha each by the filter's
// real value, the alpha clamped to [0, top] and the colour to [0, alpha], then colour =
// premultiplied / alpha. The tool's premultiplied samples are 16-bit and within about 1.7
// of their real values (1 the library's, 0.65 the rounding of the premultiplied source
// under weights whose magnitudes sum to at most 1.3), so a colour may stray by
// top x 3.4 / alpha16 (alpha16 the real alpha in 16-bit units) besides its own rounding: a
// bound of 1 + 3.5 top / alpha16. A pixel whose alpha comes out 0 has colour 0.
void CheckPremultiplied(const std::vector<Samples>& src, PlaneSize from,
                        const std::vector<Samples>& got, PlaneSize to, uint32_t top) {
  const size_t colours = src.size() - 1;
  const Samples& alpha = src[colours];
  std::vector<double> a(alpha.begin(), alpha.end());
  const std::vector<double> realAlpha = RealPlane(a, from, to);
  for (size_t i = 0; i < realAlpha.size(); ++i) {
    const double want = std::round(std::min<double>(top, std::max(0.0, realAlpha[i])));
    if (std::fabs(got[colours][i] - want) > 1) {
      Die("alpha: " + At(i, to) + " is " + std::to_string(got[colours][i]) + ", the " +
          gFilter->name + " filter gives " + std::to_string(want));
    }
  }
  for (size_t c = 0; c < colours; ++c) {
    std::vector<double> premultiplied(a.size());
    for (size_t i = 0; i < a.size(); ++i) premultiplied[i] = double(src[c][i]) * a[i] / top;
    const std::vector<double> real = RealPlane(premultiplied, from, to);
    for (size_t i = 0; i < real.size(); ++i) {
      const std::string where = "channel " + std::to_string(c) + ": " + At(i, to);
      if (got[colours][i] == 0) {
        if (got[c][i] != 0) Die(where + " is " + std::to_string(got[c][i]) + " where alpha is 0");
        continue;
      }
      const double alpha = std::min<double>(top, realAlpha[i]);
      const double alpha16 = alpha * 65535 / top;
      if (alpha16 <= 0) continue;
      const double want = std::min(alpha, std::max(0.0, real[i])) / alpha * top;
      const double bound = 1 + 3.5 * top / alpha16;
      if (std::fabs(got[c][i] - want) > bound) {
        Die(where + " is " + std::to_string(got[c][i]) + ", the " + gFilter->name +
            " filter premultiplied gives " + std::to_string(want) + " (alpha " +
            std::to_string(realAlpha[i]) + ", bound " + std::to_string(bound) + ")");
      }
    }
  }
}

// The rows first, first + 2, ... of a plane.
std::vector<uint8_t> Field(const uint8_t* plane, PlaneSize size, int first) {
  std::vector<uint8_t> rows;
  for (int y = first; y < size.height; y += 2) {
    rows.insert(rows.end(), plane + static_cast<size_t>(y) * size.width,
                plane + static_cast<size_t>(y + 1) * size.width);
  }
  return rows;
}

void CheckFields(const uint8_t* src, PlaneSize from, const uint8_t* got, PlaneSize to,
                 const std::string& what) {
  for (int first = 0; first < 2; ++first) {
    const PlaneSize fromField = {from.width, (from.height + 1 - first) / 2};
    const PlaneSize toField = {to.width, (to.height + 1 - first) / 2};
    CheckPlane(Field(src, from, first).data(), fromField, Field(got, to, first).data(), toField,
               what + (first == 0 ? " top field" : " bottom field"));
  }
}

// A deep plane's little-endian samples as values.
Samples DeepSamples(const uint8_t* plane, PlaneSize size) {
  Samples out(static_cast<size_t>(size.width) * size.height);
  for (size_t i = 0; i < out.size(); ++i) out[i] = plane[2 * i] | plane[2 * i + 1] << 8;
  return out;
}

Samples Rows(const Samples& plane, PlaneSize size, int first, int step) {
  Samples rows;
  for (int y = first; y < size.height; y += step) {
    rows.insert(rows.end(), plane.begin() + static_cast<size_t>(y) * size.width,
                plane.begin() + static_cast<size_t>(y + 1) * size.width);
  }
  return rows;
}

void CheckDeepStreamPlane(const uint8_t* src, PlaneSize from, const uint8_t* got, PlaneSize to,
                          int bits, bool fields, const std::string& what) {
  const Samples in = DeepSamples(src, from), out = DeepSamples(got, to);
  const uint32_t top = (1u << bits) - 1;
  if (!fields) return CheckDeepPlane(in, from, out, to, top, what);
  for (int first = 0; first < 2; ++first) {
    CheckDeepPlane(Rows(in, from, first, 2), {from.width, (from.height + 1 - first) / 2},
                   Rows(out, to, first, 2), {to.width, (to.height + 1 - first) / 2}, top,
                   what + (first == 0 ? " top field" : " bottom field"));
  }
}

int CheckStreams(const char* sourcePath, const char* resultPath, bool fields) {
  const Stream src = ParseStream(sourcePath);
  const Stream dst = ParseStream(resultPath);
  const size_t sampleBytes = src.bits > 8 ? 2 : 1;
  if (src.colourSpace != dst.colourSpace) Die("colour space changed to " + dst.colourSpace);
  if (src.frames.size() != dst.frames.size()) {
    Die(std::to_string(dst.frames.size()) + " frames out of " + std::to_string(src.frames.size()));
  }
  for (size_t f = 0; f < src.frames.size(); ++f) {
    size_t inOffset = 0, outOffset = 0;
    for (size_t p = 0; p < src.planes.size(); ++p) {
      const std::string what = "frame " + std::to_string(f + 1) + " plane " + std::to_string(p);
      if (src.bits > 8) {
        CheckDeepStreamPlane(src.frames[f].data() + inOffset, src.planes[p],
                             dst.frames[f].data() + outOffset, dst.planes[p], src.bits, fields,
                             what);
      } else {
        (fields ? CheckFields : CheckPlane)(src.frames[f].data() + inOffset, src.planes[p],
                                            dst.frames[f].data() + outOffset, dst.planes[p], what);
      }
      inOffset += static_cast<size_t>(src.planes[p].width) * src.planes[p].height * sampleBytes;
      outOffset += static_cast<size_t>(dst.planes[p].width) * dst.planes[p].height * sampleBytes;
    }
  }
  printf("%zu frames of %zu %d-bit planes match the %s filter\n", src.frames.size(),
         src.planes.size(), src.bits, gFilter->name);
  return 0;
}

// A picture's channels as planes of sample values, and the depth's largest value.
struct Channels {
  std::vector<Samples> planes;
  PlaneSize size = {0, 0};
  uint32_t top = 255;
};

// The result as stb reads it: a decoder of its own, not the tool's.
Channels LoadResult(const char* path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  const int size = static_cast<int>(bytes.size());
  Channels out;
  int channels = 0;
  const bool deep = stbi_is_16_bit_from_memory(bytes.data(), size) != 0;
  void* pixels = deep ? static_cast<void*>(stbi_load_16_from_memory(
                            bytes.data(), size, &out.size.width, &out.size.height, &channels, 0))
                      : static_cast<void*>(stbi_load_from_memory(
                            bytes.data(), size, &out.size.width, &out.size.height, &channels, 0));
  if (pixels == nullptr) Die(std::string(path) + ": cannot decode");
  out.top = deep ? 65535 : 255;
  const size_t area = static_cast<size_t>(out.size.width) * out.size.height;
  out.planes.assign(channels, Samples(area));
  for (int c = 0; c < channels; ++c) {
    for (size_t i = 0; i < area; ++i) {
      const size_t at = i * channels + c;
      out.planes[c][i] =
          deep ? static_cast<const uint16_t*>(pixels)[at] : static_cast<const uint8_t*>(pixels)[at];
    }
  }
  stbi_image_free(pixels);
  return out;
}

int CheckPictures(const Channels& src, const char* resultPath) {
  const Channels got = LoadResult(resultPath);
  if (got.planes.size() != src.planes.size()) {
    Die(std::to_string(got.planes.size()) + " channels out of " +
        std::to_string(src.planes.size()));
  }
  if (got.top != src.top) Die("the samples' depth changed");
  const size_t channels = src.planes.size();
  bool opaque = true;
  if (channels == 2 || channels == 4) {
    for (uint32_t alpha : src.planes.back()) opaque = opaque && alpha == src.top;
  }
  const char* how = "straight";
  // The tool scales straight what it keeps at its size: every filter copies it.
  const bool resized = got.size.width != src.size.width || got.size.height != src.size.height;
  if (!opaque && resized && gFilter->real != 0) {
    CheckPremultiplied(src.planes, src.size, got.planes, got.size, src.top);
    how = "premultiplied";
  } else {
    for (size_t c = 0; c < channels; ++c) {
      const std::string what = "channel " + std::to_string(c);
      if (src.top > 255) {
        CheckDeepPlane(src.planes[c], src.size, got.planes[c], got.size, src.top, what);
        continue;
      }
      const std::vector<uint8_t> in(src.planes[c].begin(), src.planes[c].end());
      const std::vector<uint8_t> out(got.planes[c].begin(), got.planes[c].end());
      CheckPlane(in.data(), src.size, out.data(), got.size, what);
    }
  }
  printf("%zu channels of %d bits match the %s filter, %s\n", channels, src.top > 255 ? 16 : 8,
         gFilter->name, how);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Die("usage: tool_check KIND[-FILTER] SOURCE RESULT");
  // KIND is y4m, fields, picture or card; FILTER the tool's --filter, by default the tool's
  // default for the kind: area for streams, lanczos for pictures.
  std::string mode = argv[1];
  const size_t dash = mode.find('-');
  const bool stream = mode.compare(0, dash, "y4m") == 0 || mode.compare(0, dash, "fields") == 0;
  const std::string filter =
      dash == std::string::npos ? (stream ? "area" : "lanczos") : mode.substr(dash + 1);
  for (const FilterCheck& f : kFilterChecks) {
    if (filter == f.name) gFilter = &f;
  }
  if (gFilter == nullptr) Die("unknown filter " + filter);
  if (dash != std::string::npos) mode.resize(dash);
  if (mode == "y4m" || mode == "fields") return CheckStreams(argv[2], argv[3], mode == "fields");
  Channels src;
  if (mode == "picture") {
    // The source as the tool decodes it, its 16-bit samples kept where the result kept
    // them: the model checks the scaling, not the decoder.
    const std::vector<uint8_t> bytes = ReadFile(argv[2]);
    const std::vector<uint8_t> result = ReadFile(argv[3]);
    kscale::DecodeOptions options;
    options.keepDeep =
        stbi_is_16_bit_from_memory(result.data(), static_cast<int>(result.size())) != 0;
    options.warnRounded = false;
    kscale::Picture picture;
    std::string error;
    if (!kscale::LoadPicture(bytes.data(), bytes.size(), options, &picture, nullptr, &error)) {
      Die(std::string(argv[2]) + ": " + error);
    }
    src.size = {picture.width, picture.height};
    src.top = picture.bits > 8 ? 65535 : 255;
    for (int c = 0; c < picture.channels; ++c) {
      const std::vector<uint16_t> plane = kscale::ChannelPlane16(picture, c);
      src.planes.emplace_back(plane.begin(), plane.end());
    }
  } else if (mode == "card") {
    if (sscanf(argv[2], "%dx%d", &src.size.width, &src.size.height) != 2) Die("card size");
    const kscale::Picture card = kscale::MakeTestCard(src.size.width, src.size.height);
    for (int c = 0; c < 3; ++c) {
      const std::vector<uint8_t> plane = kscale::ChannelPlane(card, c);
      src.planes.emplace_back(plane.begin(), plane.end());
    }
  } else {
    Die("unknown mode " + mode);
  }
  return CheckPictures(src, argv[3]);
}
