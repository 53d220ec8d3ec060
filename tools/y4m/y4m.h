// YUV4MPEG2 streams: the header, the frame markers, and the plane sizes of each colour
// space.
#pragma once

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "scale/plane_scaler.h"

namespace kscale {

// The planes and subsampling of the colour spaces the tool scales.
enum class Chroma { k420, k422, k444, k411, kMono, k444Alpha };

struct Y4mHeader {
  int width = 0;
  int height = 0;
  Chroma chroma = Chroma::k420;
  // Significant bits of every sample: 8, or 9 to 16 (C420p10, Cmono16 ...), each sample
  // then two bytes, little-endian.
  int bits = 8;
  // The I field: 'p' progressive (also when absent), 't' or 'b' interlaced (top or bottom
  // field first), 'm' mixed (each FRAME line says), '?' unknown.
  char interlace = 'p';
  // The A field (pixel aspect), written back from these; 0:0 is unknown.
  bool haveAspect = false;
  long long aspectNum = 0;
  long long aspectDen = 0;
  // Every field of the header line in its order, W and H included, each with its tag
  // letter (e.g. "F30000:1001", "C420mpeg2", "XYSCSS=420MPEG2"), so that an output
  // header carries all of them over and changes only the size.
  std::vector<std::string> fields;
};

// Whether bytes read from the start of an input begin a YUV4MPEG2 stream, whatever its
// name.
bool StartsAsY4m(const std::string& start);

// Parses a header line without "YUV4MPEG2 " and the newline.
bool ParseY4mHeader(const std::string& line, Y4mHeader* header, std::string* error);
// The full header line, newline included.
std::string FormatY4mHeader(const Y4mHeader& header);

// Sets out's pixel aspect so that its frame shows with the display aspect of in's frame:
// the old aspect times (in width x out height) / (in height x out width), reduced (as
// ffmpeg's scale filter does). An unknown aspect stays unknown.
void KeepDisplayAspect(const Y4mHeader& in, Y4mHeader* out);

// Whether a frame holds two fields to be scaled apart: every frame of a t or b stream, and
// the frames of a mixed stream whose FRAME line says interlaced ("Ixi?" or "It"/"Ib"...).
bool FrameHasFields(const Y4mHeader& header, const std::string& params);

// The chroma subsampling: how many luma samples across and down one chroma sample spans.
void ChromaSubsampling(Chroma chroma, int* across, int* down);

// The planes of one frame: luma, chroma sized by the subsampling and rounded up, and
// alpha for 444alpha; samples of `bits`.
PlaneLayout Y4mLayout(Chroma chroma, int width, int height, int bits = 8);

// Reads a stream frame by frame. `start` holds bytes already read from `in` (to tell the
// format), which the reader takes first.
class Y4mReader {
 public:
  Y4mReader(FILE* in, std::string name, std::string start = std::string())
      : in_(in), name_(std::move(name)), start_(std::move(start)) {}
  bool ReadHeader(Y4mHeader* header, std::string* error);
  // kDamaged: the stream ends in a truncated frame or in bytes that are not a frame; the
  // frames before are good. kError: the input could not be read.
  enum class Result { kFrame, kEnd, kDamaged, kError };
  // Reads the next frame of `bytes` bytes. `params` receives the frame's parameters
  // (the text after "FRAME", carried over as they are). The data is read a chunk at a
  // time, `grow(n)` called before the first n bytes of `data` are written, so that a
  // frame's memory is taken as its bytes arrive and a stream cut short costs what it held.
  Result ReadFrame(uint8_t* data, size_t bytes, std::string* params, std::string* error,
                   const std::function<void(size_t)>& grow = nullptr);
  long framesRead() const { return frames_; }
  // Bytes consumed so far: the header line, then each frame line and its planes.
  long long bytesRead() const { return bytes_; }

 private:
  int Getc();
  size_t Read(uint8_t* data, size_t bytes);
  enum class Line { kOk, kEof, kTooLong, kTruncated };
  Line ReadLine(std::string* line);

  FILE* in_;
  std::string name_;
  std::string start_;
  size_t startUsed_ = 0;
  long frames_ = 0;
  long long bytes_ = 0;
};

// Writes one frame: "FRAME", its parameters, a newline and the planes.
bool WriteY4mFrame(FILE* out, const std::string& params, const uint8_t* data, size_t bytes);

}  // namespace kscale
