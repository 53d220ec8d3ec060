#include "decode/jpeg_scans.h"

#include <string.h>

namespace kscale {

namespace {

uint32_t Be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// A Huffman table as the decoder of the JPEG standard (its F.2.2.3) holds it: for each code
// length, the largest code, and where its symbols start.
struct HuffmanTable {
  bool defined = false;
  int32_t maxCode[17] = {};
  int32_t valueOffset[17] = {};
  uint8_t values[256] = {};
};

bool DefineTable(const uint8_t* p, size_t n, HuffmanTable* table, size_t* used) {
  if (n < 16) return false;
  int total = 0;
  for (int i = 0; i < 16; ++i) total += p[i];
  if (total > 256 || n < 16 + static_cast<size_t>(total)) return false;
  memcpy(table->values, p + 16, total);
  int32_t code = 0, k = 0;
  for (int length = 1; length <= 16; ++length) {
    const int count = p[length - 1];
    table->valueOffset[length] = k - code;
    code += count;
    k += count;
    table->maxCode[length] = count > 0 ? code - 1 : -1;
    code <<= 1;
  }
  table->defined = true;
  *used = 16 + total;
  return true;
}

// Bits of the entropy-coded data, with the stuffed zero after each 0xFF (and any fill
// bytes before it) removed, as decoders read it; it stops at a marker.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size, size_t at) : data_(data), size_(size), at_(at) {}
  // The next bit, or -1 at a marker or the end of the file.
  int Bit() {
    if (bits_ == 0) {
      if (at_ >= size_) return -1;
      if (data_[at_] == 0xff) {
        // Fill bytes (more 0xFF) may come first; then a zero makes it a data byte.
        size_t next = at_ + 1;
        while (next < size_ && data_[next] == 0xff) ++next;
        if (next >= size_ || data_[next] != 0) return -1;
        current_ = 0xff;
        at_ = next + 1;
      } else {
        current_ = data_[at_++];
      }
      bits_ = 8;
    }
    --bits_;
    return (current_ >> bits_) & 1;
  }
  bool Skip(int n) {
    for (int i = 0; i < n; ++i) {
      if (Bit() < 0) return false;
    }
    return true;
  }
  // The next symbol of the table, or -1.
  int Symbol(const HuffmanTable& table) {
    int32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
      const int bit = Bit();
      if (bit < 0) return -1;
      code = (code << 1) | bit;
      if (code <= table.maxCode[length])
        return table.values[(table.valueOffset[length] + code) & 255];
    }
    return -1;
  }
  // Drops the rest of the byte (before a restart marker or at the end of a scan).
  void Align() { bits_ = 0; }
  size_t at() const { return at_; }
  void set_at(size_t at) { at_ = at; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_;
  int bits_ = 0;
  uint8_t current_ = 0;
};

struct Component {
  int id = 0;
  int h = 1;
  int v = 1;
  bool scanned = false;
};

struct Frame {
  bool sequential = false;
  long long width = 0;
  long long height = 0;
  int count = 0;
  Component components[4];
  int hMax = 1;
  int vMax = 1;
};

bool ReadFrame(const uint8_t* body, size_t n, int marker, Frame* frame) {
  if (n < 6) return false;
  frame->sequential = marker == 0xc0 || marker == 0xc1;
  frame->height = Be16(body + 1);
  frame->width = Be16(body + 3);
  frame->count = body[5];
  if (frame->count < 1 || frame->count > 4 || n < 6 + 3 * static_cast<size_t>(frame->count)) {
    return false;
  }
  for (int c = 0; c < frame->count; ++c) {
    Component& comp = frame->components[c];
    comp.id = body[6 + 3 * c];
    comp.h = body[7 + 3 * c] >> 4;
    comp.v = body[7 + 3 * c] & 15;
    if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4) return false;
    if (comp.h > frame->hMax) frame->hMax = comp.h;
    if (comp.v > frame->vMax) frame->vMax = comp.v;
  }
  return frame->width > 0 && frame->height > 0;
}

struct ScanPart {
  Component* component;
  const HuffmanTable* dc;
  const HuffmanTable* ac;
  int blocks;  // blocks of it in one MCU
};

bool Block(BitReader* bits, const ScanPart& part) {
  const int dc = bits->Symbol(*part.dc);
  if (dc < 0 || dc > 16 || !bits->Skip(dc)) return false;
  for (int k = 1; k < 64;) {
    const int rs = bits->Symbol(*part.ac);
    if (rs < 0) return false;
    const int run = rs >> 4, size = rs & 15;
    if (size == 0) {
      if (run != 15) break;  // the end of the block
      k += 16;
      continue;
    }
    // A run past the block's end just ends it, as decoders read it.
    k += run + 1;
    if (!bits->Skip(size)) return false;
  }
  return true;
}

// Walks one scan from `at`, the first byte after its header; *at becomes the marker that
// ends it. False when the data ends before the last MCU.
bool WalkScan(const uint8_t* data, size_t size, size_t* at, const Frame& frame, ScanPart* parts,
              int partCount, int restartInterval) {
  long long mcus;
  if (partCount == 1) {  // one component alone: its own blocks, without MCU padding
    const Component& c = *parts[0].component;
    const long long across = (frame.width * c.h + 8LL * frame.hMax - 1) / (8LL * frame.hMax);
    const long long down = (frame.height * c.v + 8LL * frame.vMax - 1) / (8LL * frame.vMax);
    mcus = across * down;
    parts[0].blocks = 1;
  } else {
    mcus = ((frame.width + 8LL * frame.hMax - 1) / (8LL * frame.hMax)) *
           ((frame.height + 8LL * frame.vMax - 1) / (8LL * frame.vMax));
    for (int p = 0; p < partCount; ++p)
      parts[p].blocks = parts[p].component->h * parts[p].component->v;
  }
  BitReader bits(data, size, *at);
  for (long long m = 0; m < mcus; ++m) {
    if (restartInterval > 0 && m > 0 && m % restartInterval == 0) {
      bits.Align();
      const size_t r = bits.at();
      if (r + 1 >= size || data[r] != 0xff || data[r + 1] < 0xd0 || data[r + 1] > 0xd7) {
        return false;
      }
      bits.set_at(r + 2);
    }
    for (int p = 0; p < partCount; ++p) {
      for (int b = 0; b < parts[p].blocks; ++b) {
        if (!Block(&bits, parts[p])) return false;
      }
    }
  }
  // On to the marker that ends the scan (the rest of the last byte is padding).
  size_t next = bits.at();
  while (next + 1 < size && !(data[next] == 0xff && data[next + 1] != 0 &&
                              (data[next + 1] < 0xd0 || data[next + 1] > 0xd7))) {
    ++next;
  }
  *at = next;
  return true;
}

}  // namespace

bool CheckJpegScans(const uint8_t* data, size_t size, std::string* error) {
  HuffmanTable tables[2][4];  // [0] DC, [1] AC
  Frame frame;
  bool haveFrame = false;
  int restartInterval = 0;
  auto fail = [error](const char* why) {
    *error = std::string("bad JPEG: ") + why;
    return false;
  };
  for (size_t at = 2; at + 4 <= size;) {
    if (data[at] != 0xff) {  // stray bytes between segments, which decoders skip
      ++at;
      continue;
    }
    const int marker = data[at + 1];
    if (marker == 0xff) {
      ++at;
      continue;
    }
    if (marker == 0xd9) break;
    if (marker == 0x00) {  // a stuffed byte outside a scan: garbage, as above
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // markers without a length
      at += 2;
      continue;
    }
    const size_t length = Be16(data + at + 2);
    if (length < 2) {  // as decoders do: an empty segment
      at += 4;
      continue;
    }
    if (length > size - at - 2) return fail("a segment runs past the end");
    const uint8_t* body = data + at + 4;
    const size_t n = length - 2;
    at += 2 + length;
    if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
      if (!ReadFrame(body, n, marker, &frame)) return fail("a bad frame header");
      if (!frame.sequential) return true;  // progressive and lossless are not walked
      haveFrame = true;
    } else if (marker == 0xc4) {
      for (size_t used = 0, p = 0; p < n; p += 1 + used) {
        const int cls = body[p] >> 4, id = body[p] & 15;
        if (cls > 1 || id > 3 || !DefineTable(body + p + 1, n - p - 1, &tables[cls][id], &used)) {
          return fail("a bad Huffman table");
        }
      }
    } else if (marker == 0xdd && n >= 2) {
      restartInterval = static_cast<int>(Be16(body));
    } else if (marker == 0xda) {
      if (!haveFrame || n < 1) return fail("a scan before the frame header");
      const int count = body[0];
      if (count < 1 || count > frame.count || n < 1 + 2 * static_cast<size_t>(count) + 3) {
        return fail("a bad scan header");
      }
      ScanPart parts[4];
      for (int s = 0; s < count; ++s) {
        Component* component = nullptr;
        for (int c = 0; c < frame.count; ++c) {
          if (frame.components[c].id == body[1 + 2 * s]) component = &frame.components[c];
        }
        const int dc = body[2 + 2 * s] >> 4, ac = body[2 + 2 * s] & 15;
        if (component == nullptr || dc > 3 || ac > 3) return fail("a bad scan header");
        // Motion-JPEG frames leave out the tables, which decoders then take from the
        // standard: such a file is not walked.
        if (!tables[0][dc].defined || !tables[1][ac].defined) return true;
        parts[s] = {component, &tables[0][dc], &tables[1][ac], 1};
      }
      if (!WalkScan(data, size, &at, frame, parts, count, restartInterval)) {
        return fail("the file is truncated: a scan ends before its last block");
      }
      for (int s = 0; s < count; ++s) parts[s].component->scanned = true;
    }
  }
  if (!haveFrame) return fail("no frame header");
  for (int c = 0; c < frame.count; ++c) {
    if (!frame.components[c].scanned) return fail("the file is truncated: a component has no scan");
  }
  return true;
}

}  // namespace kscale
