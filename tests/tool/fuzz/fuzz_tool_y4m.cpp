// libFuzzer entry: one stream through the tool's Y4M reader as the tool drives it (the
// first bytes read ahead to tell the format, then the header and the frames).
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "decode/decode.h"
#include "y4m/y4m.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (in == nullptr) return 0;
  std::string start(kscale::kSniffBytes, '\0');
  start.resize(fread(&start[0], 1, start.size(), in));
  kscale::Y4mReader reader(in, "fuzz", start);
  kscale::Y4mHeader header;
  std::string error;
  if (kscale::StartsAsY4m(start) && reader.ReadHeader(&header, &error)) {
    // What the tool holds per frame, within the limit it checks after the header.
    if (static_cast<long long>(header.width) * header.height <= (1 << 20)) {
      const kscale::PlaneLayout layout =
          kscale::Y4mLayout(header.chroma, header.width, header.height);
      std::vector<uint8_t> frame(layout.bytes);
      std::string params;
      for (int i = 0; i < 16; ++i) {
        if (reader.ReadFrame(frame.data(), frame.size(), &params, &error) !=
            kscale::Y4mReader::Result::kFrame) {
          break;
        }
      }
      const std::string line = kscale::FormatY4mHeader(header);
      if (line.empty() || line.back() != '\n') abort();
    }
  }
  fclose(in);
  return 0;
}
