#include "encode/exif_rewrite.h"

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

namespace kscale {

namespace {

// More entries than any camera writes to one IFD; a count past it is taken as corrupt.
constexpr size_t kMaxEntries = 1000;

// Tags of the first IFD and the EXIF IFD that matter here.
enum : uint16_t {
  kImageWidth = 0x0100,
  kImageLength = 0x0101,
  kStripOffsets = 0x0111,
  kOrientation = 0x0112,
  kStripByteCounts = 0x0117,
  kTileOffsets = 0x0144,
  kTileByteCounts = 0x0145,
  kSubIfds = 0x014a,
  kThumbnailOffset = 0x0201,
  kThumbnailLength = 0x0202,
  kExifIfd = 0x8769,
  kGpsIfd = 0x8825,
  kPixelXDimension = 0xa002,
  kPixelYDimension = 0xa003,
  kInteropIfd = 0xa005,
};

enum : uint16_t { kShort = 3, kLong = 4 };

// Bytes of one value of each TIFF type (1 BYTE .. 12 DOUBLE, 13 IFD); 0 for a type not known.
size_t TypeBytes(uint16_t type) {
  static const uint8_t kBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};  // 13: IFD
  return type < sizeof kBytes ? kBytes[type] : 0;
}

struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::string data;  // count values, in the block's byte order
};

struct Reader {
  const uint8_t* p;
  size_t size;
  bool little;
  uint32_t U16(size_t at) const {
    return little ? p[at] | (p[at + 1] << 8) : (p[at] << 8) | p[at + 1];
  }
  uint32_t U32(size_t at) const {
    return little ? U16(at) | (U16(at + 2) << 16) : (U16(at) << 16) | U16(at + 2);
  }
};

const Entry* Find(const std::vector<Entry>& entries, uint16_t tag) {
  for (const Entry& e : entries) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

// The entries of the IFD at `at`; false when it or one of its values lies outside the
// block. Entries of a type not known are left out (their size cannot be told). The values
// copied, over all IFDs, may add up to the block's size at most (*room): in a block
// whose values do not overlap they cannot add up to more, and a hostile one whose
// entries all name its whole length would otherwise take its size a thousand times over.
bool ReadIfd(const Reader& r, size_t at, std::vector<Entry>* entries, size_t* room) {
  if (at > r.size || r.size - at < 2) return false;
  const size_t count = r.U16(at);
  if (count > kMaxEntries || (r.size - at - 2) / 12 < count) return false;
  for (size_t i = 0; i < count; ++i) {
    const size_t e = at + 2 + 12 * i;
    Entry entry{static_cast<uint16_t>(r.U16(e)), static_cast<uint16_t>(r.U16(e + 2)), r.U32(e + 4),
                std::string()};
    const size_t unit = TypeBytes(entry.type);
    // A tag twice in one IFD, which TIFF forbids: the first is the one readers see.
    if (unit == 0 || Find(*entries, entry.tag) != nullptr) continue;
    if (entry.count > r.size / unit) return false;
    const size_t bytes = entry.count * unit;
    if (bytes > *room) return false;
    *room -= bytes;
    size_t from = e + 8;
    if (bytes > 4) {
      from = r.U32(e + 8);
      if (from > r.size || r.size - from < bytes) return false;
    }
    entry.data.assign(reinterpret_cast<const char*>(r.p) + from, bytes);
    entries->push_back(entry);
  }
  return true;
}

struct Writer {
  bool little;
  std::string out;
  void Put(uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = little ? 8 * i : 8 * (bytes - 1 - i);
      out.push_back(static_cast<char>((value >> shift) & 255));
    }
  }
  std::string Encoded(uint32_t value, int bytes) {
    Writer w{little, std::string()};
    w.Put(value, bytes);
    return w.out;
  }
};

// One entry with one SHORT or LONG value, replacing any of the same tag.
void Set(std::vector<Entry>* entries, Writer& w, uint16_t tag, uint16_t type, uint32_t value) {
  entries->erase(std::remove_if(entries->begin(), entries->end(),
                                [tag](const Entry& e) { return e.tag == tag; }),
                 entries->end());
  entries->push_back(Entry{tag, type, 1, w.Encoded(value, type == kShort ? 2 : 4)});
}

void Drop(std::vector<Entry>* entries, uint16_t tag) {
  entries->erase(std::remove_if(entries->begin(), entries->end(),
                                [tag](const Entry& e) { return e.tag == tag; }),
                 entries->end());
}

// Bytes the IFD takes written at an even offset: the count, the entries, the next-IFD
// offset and each value that does not fit an entry, padded to even.
size_t IfdBytes(const std::vector<Entry>& entries) {
  size_t bytes = 2 + 12 * entries.size() + 4;
  for (const Entry& e : entries) {
    if (e.data.size() > 4) bytes += e.data.size() + (e.data.size() & 1);
  }
  return bytes;
}

void WriteIfd(Writer& w, std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  const size_t start = w.out.size();
  size_t data = start + 2 + 12 * entries.size() + 4;
  w.Put(static_cast<uint32_t>(entries.size()), 2);
  for (const Entry& e : entries) {
    w.Put(e.tag, 2);
    w.Put(e.type, 2);
    w.Put(e.count, 4);
    if (e.data.size() <= 4) {
      w.out += e.data;
      w.out.append(4 - e.data.size(), '\0');
    } else {
      w.Put(static_cast<uint32_t>(data), 4);
      data += e.data.size() + (e.data.size() & 1);
    }
  }
  w.Put(0, 4);  // no next IFD: the thumbnail's is gone
  for (const Entry& e : entries) {
    if (e.data.size() <= 4) continue;
    w.out += e.data;
    if (e.data.size() & 1) w.out.push_back('\0');
  }
}

}  // namespace

bool RewriteExif(const std::string& exif, int width, int height, std::string* out,
                 std::string* why) {
  const Reader r{reinterpret_cast<const uint8_t*>(exif.data()), exif.size(),
                 exif.size() >= 2 && exif[0] == 'I' && exif[1] == 'I'};
  if (r.size < 8 || (!r.little && !(exif[0] == 'M' && exif[1] == 'M')) || r.U16(2) != 42) {
    *why = "it has no TIFF header";
    return false;
  }
  std::vector<Entry> ifd0, exifIfd, gps, interop;
  size_t room = r.size;
  if (!ReadIfd(r, r.U32(4), &ifd0, &room)) {
    *why = "its first IFD lies outside it";
    return false;
  }
  // Each pointer is followed once, to an IFD of its own kind: no loop can form.
  auto follow = [&r, &room](const std::vector<Entry>& from, uint16_t tag, std::vector<Entry>* to) {
    const Entry* e = Find(from, tag);
    if (e == nullptr) return true;
    if (e->count != 1 || (e->type != kLong && e->type != 13)) return false;
    const Reader value{reinterpret_cast<const uint8_t*>(e->data.data()), 4, r.little};
    return ReadIfd(r, value.U32(0), to, &room);
  };
  if (!follow(ifd0, kExifIfd, &exifIfd) || !follow(ifd0, kGpsIfd, &gps) ||
      !follow(exifIfd, kInteropIfd, &interop)) {
    *why = "an IFD it points to lies outside it";
    return false;
  }
  Writer w{r.little, std::string()};
  for (uint16_t tag : {kStripOffsets, kStripByteCounts, kTileOffsets, kTileByteCounts, kSubIfds,
                       kThumbnailOffset, kThumbnailLength, kExifIfd, kGpsIfd}) {
    Drop(&ifd0, tag);
  }
  Drop(&exifIfd, kInteropIfd);
  if (Find(ifd0, kOrientation) != nullptr) Set(&ifd0, w, kOrientation, kShort, 1);
  if (Find(ifd0, kImageWidth) != nullptr) Set(&ifd0, w, kImageWidth, kLong, uint32_t(width));
  if (Find(ifd0, kImageLength) != nullptr) Set(&ifd0, w, kImageLength, kLong, uint32_t(height));
  Set(&exifIfd, w, kPixelXDimension, kLong, static_cast<uint32_t>(width));
  Set(&exifIfd, w, kPixelYDimension, kLong, static_cast<uint32_t>(height));
  // Offsets of each IFD once every size is known: the first, the EXIF IFD, its
  // interoperability IFD, the GPS IFD. The pointers take an entry each.
  const size_t ifd0Bytes = IfdBytes(ifd0) + 12 * (1 + (gps.empty() ? 0 : 1));
  const size_t exifAt = 8 + ifd0Bytes;
  const size_t exifBytes = IfdBytes(exifIfd) + (interop.empty() ? 0 : 12);
  const size_t interopAt = exifAt + exifBytes;
  const size_t gpsAt = interopAt + (interop.empty() ? 0 : IfdBytes(interop));
  if (gpsAt + IfdBytes(gps) > UINT32_MAX) {
    *why = "it is too large";
    return false;
  }
  Set(&ifd0, w, kExifIfd, kLong, static_cast<uint32_t>(exifAt));
  if (!gps.empty()) Set(&ifd0, w, kGpsIfd, kLong, static_cast<uint32_t>(gpsAt));
  if (!interop.empty()) Set(&exifIfd, w, kInteropIfd, kLong, static_cast<uint32_t>(interopAt));
  w.out += r.little ? "II" : "MM";
  w.Put(42, 2);
  w.Put(8, 4);
  WriteIfd(w, ifd0);
  WriteIfd(w, exifIfd);
  if (!interop.empty()) WriteIfd(w, interop);
  if (!gps.empty()) WriteIfd(w, gps);
  *out = w.out;
  return true;
}

}  // namespace kscale
