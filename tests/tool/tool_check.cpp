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
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

// The bytes a filter gives one plane, by its plain reference.
using Expected = std::vector<uint8_t> (*)(const uint8_t* src, PlaneSize from, PlaneSize to);

struct FilterCheck {
  const char* name;  // as --filter spells it
  Expected expected;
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
    {"exact", ExactBytes},
    {"area", ResampledBytes<resample_reference::kArea>},
    {"cubic", ResampledBytes<resample_reference::kCubic>},
    {"lanczos", ResampledBytes<resample_reference::kLanczos>},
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
