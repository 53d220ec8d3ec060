/*
 * Lays out a test plane in a guarded buffer and detects writes between its rows. The constructor
 * fills the whole buffer with the gap pattern and fixes the first row and the signed stride, so
 * row access is the same whichever way the plane runs. Fill and SetChannel write row bytes alone,
 * which lets CheckGaps compare the remaining bytes with the pattern at any time.
 */
#include "support/strided_plane.h"

#include <random>
#include <sstream>

StridedPlane::StridedPlane(int width, int height, int channels, size_t gap, bool upward,
                           bool guardBefore, int sampleBytes)
    : width_(width), height_(height), channels_(channels), sampleBytes_(sampleBytes) {
  const size_t row = RowBytes();
  const size_t step = row + gap;
  // No gap follows the last row, so both ends of the buffer are sample bytes: 5 one-byte samples,
  // 3 rows and a gap of 3 take 2 * 8 + 5 = 21 bytes. The height must be at least 1.
  const size_t size = static_cast<size_t>(height - 1) * step + row;
  buffer_ = std::make_unique<GuardedBuffer>(
      size, guardBefore ? GuardedBuffer::kGuardBefore : GuardedBuffer::kGuardAfter);
  uint8_t* base = buffer_->data();
  for (size_t i = 0; i < size; ++i) base[i] = GapByte(i);
  stride_ = upward ? -static_cast<ptrdiff_t>(step) : static_cast<ptrdiff_t>(step);
  first_ = upward ? base + static_cast<size_t>(height - 1) * step : base;
}

kaldrix_src_plane StridedPlane::Source() const {
  return kaldrix_src_plane{first_, stride_, width_, height_, channels_};
}

kaldrix_dst_plane StridedPlane::Destination() const {
  return kaldrix_dst_plane{first_, stride_, width_, height_, channels_};
}

kaldrix_src_plane16 StridedPlane::Source16() const {
  return kaldrix_src_plane16{Row16(0), stride_, width_, height_, channels_};
}

kaldrix_dst_plane16 StridedPlane::Destination16() const {
  return kaldrix_dst_plane16{Row16(0), stride_, width_, height_, channels_};
}

void StridedPlane::Fill(uint32_t seed) {
  std::mt19937 rng(seed);
  for (int r = 0; r < height_; ++r) {
    uint8_t* row = Row(r);
    for (size_t i = 0; i < RowBytes(); ++i) row[i] = static_cast<uint8_t>(rng());
  }
}

// Indexes single bytes, so it suits planes of 8-bit samples.
std::vector<uint8_t> StridedPlane::Channel(int c) const {
  std::vector<uint8_t> out(static_cast<size_t>(width_) * height_);
  for (int r = 0; r < height_; ++r) {
    for (int x = 0; x < width_; ++x) out[size_t(r) * width_ + x] = Row(r)[x * channels_ + c];
  }
  return out;
}

void StridedPlane::SetChannel(int c, const std::vector<uint8_t>& packed) {
  for (int r = 0; r < height_; ++r) {
    for (int x = 0; x < width_; ++x) Row(r)[x * channels_ + c] = packed[size_t(r) * width_ + x];
  }
}

std::string StridedPlane::CheckGaps() const {
  const uint8_t* base = buffer_->data();
  const size_t row = RowBytes();
  // The walk goes by address from the lowest row, so in an upward plane r = 0 here is the plane's
  // last row.
  const size_t step = static_cast<size_t>(stride_ < 0 ? -stride_ : stride_);
  for (int r = 0; r + 1 < height_; ++r) {
    for (size_t i = r * step + row; i < (r + 1) * step; ++i) {
      if (base[i] != GapByte(i)) {
        std::ostringstream out;
        out << "the byte " << i - (r * step + row) << " after row " << r
            << " (from the lowest) was written";
        return out.str();
      }
    }
  }
  return "";
}

std::vector<uint8_t> StridedPlane::Rows() const {
  std::vector<uint8_t> out;
  for (int r = 0; r < height_; ++r) out.insert(out.end(), Row(r), Row(r) + RowBytes());
  return out;
}
