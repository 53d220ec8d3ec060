// The EXIF rewriter on a camera-like block in both byte orders (what it keeps, sets and
// drops), then on many damaged copies of it: cut anywhere, bytes changed anywhere, each
// through the property its fuzz target checks (under the sanitizer preset with ASan).
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "encode/exif_rewrite.h"
#include "exif_property.h"
#include "support/case_count.h"

namespace {

struct Block {
  bool little;
  std::string bytes;
  void Put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      bytes.push_back(char((v >> (little ? 8 * i : 8 * (n - 1 - i))) & 255));
  }
  uint32_t Get(size_t at, int n) const {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const uint32_t b = uint8_t(bytes[at + size_t(i)]);
      v |= little ? b << (8 * i) : b << (8 * (n - 1 - i));
    }
    return v;
  }
};

struct Tag {
  uint16_t tag, type;
  uint32_t count;
  std::string data;  // already in the block's order; inline when 4 bytes or fewer
};

// An IFD at the block's end, its long values after it; `next` is the next IFD's offset.
size_t PutIfd(Block* b, const std::vector<Tag>& tags, uint32_t next) {
  const size_t at = b->bytes.size();
  size_t data = at + 2 + 12 * tags.size() + 4;
  b->Put(uint32_t(tags.size()), 2);
  for (const Tag& t : tags) {
    b->Put(t.tag, 2), b->Put(t.type, 2), b->Put(t.count, 4);
    if (t.data.size() <= 4) {
      b->bytes += t.data + std::string(4 - t.data.size(), '\0');
    } else {
      b->Put(uint32_t(data), 4);
      data += t.data.size();
    }
  }
  b->Put(next, 4);
  for (const Tag& t : tags) {
    if (t.data.size() > 4) b->bytes += t.data;
  }
  return at;
}

std::string Value(bool little, uint32_t v, int n) {
  Block b{little, ""};
  b.Put(v, n);
  return b.bytes;
}

const char kThumbnail[] = "\xff\xd8 the uncropped original \xff\xd9";
const char kLatitude[] = "\0\0\0\x30\0\0\0\x01\0\0\0\x0c\0\0\0\x01\0\0\0\x05\0\0\0\x01";

// IFD0 (make, orientation 6, pointers), the EXIF IFD (a date, the old pixel sizes as
// SHORTs, a pointer to interoperability), GPS (latitude), IFD1 and its thumbnail. Offsets
// are laid out by hand, as a camera does, each IFD after the one before.
std::string CameraBlock(bool little) {
  Block b{little, little ? "II" : "MM"};
  b.Put(42, 2);
  b.Put(8, 4);
  auto v = [little](uint32_t x, int n) { return Value(little, x, n); };
  // Sizes are fixed, so the offsets are known ahead: IFD0 at 8 with 4 entries and a
  // 16-byte make; the EXIF IFD, the interoperability IFD, GPS, IFD1, the thumbnail.
  const uint32_t ifd0 = 8, make = 16, exif = ifd0 + 2 + 4 * 12 + 4 + make;
  const uint32_t date = 20, interop = exif + 2 + 4 * 12 + 4 + date;
  const uint32_t gps = interop + 2 + 12 + 4;
  const uint32_t ifd1 = gps + 2 + 2 * 12 + 4 + 24;
  const uint32_t thumb = ifd1 + 2 + 2 * 12 + 4;
  PutIfd(&b,
         {{0x010f, 2, make, std::string("kaldrix camera\0\0", make)},
          {0x0112, 3, 1, v(6, 2)},
          {0x8769, 4, 1, v(exif, 4)},
          {0x8825, 4, 1, v(gps, 4)}},
         ifd1);
  PutIfd(&b,
         {{0x9003, 2, date, std::string("2026:12:31 23:59:59\0", date)},
          {0xa002, 3, 1, v(4000, 2)},
          {0xa003, 3, 1, v(3000, 2)},
          {0xa005, 4, 1, v(interop, 4)}},
         0);
  PutIfd(&b, {{0x0001, 2, 4, std::string("R98\0", 4)}}, 0);
  PutIfd(&b, {{0x0001, 2, 2, std::string("N\0", 2)}, {0x0002, 5, 3, std::string(kLatitude, 24)}},
         0);
  PutIfd(&b, {{0x0201, 4, 1, v(thumb, 4)}, {0x0202, 4, 1, v(uint32_t(sizeof kThumbnail - 1), 4)}},
         0);
  b.bytes += std::string(kThumbnail, sizeof kThumbnail - 1);
  return b.bytes;
}

// The entries of the IFD at `at`: tag to (type, count, value or offset bytes).
struct Seen {
  uint16_t type;
  uint32_t count;
  std::string data;
};
std::vector<std::pair<uint16_t, Seen>> Entries(const Block& b, size_t at) {
  std::vector<std::pair<uint16_t, Seen>> out;
  static const int kUnit[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  for (size_t i = 0, n = b.Get(at, 2); i < n; ++i) {
    const size_t e = at + 2 + 12 * i;
    const uint16_t type = uint16_t(b.Get(e + 2, 2));
    const uint32_t count = b.Get(e + 4, 4);
    const size_t bytes = size_t(count) * size_t(kUnit[type]);
    const size_t from = bytes <= 4 ? e + 8 : b.Get(e + 8, 4);
    out.push_back({uint16_t(b.Get(e, 2)), {type, count, b.bytes.substr(from, bytes)}});
  }
  return out;
}

const Seen* Get(const std::vector<std::pair<uint16_t, Seen>>& entries, uint16_t tag) {
  for (const auto& e : entries) {
    if (e.first == tag) return &e.second;
  }
  return nullptr;
}

TEST(ExifRewrite, KeepsSetsAndDrops) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "II" : "MM");
    std::string out, why;
    ASSERT_TRUE(kscale::RewriteExif(CameraBlock(little), 640, 480, &out, &why)) << why;
    const Block b{little, out};
    ASSERT_EQ(out.substr(0, 2), little ? "II" : "MM");
    const auto ifd0 = Entries(b, b.Get(4, 4));
    const size_t next = b.Get(4, 4) + 2 + 12 * ifd0.size();
    EXPECT_EQ(b.Get(next, 4), 0u) << "IFD1 is still linked";
    EXPECT_EQ(out.find("uncropped"), std::string::npos) << "the thumbnail's bytes are still there";
    ASSERT_NE(Get(ifd0, 0x0112), nullptr);
    EXPECT_EQ(Get(ifd0, 0x0112)->data, Value(little, 1, 2));
    EXPECT_EQ(Get(ifd0, 0x010f)->data, std::string("kaldrix camera\0\0", 16));
    ASSERT_NE(Get(ifd0, 0x8769), nullptr);
    ASSERT_NE(Get(ifd0, 0x8825), nullptr);
    const auto exif = Entries(b, Block{little, Get(ifd0, 0x8769)->data}.Get(0, 4));
    EXPECT_EQ(Get(exif, 0xa002)->data, Value(little, 640, 4));
    EXPECT_EQ(Get(exif, 0xa003)->data, Value(little, 480, 4));
    EXPECT_EQ(Get(exif, 0x9003)->data, std::string("2026:12:31 23:59:59\0", 20));
    const auto interop = Entries(b, Block{little, Get(exif, 0xa005)->data}.Get(0, 4));
    EXPECT_EQ(Get(interop, 0x0001)->data, std::string("R98\0", 4));
    const auto gps = Entries(b, Block{little, Get(ifd0, 0x8825)->data}.Get(0, 4));
    EXPECT_EQ(Get(gps, 0x0002)->data, std::string(kLatitude, 24));
    EXPECT_EQ(Get(gps, 0x0001)->data, std::string("N\0", 2));
    EXPECT_EQ(CheckExifRewrite(reinterpret_cast<const uint8_t*>(out.data()), out.size()), "");
  }
}

TEST(ExifRewrite, RefusesWhatItCannotRead) {
  const std::string good = CameraBlock(true);
  const std::string cases[] = {
      "",
      "II",
      "II*\0",
      "XX*\0\x08\0\0\0",
      std::string("II*\0\xff\xff\0\0", 8),
      good.substr(0, 20),  // IFD0's entries cut
  };
  for (const std::string& c : cases) {
    std::string out, why;
    EXPECT_FALSE(kscale::RewriteExif(c, 2, 2, &out, &why)) << c.size();
    EXPECT_FALSE(why.empty());
  }
}

// A thousand entries that all name the same long value: refused, not copied a thousand
// times over.
TEST(ExifRewrite, RefusesValuesThatOverlap) {
  Block b{true, "II"};
  b.Put(42, 2);
  b.Put(8, 4);
  const uint32_t entries = 1000, value = 8 + 2 + 12 * entries + 4;
  b.Put(entries, 2);
  for (uint32_t i = 0; i < entries; ++i)
    b.Put(0x9000 + i, 2), b.Put(7, 2), b.Put(4096, 4), b.Put(value, 4);
  b.Put(0, 4);
  b.bytes += std::string(4096, 'x');
  std::string out, why;
  EXPECT_FALSE(kscale::RewriteExif(b.bytes, 2, 2, &out, &why));
  // One such entry is a value like any other.
  Block one{true, "II"};
  one.Put(42, 2), one.Put(8, 4), one.Put(1, 2);
  one.Put(0x9000, 2), one.Put(7, 2), one.Put(4096, 4), one.Put(8 + 2 + 12 + 4, 4), one.Put(0, 4);
  one.bytes += std::string(4096, 'x');
  EXPECT_TRUE(kscale::RewriteExif(one.bytes, 2, 2, &out, &why)) << why;
}

// A tag twice in one IFD (a fuzzer's finding): the first is kept, alone, so that a second
// rewrite gives the same bytes.
TEST(ExifRewrite, KeepsTheFirstOfATagGivenTwice) {
  Block b{true, "II"};
  b.Put(42, 2), b.Put(8, 4), b.Put(3, 2);
  b.Put(0x9000, 2), b.Put(7, 2), b.Put(4, 4), b.bytes += "one!";
  b.Put(0x0112, 2), b.Put(3, 2), b.Put(1, 4), b.Put(6, 2), b.Put(0, 2);
  b.Put(0x9000, 2), b.Put(7, 2), b.Put(4, 4), b.bytes += "two!";
  b.Put(0, 4);
  std::string out, why;
  ASSERT_TRUE(kscale::RewriteExif(b.bytes, 2, 2, &out, &why)) << why;
  EXPECT_NE(out.find("one!"), std::string::npos);
  EXPECT_EQ(out.find("two!"), std::string::npos);
  EXPECT_EQ(CheckExifRewrite(reinterpret_cast<const uint8_t*>(b.bytes.data()), b.bytes.size()), "");
}

TEST(ExifRewrite, DamagedBlocksKeepTheProperty) {
  std::mt19937 rng(8);
  const std::string blocks[] = {CameraBlock(true), CameraBlock(false)};
  for (int i = 0, n = CaseCount(20000); i < n; ++i) {
    std::string b = blocks[i % 2];
    switch (rng() % 3) {
      case 0:
        b.resize(rng() % b.size());
        break;
      case 1:
        for (int k = 0, m = 1 + int(rng() % 4); k < m; ++k) b[rng() % b.size()] = char(rng());
        break;
      default:
        // An offset or count made large, near or past the end.
        b[4 + rng() % (b.size() - 4)] = char(0xff);
        break;
    }
    ASSERT_EQ(CheckExifRewrite(reinterpret_cast<const uint8_t*>(b.data()), b.size()), "")
        << "case " << i;
  }
}

}  // namespace
