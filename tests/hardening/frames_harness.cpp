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

// Wide enough for any address plus any row offset the checks accept.
#if UINTPTR_MAX > 0xFFFFFFFFu
using Wide = unsigned __int128;
#else
using Wide = uint64_t;
#endif

struct Side {
  int arena;
  size_t low;  // the plane's lowest byte, from the arena's start
  ptrdiff_t stride;
  int32_t width, height, channels;
  bool real;  // lies within its arena; otherwise refused before any byte is touched
  // A far plane has one row in its arena, row `anchor` counted from the lowest, and the
  // others a stride close to PTRDIFF_MAX / (height - 1) apart, at addresses nothing maps:
  // `real` then says whether its rows have addresses at all.
  bool far;
  int32_t anchor;
  int32_t valueBytes;  // 1, or 2 for a kaldrix_scale16 call's planes
};

// The bytes of one of the side's rows.
size_t RowBytesOf(const Side& s) {
  return size_t(s.width) * size_t(s.channels) * size_t(s.valueBytes);
}

size_t StepOf(const Side& s) {
  return static_cast<size_t>(s.stride < 0 ? uintptr_t(0) - uintptr_t(s.stride)
                                          : uintptr_t(s.stride));
}

// Values the fields take now and then besides small ones: every limit the rules name.
int32_t Dimension(ByteReader& in, int32_t small) {
  const uint8_t b = in.Byte();
  if (b < 240) return 1 + b % small;
  const int32_t hostile[] = {0,          -1,      INT32_MIN, 1 << 28, (1 << 28) - 1, INT32_MAX,
                             -(1 << 28), 1 << 16, 1 << 15,   0,       1 << 30,       2,
                             3,          17,      0,         -5};
  return hostile[b - 240];
}

// The lowest address of each row of a far side, in the wide integer, from its arena's
// address; false when a row would be below 0 or end past the address space.
bool FarRows(const Side& s, uintptr_t arenaAt, Wide* lowest) {
  const Wide step = StepOf(s);
  const Wide anchorAt = Wide(arenaAt) + s.low;
  const Wide below = Wide(uint32_t(s.anchor)) * step;
  if (anchorAt < below) return false;
  *lowest = anchorAt - below;
  const Wide end = *lowest + Wide(uint32_t(s.height - 1)) * step +
                   Wide(uint32_t(s.width)) * Wide(uint32_t(s.channels)) * uint32_t(s.valueBytes);
  return end <= Wide(UINTPTR_MAX);
}

// Where a side of `rowBytes` starts when it is to start within a few bytes of the start or
// end of a row of `previous` in the same arena (its row in the arena, if it is far): a
// choice from `pick`, or `otherwise` when there is no such side or the place is outside
// the first `room` bytes.
size_t NearRowOf(const Side* previous, int arena, size_t pick, size_t rowBytes, size_t otherwise,
                 size_t room) {
  if (previous == nullptr || !previous->real || previous->arena != arena) return otherwise;
  const size_t prevRow = RowBytesOf(*previous);
  const size_t row = previous->far ? 0 : pick % size_t(previous->height);
  const size_t rowAt = previous->low + (previous->far ? 0 : row * StepOf(*previous));
  // From rowBytes + 2 before the row's start to 2 past its end.
  const size_t shift = (pick >> 5) % (rowBytes + prevRow + 5);
  if (rowAt + prevRow + 2 < shift) return otherwise;
  const size_t at = rowAt + prevRow + 2 - shift;
  return at < room ? at : otherwise;
}

// A far side: the largest stride the extent rule allows a plane of its height, or a little
// less, one row placed near the arena's start. Which row that is comes from the input, but
// mostly one that leaves every row an address (on a 32-bit system whose arenas lie above
// 2 GiB, the lowest rows must be below them).
const int32_t kFarAnchorLooks = 4096;

Side Far(ByteReader& in, Side s, int64_t rowBytes, bool up, size_t step, uintptr_t arenaAt,
         const Side* previous, bool shared) {
  const size_t room = kArenaBytes - size_t(rowBytes);
  const size_t at = in.Byte() | size_t{in.Byte()} << 8;
  const uint8_t anchor = in.Byte();
  s.far = true;
  s.real = true;
  s.low = at % (room < 2048 ? room + 1 : 2048);
  if ((at & 6) == 6)
    s.low = NearRowOf(previous, s.arena, at >> 3, size_t(rowBytes), s.low, room + 1);
  s.stride = up ? -static_cast<ptrdiff_t>(step) : static_cast<ptrdiff_t>(step);
  s.anchor = int32_t(anchor % uint32_t(s.height));
  // The search is bounded: a plane of millions of rows would otherwise take as many looks
  // per call. Past it the anchor stays one that leaves some row without an address, which
  // the rules refuse like any other such plane.
  const int32_t looks = s.height < kFarAnchorLooks ? s.height : kFarAnchorLooks;
  Wide lowest;
  for (int32_t k = 0; k < looks && (anchor & 0xe0) != 0xe0 && !FarRows(s, arenaAt, &lowest); ++k) {
    s.anchor = k;
  }
  return s;
}

// Places one side; arenas[a] is used from `next[a]` on when the plane stands apart.
// `previous` is the side placed before it in this call, whose stride it may share.
Side Decode(ByteReader& in, int32_t width, int32_t height, int32_t channels, bool apart, int arena,
            size_t* next, const Side* previous, uintptr_t arenaAt, int32_t valueBytes) {
  Side s = {arena, 0, 0, width, height, channels, false, false, 0, valueBytes};
  const int64_t rowBytes = int64_t{width} * channels * valueBytes;
  const uint8_t mode = in.Byte();
  int64_t step = rowBytes + (mode >> 5) % 24;
  const bool up = (mode & 1) != 0;
  bool shared = false;  // a stride taken from the previous side, placed to meet it
  const bool shaped = width >= 1 && height >= 1 && channels >= 1 && channels <= 4;
  if (shaped && height > 1 &&
      ((mode & 15) == 7 || (mode & 15) == 9 || ((mode & 15) == 8 && previous && previous->far))) {
    // Far: the most a row may be from the next, less (mode >> 5) bytes now and then;
    // with 8 and 9, the previous side's stride when it is far too, as the fields of a
    // frame spread over the address space.
    const size_t most = (size_t(PTRDIFF_MAX) - size_t(rowBytes)) / size_t(height - 1);
    size_t far = most - ((mode & 16) ? size_t(mode >> 5) : 0);
    if ((mode & 15) >= 8 && previous != nullptr && previous->far && StepOf(*previous) <= most &&
        StepOf(*previous) >= size_t(rowBytes)) {
      far = StepOf(*previous);
      shared = true;
    }
    if (far >= size_t(rowBytes) && size_t(rowBytes) <= kArenaBytes) {
      return Far(in, s, rowBytes, up, far, arenaAt, previous, shared);
    }
  }
  switch (mode & 15) {
    case 5:
      step = rowBytes - 1 - (mode >> 5) % 3;  // too short
      if (step < 0) step = 0;
      break;
    case 6:
      // No stride at all, or one so long that a second row is past the address space.
      step = (mode & 16) ? 0 : int64_t{PTRDIFF_MAX};
      break;
    case 8:
    case 9:
      // The previous side's stride, where its rows fit: fields of one frame, regions of
      // one picture.
      if (previous != nullptr && !previous->far && StepOf(*previous) >= size_t(rowBytes) &&
          StepOf(*previous) <= kArenaBytes) {
        step = int64_t(StepOf(*previous));
        shared = true;
      }
      break;
    default:
      break;
  }
  // 16-bit planes mostly even, so that most of them are scaled; now and then odd.
  const bool aligned = valueBytes == 2 && (mode & 16) == 0 && (mode & 15) != 6;
  if (aligned && step >= rowBytes + 1) step &= ~int64_t{1};
  s.stride = static_cast<ptrdiff_t>(up ? -step : step);
  if (!shaped) return s;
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
    // Mostly near the arena's start, where planes of one call meet; now and then a few
    // bytes before or after a row of the previous side, where an off-by-one shows.
    const size_t room = kArenaBytes - span + 1;
    const size_t at = in.Byte() | size_t{in.Byte()} << 8;
    s.low = at % ((at & 1) && room > 2048 ? 2048 : room);
    if (shared || (at & 6) == 6) {
      s.low = NearRowOf(previous, arena, at >> 3, size_t(rowBytes), s.low, room);
    }
  }
  if (aligned) s.low &= ~size_t{1};
  s.real = true;
  return s;
}

uint8_t* First(GuardedBuffer* arenas[], const Side& s) {
  uint8_t* low = arenas[s.arena]->data() + s.low;
  if (s.far) {
    // Whether or not the rows have addresses: the pointer wraps where they do not.
    uintptr_t at = reinterpret_cast<uintptr_t>(low) - uintptr_t(uint32_t(s.anchor)) * StepOf(s);
    if (s.stride < 0) at += uintptr_t(uint32_t(s.height - 1)) * StepOf(s);
    return reinterpret_cast<uint8_t*>(at);
  }
  if (!s.real || s.stride >= 0) return low;
  return low + size_t(s.height - 1) * size_t(-s.stride);
}

// Whether some row of a shares a byte with some row of b, row by row in the wide integer.
bool FarOverlap(GuardedBuffer* arenas[], const Side& a, const Side& b) {
  Wide lowest[2];
  const Side* sides[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    const Side& s = *sides[i];
    const uintptr_t at = reinterpret_cast<uintptr_t>(arenas[s.arena]->data());
    if (s.far) {
      FarRows(s, at, &lowest[i]);
    } else {
      lowest[i] = Wide(at) + s.low;
    }
  }
  const Wide la = Wide(uint32_t(a.width)) * uint32_t(a.channels) * uint32_t(a.valueBytes);
  const Wide lb = Wide(uint32_t(b.width)) * uint32_t(b.channels) * uint32_t(b.valueBytes);
  for (int32_t r = 0; r < a.height; ++r) {
    const Wide x = lowest[0] + Wide(uint32_t(r)) * StepOf(a);
    for (int32_t q = 0; q < b.height; ++q) {
      const Wide y = lowest[1] + Wide(uint32_t(q)) * StepOf(b);
      if (x < y + lb && y < x + la) return true;
    }
  }
  return false;
}

// The bytes of the side's rows, as offsets into its arena.
template <typename Fn>
void EachByte(const Side& s, Fn fn) {
  const size_t step = static_cast<size_t>(s.stride < 0 ? -s.stride : s.stride);
  const size_t rowBytes = RowBytesOf(s);
  for (int32_t r = 0; r < s.height; ++r) {
    for (size_t x = 0; x < rowBytes; ++x) fn(s.low + size_t(r) * step + x);
  }
}

// A kaldrix_scale16 call's own arguments: its depth (0 for a kaldrix_scale call).
struct Depth {
  int32_t bits;
  bool deep() const { return bits != 0; }
};

// The status the rules give, worked out from the sides alone.
kaldrix_status Expected(GuardedBuffer* arenas[], int32_t count, const std::vector<Side>& src,
                        const std::vector<Side>& dst, bool channelsDiffer, kaldrix_filter filter,
                        Depth depth) {
  if (count < 1 || count > 4) return KALDRIX_ERROR_PLANES;
  // Then the filter, which must have a 16-bit form, and the bits.
  if (depth.deep() && filter == KALDRIX_FILTER_EXACT) return KALDRIX_ERROR_FILTER;
  if (depth.deep() && (depth.bits < 9 || depth.bits > 16)) return KALDRIX_ERROR_DEPTH;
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
      Wide lowest;
      const uintptr_t at = reinterpret_cast<uintptr_t>(arenas[s->arena]->data());
      if (!s->real || (s->far && !FarRows(*s, at, &lowest))) lower(KALDRIX_ERROR_STRIDE);
      // 16-bit rows start 2-byte aligned: the first row's address and the stride even.
      if (s->valueBytes == 2 &&
          ((reinterpret_cast<uintptr_t>(First(arenas, *s)) | uintptr_t(s->stride)) & 1) != 0) {
        lower(KALDRIX_ERROR_STRIDE);
      }
    }
  }
  if (worst != KALDRIX_OK) return worst;
  bool far = false;
  for (int32_t p = 0; p < count; ++p) far = far || src[size_t(p)].far || dst[size_t(p)].far;
  if (far) {
    // Rows outside the arenas: the overlap from the rows' addresses instead of a map.
    for (int32_t p = 0; p < count; ++p) {
      for (int32_t q = 0; q < count; ++q) {
        if (FarOverlap(arenas, dst[size_t(p)], src[size_t(q)]) ||
            (q > p && FarOverlap(arenas, dst[size_t(p)], dst[size_t(q)]))) {
          return KALDRIX_ERROR_OVERLAP;
        }
      }
    }
    return KALDRIX_OK;
  }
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
                      kaldrix_filter* filter, bool deepOnly, SequenceCounts* counts) {
  const uint8_t countByte = in.Byte();
  const int32_t count = countByte < 230 ? 1 + countByte % 4 : int32_t(countByte % 7) - 1;
  // One call in eight is kaldrix_scale16's, at a depth from the count byte's high bits,
  // now and then one outside 9..16.
  const int32_t depths[8] = {10, 12, 16, 9, 13, 8, 17, 15};
  Depth depth = {((countByte >> 2) & 7) == 7 ? depths[(countByte >> 5) & 7] : 0};
  // Sequences of 16-bit calls alone: mostly depths they serve (17 from the highest counts).
  if (deepOnly) depth.bits = countByte >= 224 ? 17 : depths[(countByte >> 5) & 3];
  const int32_t valueBytes = depth.deep() ? 2 : 1;
  const uint8_t layout = in.Byte();
  const bool apart = (layout & 1) != 0;  // sources in one arena, destinations in the other
  const std::string filterFault = ChooseFilter(scaler, layout, filter);
  if (!filterFault.empty()) return filterFault;
  if (deepOnly && *filter == KALDRIX_FILTER_EXACT) {
    // EXACT would only be refused (other sequences meet it): a filter of 16 bits instead.
    *filter = static_cast<kaldrix_filter>(KALDRIX_FILTER_AREA + (layout >> 4) % 3);
    if (kaldrix_scaler_set_filter(scaler, *filter) != KALDRIX_OK) return "setting a filter failed";
  }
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
    src.push_back(Decode(in, sw, sh, channels, apart, srcArena, &next[srcArena],
                         dst.empty() ? nullptr : &dst.back(),
                         reinterpret_cast<uintptr_t>(arenas[srcArena]->data()), valueBytes));
    dst.push_back(Decode(in, dw, dh, channels, apart, dstArena, &next[dstArena], &src.back(),
                         reinterpret_cast<uintptr_t>(arenas[dstArena]->data()), valueBytes));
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

  const kaldrix_status want = Expected(arenas, count, src, dst, channelsDiffer, *filter, depth);
  bool far = false;
  for (size_t p = 0; p < src.size(); ++p) far = far || src[p].far || dst[p].far;
  // A far plane that is not refused would be scaled through rows nothing maps.
  if (far && want == KALDRIX_OK) return "";
  std::vector<kaldrix_src_plane16> srcPlanes16;
  std::vector<kaldrix_dst_plane16> dstPlanes16;
  for (size_t p = 0; p < src.size(); ++p) {
    const kaldrix_src_plane& s = srcPlanes[p];
    const kaldrix_dst_plane& d = dstPlanes[p];
    srcPlanes16.push_back(
        {reinterpret_cast<const uint16_t*>(s.data), s.stride, s.width, s.height, s.channels});
    dstPlanes16.push_back(
        {reinterpret_cast<uint16_t*>(d.data), d.stride, d.width, d.height, d.channels});
  }
  const kaldrix_status got =
      depth.deep()
          ? kaldrix_scale16(scaler, srcPlanes16.data(), dstPlanes16.data(), count, depth.bits)
          : kaldrix_scale(scaler, srcPlanes.data(), dstPlanes.data(), count);
  if (depth.deep()) {
    ++counts->deepCalls;
    if (got == KALDRIX_OK) ++counts->deepScaled;
  }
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
    if (depth.deep()) {
      // The 16-bit reference, from the source's bytes as they were (its rows aligned).
      const uint8_t* first =
          before[s.arena].data() + s.low + (s.stride < 0 ? size_t(s.height - 1) * sStep : 0);
      const size_t row = size_t(d.width) * size_t(d.channels);
      std::vector<uint16_t> out(row * size_t(d.height));
      resample_reference::Scale16(
          static_cast<resample_reference::Filter>(*filter),
          {reinterpret_cast<const uint16_t*>(first), s.stride, s.width, s.height, s.channels},
          out.data(), ptrdiff_t(row * 2), d.width, d.height, depth.bits);
      for (int32_t r = 0; r < d.height; ++r) {
        const int32_t at = d.stride < 0 ? d.height - 1 - r : r;
        memcpy(&after[d.arena][d.low + size_t(at) * dStep], &out[size_t(r) * row], row * 2);
      }
      continue;
    }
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

std::string RunFramesSequence(const uint8_t* data, size_t size, bool deepOnly,
                              SequenceCounts* counts) {
  SequenceCounts ignored;
  if (!counts) counts = &ignored;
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
    fault = CheckCall(scaler, arenas, in, &filter, deepOnly, counts);
    if (!fault.empty()) fault = "call " + std::to_string(call) + ": " + fault + "\n";
  }
  kaldrix_scaler_destroy(scaler);
  return fault;
}
