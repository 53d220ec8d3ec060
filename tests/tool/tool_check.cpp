// Checks kaldrix-scale's outputs against the filter it was asked for, plane by plane:
//   tool_check y4m SOURCE.y4m RESULT.y4m       every frame of a stream
//   tool_check fields SOURCE.y4m RESULT.y4m    every frame, each field (even rows, odd rows)
//                                              of each plane scaled as a plane of its own
//   tool_check picture SOURCE RESULT           every channel of a picture
//   tool_check card WxH RESULT                 the built-in test card
// each with -exact, -area, -cubic or -lanczos (y4m-exact ...) for that --filter, and
// without for the tool's default: area for streams, lanczos for pictures.
// Its stream parsing is its own, written from the format alone, so that a fault in the
// tool's reader or writer cannot hide behind the same fault here.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "picture/test_card.h"
#include "stb/stb_image.h"
#include "support/area_reference.h"
#include "support/reference_model.h"

namespace {

struct PlaneSize {
  int width, height;
};

struct Stream {
  int width = 0, height = 0;
  std::string colourSpace = "420jpeg";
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
  const std::string& c = s.colourSpace;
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
  for (const PlaneSize& p : s.planes) s.frameBytes += static_cast<size_t>(p.width) * p.height;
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

// The bytes a filter gives one plane: its plain reference, or the rounded value of its
// definition, which the library's integer method keeps within `tolerance` of.
using Expected = std::vector<uint8_t> (*)(const uint8_t* src, PlaneSize from, PlaneSize to);

struct FilterCheck {
  const char* name;  // as --filter spells it
  Expected expected;
  int tolerance;
};

std::vector<uint8_t> ExactBytes(const uint8_t* src, PlaneSize from, PlaneSize to) {
  return ref::ScalePlane(src, from.width, from.height, to.width, to.height);
}

std::vector<uint8_t> AreaBytes(const uint8_t* src, PlaneSize from, PlaneSize to) {
  std::vector<uint8_t> want(static_cast<size_t>(to.width) * to.height);
  area_reference::Scale({src, from.width, from.width, from.height, 1}, want.data(), to.width,
                        to.width, to.height);
  return want;
}

double Keys(double x) {
  const double a = -0.5, t = fabs(x);
  if (t < 1) return ((a + 2) * t - (a + 3)) * t * t + 1;
  if (t < 2) return ((a * t - 5 * a) * t + 8 * a) * t - 4 * a;
  return 0;
}

double Lanczos(double x) {
  const double t = fabs(x);
  if (t < 1e-12) return 1;
  if (t >= 3) return 0;
  const double pi = 3.14159265358979323846;
  return 3 * sin(pi * t) * sin(pi * t / 3) / (pi * pi * t * t);
}

// One direction by the definition: the kernel stretched by the reduction, centres aligned,
// the weights of the taps inside the plane renormalised to sum to 1.
std::vector<std::vector<double>> Weights(double (*kernel)(double), double support, int src, int dst,
                                         std::vector<int>* first) {
  const double scale = src > dst ? static_cast<double>(src) / dst : 1.0;
  std::vector<std::vector<double>> weights(dst);
  first->assign(dst, 0);
  for (int j = 0; j < dst; ++j) {
    const double centre = (j + 0.5) * src / dst;
    const int lo = std::max(0, static_cast<int>(floor(centre - support * scale)));
    const int hi = std::min(src, static_cast<int>(ceil(centre + support * scale)) + 1);
    double sum = 0;
    for (int i = lo; i < hi; ++i) {
      const double w = kernel((i + 0.5 - centre) / scale);
      weights[j].push_back(w);
      sum += w;
    }
    for (double& w : weights[j]) w /= sum;
    (*first)[j] = lo;
  }
  return weights;
}

std::vector<uint8_t> Defined(double (*kernel)(double), double support, const uint8_t* src,
                             PlaneSize from, PlaneSize to) {
  std::vector<int> firstX, firstY;
  const auto wx = Weights(kernel, support, from.width, to.width, &firstX);
  const auto wy = Weights(kernel, support, from.height, to.height, &firstY);
  std::vector<double> columns(static_cast<size_t>(from.height) * to.width);
  for (int y = 0; y < from.height; ++y) {
    for (int x = 0; x < to.width; ++x) {
      double v = 0;
      for (size_t k = 0; k < wx[x].size(); ++k) {
        v += wx[x][k] * src[static_cast<size_t>(y) * from.width + firstX[x] + k];
      }
      columns[static_cast<size_t>(y) * to.width + x] = v;
    }
  }
  std::vector<uint8_t> out(static_cast<size_t>(to.width) * to.height);
  for (int y = 0; y < to.height; ++y) {
    for (int x = 0; x < to.width; ++x) {
      double v = 0;
      for (size_t k = 0; k < wy[y].size(); ++k) {
        v += wy[y][k] * columns[(firstY[y] + k) * to.width + x];
      }
      out[static_cast<size_t>(y) * to.width + x] =
          static_cast<uint8_t>(std::min(255.0, std::max(0.0, floor(v + 0.5))));
    }
  }
  return out;
}

std::vector<uint8_t> CubicBytes(const uint8_t* src, PlaneSize from, PlaneSize to) {
  return Defined(Keys, 2, src, from, to);
}

std::vector<uint8_t> LanczosBytes(const uint8_t* src, PlaneSize from, PlaneSize to) {
  return Defined(Lanczos, 3, src, from, to);
}

constexpr FilterCheck kFilterChecks[] = {
    {"exact", ExactBytes, 0},
    {"area", AreaBytes, 0},
    {"cubic", CubicBytes, 1},
    {"lanczos", LanczosBytes, 1},
};

const FilterCheck* gFilter = nullptr;

// Compares one plane with the filter's bytes for its source; names the first sample that
// differs by more than the filter's tolerance.
void CheckPlane(const uint8_t* src, PlaneSize from, const uint8_t* got, PlaneSize to,
                const std::string& what) {
  const std::vector<uint8_t> want = gFilter->expected(src, from, to);
  for (size_t i = 0; i < want.size(); ++i) {
    if (abs(got[i] - want[i]) > gFilter->tolerance) {
      Die(what + ": sample (" + std::to_string(i % to.width) + ", " + std::to_string(i / to.width) +
          ") is " + std::to_string(got[i]) + ", the " + gFilter->name + " filter gives " +
          std::to_string(want[i]));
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

int CheckStreams(const char* sourcePath, const char* resultPath, bool fields) {
  const Stream src = ParseStream(sourcePath);
  const Stream dst = ParseStream(resultPath);
  if (src.colourSpace != dst.colourSpace) Die("colour space changed to " + dst.colourSpace);
  if (src.frames.size() != dst.frames.size()) {
    Die(std::to_string(dst.frames.size()) + " frames out of " + std::to_string(src.frames.size()));
  }
  for (size_t f = 0; f < src.frames.size(); ++f) {
    size_t inOffset = 0, outOffset = 0;
    for (size_t p = 0; p < src.planes.size(); ++p) {
      (fields ? CheckFields : CheckPlane)(
          src.frames[f].data() + inOffset, src.planes[p], dst.frames[f].data() + outOffset,
          dst.planes[p], "frame " + std::to_string(f + 1) + " plane " + std::to_string(p));
      inOffset += static_cast<size_t>(src.planes[p].width) * src.planes[p].height;
      outOffset += static_cast<size_t>(dst.planes[p].width) * dst.planes[p].height;
    }
  }
  printf("%zu frames of %zu planes match the %s filter\n", src.frames.size(), src.planes.size(),
         gFilter->name);
  return 0;
}

// Interleaved samples of one channel as a plane.
std::vector<uint8_t> Channel(const uint8_t* pixels, int w, int h, int channels, int c) {
  std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = pixels[i * channels + c];
  return plane;
}

int CheckPictures(const std::vector<std::vector<uint8_t>>& srcPlanes, PlaneSize from,
                  const char* resultPath) {
  int w, h, channels;
  uint8_t* got = stbi_load(resultPath, &w, &h, &channels, 0);
  if (!got) Die(std::string(resultPath) + ": cannot decode");
  if (static_cast<size_t>(channels) != srcPlanes.size()) {
    Die(std::to_string(channels) + " channels out of " + std::to_string(srcPlanes.size()));
  }
  for (int c = 0; c < channels; ++c) {
    CheckPlane(srcPlanes[c].data(), from, Channel(got, w, h, channels, c).data(), {w, h},
               "channel " + std::to_string(c));
  }
  stbi_image_free(got);
  printf("%d channels match the %s filter\n", channels, gFilter->name);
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
  std::vector<std::vector<uint8_t>> planes;
  PlaneSize from;
  if (mode == "picture") {
    // The source as the tool decodes it: the model checks the scaling, not the decoder.
    FILE* in = fopen(argv[2], "rb");
    if (in == nullptr) Die(std::string(argv[2]) + ": cannot open");
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(in);
    kscale::Picture src;
    std::string error;
    if (!kscale::LoadPicture(bytes.data(), bytes.size(), kscale::DecodeOptions(), &src, nullptr,
                             &error)) {
      Die(std::string(argv[2]) + ": " + error);
    }
    from = {src.width, src.height};
    for (int c = 0; c < src.channels; ++c) planes.push_back(kscale::ChannelPlane(src, c));
  } else if (mode == "card") {
    if (sscanf(argv[2], "%dx%d", &from.width, &from.height) != 2) Die("card size");
    const kscale::Picture card = kscale::MakeTestCard(from.width, from.height);
    for (int c = 0; c < 3; ++c) planes.push_back(kscale::ChannelPlane(card, c));
  } else {
    Die("unknown mode " + mode);
  }
  return CheckPictures(planes, from, argv[3]);
}
