#include "frames_harness.h"

#include <stdint.h>
#include <string.h>

#include <sstream>
#include <vector>

#include "byte_reader.h"
#include "kaldrix.h"
#include "support/filter_value.h"
#include "support/guarded_buffer.h"
#include "support/reference_model.h"
#include "support/resample_reference.h"

namespace {

// Two arenas, one for each side of most calls; small, so the fuzzer stays fast.
const size_t kArenaBytes = 1 << 16;
const int kArenas = 2;

struct Side {
  int arena;
  size_t low;  // the plane's lowest byte, from the arena's start
  ptrdiff_t stride;
  int32_t width, height, channels;
  bool real;  // lies within its arena; otherwise refused before any byte is touched
};

// Values the fields take now and then besides small ones: every limit the rules name.
int32_t Dimension(ByteReader& in, int32_t small) {
  const uint8_t b = in.Byte();
  if (b < 240) return 1 + b % small;
  const int32_t hostile[] = {0,          -1,      INT32_MIN, 1 << 28, (1 << 28) - 1, INT32_MAX,
                             -(1 << 28), 1 << 16, 1 << 15,   0,       1 << 30,       2,
                             3,          17,      0,         -5};
  return hostile[b - 240];
}

// Places one side; arenas[a] is used from `next[a]` on when the plane stands apart.
Side Decode(ByteReader& in, int32_t width, int32_t height, int32_t channels, bool apart, int arena,
            size_t* next) {
  Side s = {arena, 0, 0, width, height, channels, false};
  const int64_t rowBytes = int64_t{width} * channels;
  const uint8_t mode = in.Byte();
  int64_t step = rowBytes + (mode >> 5) % 24;
  switch (mode & 15) {
    case 5:
      step = rowBytes - 1 - (mode >> 5) % 3;  // too short
      if (step < 0) step = 0;
      break;
    case 6:
      // No stride at all, or one so long that a second row is past the address space.
      step = (mode & 16) ? 0 : int64_t{PTRDIFF_MAX};
      break;
    default:
      break;
  }
  const bool up = (mode & 1) != 0;
  s.stride = static_cast<ptrdiff_t>(up ? -step : step);
  if (width < 1 || height < 1 || channels < 1 || channels > 4) return s;
  if (step < rowBytes || (height > 1 && step == int64_t{PTRDIFF_MAX})) return s;  // refused
  const uint64_t span = uint64_t(height - 1) * uint64_t(step) + uint64_t(rowBytes);
  if (step > int64_t{kArenaBytes} || span > kArenaBytes) {
    // More than an arena holds: described with a stride one byte short of a row, which
    // is refused before any byte is touched.
    s.stride = static_cast<ptrdiff_t>(up ? -(rowBytes - 1) : rowBytes - 1);
    return s;
  }
  if (apart) {
    if (*next + span > kArenaBytes) *next = 0;
    s.low = *next;
    *next += span;
  } else {
    // Mostly near the arena's start, where planes of one call meet.
    const size_t room = kArenaBytes - span + 1;
    const size_t at = in.Byte() | size_t{in.Byte()} << 8;
    s.low = at % ((at & 1) && room > 2048 ? 2048 : room);
  }
  s.real = true;
  return s;
}

uint8_t* First(GuardedBuffer* arenas[], const Side& s) {
  uint8_t* low = arenas[s.arena]->data() + s.low;
  if (!s.real || s.stride >= 0) return low;
  return low + size_t(s.height - 1) * size_t(-s.stride);
}

// The bytes of the side's rows, as offsets into its arena.
template <typename Fn>
void EachByte(const Side& s, Fn fn) {
  const size_t step = static_cast<size_t>(s.stride < 0 ? -s.stride : s.stride);
  const size_t rowBytes = size_t(s.width) * size_t(s.channels);
  for (int32_t r = 0; r < s.height; ++r) {
    for (size_t x = 0; x < rowBytes; ++x) fn(s.low + size_t(r) * step + x);
  }
}

// The status the rules give, worked out from the sides alone.
kaldrix_status Expected(int32_t count, const std::vector<Side>& src, const std::vector<Side>& dst,
                        bool channelsDiffer, kaldrix_filter filter) {
  if (count < 1 || count > 4) return KALDRIX_ERROR_PLANES;
  kaldrix_status worst = KALDRIX_OK;
  auto lower = [&worst](kaldrix_status s) {
    if (s != KALDRIX_OK && (worst == KALDRIX_OK || s < worst)) worst = s;
  };
  for (int32_t p = 0; p < count; ++p) {
    const Side* sides[2] = {&src[size_t(p)], &dst[size_t(p)]};
    if (src[size_t(p)].channels < 1 || src[size_t(p)].channels > 4 || channelsDiffer) {
      lower(KALDRIX_ERROR_PLANES);
    }
    bool sized = true;
    for (const Side* s : sides) {
      if (s->width < 1 || s->height < 1 || s->width >= (1 << 28) || s->height >= (1 << 28))
        sized = false;
    }
    // A destination row whose routine would pass 4 GiB (from 154,079,544 columns).
    if (sides[1]->width >= 155473931) sized = false;
    if (sides[0]->width > 0 && sides[0]->height > 0 &&
        int64_t{sides[0]->height - 1} * sides[0]->width >= (int64_t{1} << 30)) {
      sized = false;
    }
    // Cubic and Lanczos reduce by at most 256:1 each way.
    if ((filter == KALDRIX_FILTER_CUBIC || filter == KALDRIX_FILTER_LANCZOS) &&
        (int64_t{sides[0]->width} > 256 * int64_t{sides[1]->width} ||
         int64_t{sides[0]->height} > 256 * int64_t{sides[1]->height})) {
      sized = false;
    }
    if (!sized) {
      lower(KALDRIX_ERROR_SIZE);
      continue;
    }
    for (const Side* s : sides) {
      if (!s->real) lower(KALDRIX_ERROR_STRIDE);
    }
  }
  if (worst != KALDRIX_OK) return worst;
  std::vector<uint32_t> owners[kArenas];
  for (auto& o : owners) o.assign(kArenaBytes, 0);
  for (int32_t p = 0; p < count; ++p) {
    const Side& s = src[size_t(p)];
    const Side& d = dst[size_t(p)];
    EachByte(s, [&](size_t i) { owners[s.arena][i] |= 1u << p; });
    EachByte(d, [&](size_t i) { owners[d.arena][i] |= 1u << (4 + p); });
  }
  for (const auto& o : owners) {
    for (uint32_t bits : o) {
      const uint32_t outputs = bits >> 4;
      if (outputs && ((bits & 0xF) || (outputs & (outputs - 1)))) return KALDRIX_ERROR_OVERLAP;
    }
  }
  return KALDRIX_OK;
}

// The layout byte's high bits choose the scaler's filter for this call and later ones:
// mostly left as it is, now and then one of the four, now and then a value that is none
// and must change nothing.
std::string ChooseFilter(kaldrix_scaler* scaler, uint8_t layout, kaldrix_filter* filter) {
  const uint8_t bits = layout >> 4;
  if (bits < 10) return "";
  if (bits >= 14) {
    const kaldrix_status status =
        SetFilterValue(kaldrix_scaler_set_filter, scaler, bits == 14 ? 4 : -1);
    return status == KALDRIX_ERROR_FILTER ? "" : "an unknown filter gave " + std::to_string(status);
  }
  *filter = static_cast<kaldrix_filter>(bits & 3);
  const kaldrix_status status = kaldrix_scaler_set_filter(scaler, *filter);
  return status == KALDRIX_OK ? "" : "setting a filter gave " + std::to_string(status);
}

std::string CheckCall(kaldrix_scaler* scaler, GuardedBuffer* arenas[], ByteReader& in,
                      kaldrix_filter* filter) {
  const uint8_t countByte = in.Byte();
  const int32_t count = countByte < 230 ? 1 + countByte % 4 : int32_t(countByte % 7) - 1;
  const uint8_t layout = in.Byte();
  const bool apart = (layout & 1) != 0;  // sources in one arena, destinations in the other
  const std::string filterFault = ChooseFilter(scaler, layout, filter);
  if (!filterFault.empty()) return filterFault;
  size_t next[kArenas] = {0, 0};
  std::vector<Side> src, dst;
  bool channelsDiffer = false;
  for (int32_t p = 0; p < (count > 0 && count <= 4 ? count : 1); ++p) {
    const uint8_t c = in.Byte();
    const int32_t channels = c < 250 ? 1 + c % 4 : int32_t(c % 3) * 5;  // 0 or 5 now and then
    const int32_t sw = Dimension(in, 160), sh = Dimension(in, 24);
    const int32_t dw = Dimension(in, 160), dh = Dimension(in, 24);
    const int srcArena = apart ? 0 : (layout >> 2) & 1;
    const int dstArena = apart ? 1 : (layout >> 3) & 1;
    src.push_back(Decode(in, sw, sh, channels, apart, srcArena, &next[srcArena]));
    dst.push_back(Decode(in, dw, dh, channels, apart, dstArena, &next[dstArena]));
    if ((in.Byte() & 63) == 0 && p == 0) {
      channelsDiffer = true;
      dst.back().channels = channels == 1 ? 2 : 1;
    }
  }
  std::vector<kaldrix_src_plane> srcPlanes;
  std::vector<kaldrix_dst_plane> dstPlanes;
  for (size_t p = 0; p < src.size(); ++p) {
    const Side& s = src[p];
    const Side& d = dst[p];
    srcPlanes.push_back({First(arenas, s), s.stride, s.width, s.height, s.channels});
    dstPlanes.push_back({First(arenas, d), d.stride, d.width, d.height, d.channels});
  }
  std::vector<uint8_t> before[kArenas];
  for (int a = 0; a < kArenas; ++a)
    before[a].assign(arenas[a]->data(), arenas[a]->data() + kArenaBytes);

  const kaldrix_status want = Expected(count, src, dst, channelsDiffer, *filter);
  const kaldrix_status got = kaldrix_scale(scaler, srcPlanes.data(), dstPlanes.data(), count);
  std::ostringstream fault;
  if (got != want && !(got == KALDRIX_ERROR_MEMORY && want == KALDRIX_OK)) {
    fault << "status " << got << ", the rules give " << want;
    return fault.str();
  }
  if (got != KALDRIX_OK) {
    for (int a = 0; a < kArenas; ++a) {
      if (memcmp(before[a].data(), arenas[a]->data(), kArenaBytes) != 0) {
        return "a refused call wrote arena " + std::to_string(a);
      }
    }
    return "";
  }
  // Every destination byte against the reference, from the sources as they were; every
  // other byte as it was.
  std::vector<uint8_t> after[kArenas];
  for (int a = 0; a < kArenas; ++a) after[a] = before[a];
  for (size_t p = 0; p < src.size(); ++p) {
    const Side& s = src[p];
    const Side& d = dst[p];
    const size_t sStep = size_t(s.stride < 0 ? -s.stride : s.stride);
    const size_t dStep = size_t(d.stride < 0 ? -d.stride : d.stride);
    if (*filter != KALDRIX_FILTER_EXACT) {
      // The resampling engine's reference takes the strided, interleaved plane as it is.
      const uint8_t* first =
          before[s.arena].data() + s.low + (s.stride < 0 ? size_t(s.height - 1) * sStep : 0);
      const size_t row = size_t(d.width) * size_t(d.channels);
      std::vector<uint8_t> out(row * size_t(d.height));
      resample_reference::Scale(static_cast<resample_reference::Filter>(*filter),
                                {first, s.stride, s.width, s.height, s.channels}, out.data(),
                                ptrdiff_t(row), d.width, d.height);
      for (int32_t r = 0; r < d.height; ++r) {
        const int32_t at = d.stride < 0 ? d.height - 1 - r : r;
        memcpy(&after[d.arena][d.low + size_t(at) * dStep], &out[size_t(r) * row], row);
      }
      continue;
    }
    for (int32_t c = 0; c < s.channels; ++c) {
      std::vector<uint8_t> packed(size_t(s.width) * size_t(s.height));
      for (int32_t r = 0; r < s.height; ++r) {
        // Row r of an upward plane is the r-th from its highest.
        const int32_t at = s.stride < 0 ? s.height - 1 - r : r;
        for (int32_t x = 0; x < s.width; ++x) {
          packed[size_t(r) * size_t(s.width) + size_t(x)] =
              before[s.arena][s.low + size_t(at) * sStep + size_t(x * s.channels + c)];
        }
      }
      const std::vector<uint8_t> out =
          ref::ScalePlane(packed.data(), s.width, s.height, d.width, d.height);
      for (int32_t r = 0; r < d.height; ++r) {
        const int32_t at = d.stride < 0 ? d.height - 1 - r : r;
        for (int32_t x = 0; x < d.width; ++x) {
          after[d.arena][d.low + size_t(at) * dStep + size_t(x * d.channels + c)] =
              out[size_t(r) * size_t(d.width) + size_t(x)];
        }
      }
    }
  }
  for (int a = 0; a < kArenas; ++a) {
    const uint8_t* now = arenas[a]->data();
    for (size_t i = 0; i < kArenaBytes; ++i) {
      if (now[i] != after[a][i]) {
        fault << "arena " << a << " byte " << i << ": " << int(now[i]) << ", the reference gives "
              << int(after[a][i]);
        return fault.str();
      }
    }
  }
  return "";
}

}  // namespace

std::string RunFramesSequence(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const int32_t threads = 1 + in.Byte() % 4;
  GuardedBuffer a(kArenaBytes,
                  (in.Byte() & 1) ? GuardedBuffer::kGuardBefore : GuardedBuffer::kGuardAfter);
  GuardedBuffer b(kArenaBytes, GuardedBuffer::kGuardAfter);
  GuardedBuffer* arenas[kArenas] = {&a, &b};
  for (GuardedBuffer* arena : arenas) {
    for (size_t i = 0; i < kArenaBytes; ++i) arena->data()[i] = static_cast<uint8_t>(i * 31 + 7);
  }
  kaldrix_scaler* scaler = nullptr;
  if (kaldrix_scaler_create(&scaler, threads) != KALDRIX_OK) return "kaldrix_scaler_create failed";
  std::string fault;
  kaldrix_filter filter = KALDRIX_FILTER_EXACT;
  for (int call = 0; call < 6 && !in.done() && fault.empty(); ++call) {
    fault = CheckCall(scaler, arenas, in, &filter);
    if (!fault.empty()) fault = "call " + std::to_string(call) + ": " + fault + "\n";
  }
  kaldrix_scaler_destroy(scaler);
  return fault;
}
