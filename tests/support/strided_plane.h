// A plane of the frames interface in test memory: rows `stride` bytes apart (negative runs
// upward), the bytes between rows filled with a pattern, and the plane's lowest or highest
// byte flush against a no-access page, so that a read or write outside the rows faults or
// shows. Samples of 8 bits, or of 16 (sampleBytes 2: rows and gaps of an even number of
// bytes, so every row stays 2-byte aligned).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "kaldrix.h"
#include "support/guarded_buffer.h"

class StridedPlane {
 public:
  // gap: bytes between one row's end and the next row's start.
  StridedPlane(int width, int height, int channels, size_t gap, bool upward, bool guardBefore,
               int sampleBytes = 1);

  uint8_t* Row(int r) const { return first_ + static_cast<ptrdiff_t>(r) * stride_; }
  uint16_t* Row16(int r) const { return reinterpret_cast<uint16_t*>(Row(r)); }
  size_t RowBytes() const { return static_cast<size_t>(width_) * channels_ * sampleBytes_; }
  ptrdiff_t stride() const { return stride_; }

  kaldrix_src_plane Source() const;
  kaldrix_dst_plane Destination() const;
  kaldrix_src_plane16 Source16() const;
  kaldrix_dst_plane16 Destination16() const;

  // Random rows (the pattern stays between them).
  void Fill(uint32_t seed);
  // Channel c of every row as a packed plane, and back.
  std::vector<uint8_t> Channel(int c) const;
  void SetChannel(int c, const std::vector<uint8_t>& packed);
  // "" when every byte between rows still holds the pattern.
  std::string CheckGaps() const;
  // The plane's rows as one packed image, all channels.
  std::vector<uint8_t> Rows() const;
  void MakeReadOnly() { buffer_->MakeReadOnly(); }

  int width() const { return width_; }
  int height() const { return height_; }
  int channels() const { return channels_; }

 private:
  int width_, height_, channels_, sampleBytes_;
  ptrdiff_t stride_;
  std::unique_ptr<GuardedBuffer> buffer_;
  uint8_t* first_;
};

// The pattern byte at offset i of a buffer: not constant, so a shifted copy shows.
inline uint8_t GapByte(size_t i) { return static_cast<uint8_t>(0x5A ^ (i * 7)); }
