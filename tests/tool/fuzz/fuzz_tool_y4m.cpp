// libFuzzer entry: one stream through the tool's Y4M reader as the tool drives it (the
// first bytes read ahead to tell the format, then the header and the frames), the header
// written back read again as the same layout, and small frames scaled as the tool scales
// them, 8-bit or deep, every deep output within its depth.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "decode/decode.h"
#include "scale/plane_scaler.h"
#include "y4m/y4m.h"

namespace {

// Scales one frame to half its size (rounded up) with the area filter and checks that
// every deep sample lies within the stream's depth.
void ScaleFrame(const kscale::Y4mHeader& header, const kscale::PlaneLayout& layout,
                const std::vector<uint8_t>& frame) {
  const kscale::PlaneLayout half = kscale::Y4mLayout(header.chroma, (header.width + 1) / 2,
                                                     (header.height + 1) / 2, header.bits);
  std::vector<uint8_t> out(half.bytes);
  kaldrix_scaler* scaler = nullptr;
  if (kaldrix_scaler_create(&scaler, 1) != KALDRIX_OK) return;
  kaldrix_scaler_set_filter(scaler, KALDRIX_FILTER_AREA);
  const kaldrix_status status = kscale::ScalePlanes(scaler, layout, frame.data(), half, out.data());
  kaldrix_scaler_destroy(scaler);
  if (status != KALDRIX_OK) abort();
  if (header.bits <= 8) return;
  const uint16_t* samples = reinterpret_cast<const uint16_t*>(out.data());
  for (size_t i = 0; i < out.size() / 2; ++i) {
    if (samples[i] >> header.bits != 0) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (in == nullptr) return 0;
  std::string start(kscale::kSniffBytes, '\0');
  start.resize(fread(&start[0], 1, start.size(), in));
  kscale::Y4mReader reader(in, "fuzz", start);
  kscale::Y4mHeader header;
  std::string error;
  if (kscale::StartsAsY4m(start) && reader.ReadHeader(&header, &error)) {
    const std::string line = kscale::FormatY4mHeader(header);
    if (line.empty() || line.back() != '\n') abort();
    kscale::Y4mHeader again;
    if (!kscale::ParseY4mHeader(line.substr(9, line.size() - 10), &again, &error) ||
        again.chroma != header.chroma || again.bits != header.bits || again.width != header.width ||
        again.height != header.height) {
      abort();
    }
    // What the tool holds per frame, within the limit it checks after the header.
    if (static_cast<long long>(header.width) * header.height <= (1 << 20)) {
      const kscale::PlaneLayout layout =
          kscale::Y4mLayout(header.chroma, header.width, header.height, header.bits);
      std::vector<uint8_t> frame(layout.bytes);
      std::string params;
      for (int i = 0; i < 16; ++i) {
        if (reader.ReadFrame(frame.data(), frame.size(), &params, &error) !=
            kscale::Y4mReader::Result::kFrame) {
          break;
        }
        if (i < 2 && static_cast<long long>(header.width) * header.height <= (1 << 14)) {
          ScaleFrame(header, layout, frame);
        }
      }
    }
  }
  fclose(in);
  return 0;
}
