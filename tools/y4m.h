// YUV4MPEG2 streams: the header, the frame markers, and the plane sizes of each colour
// space.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "plane_scaler.h"

namespace kscale {

// The 8-bit colour spaces the tool scales.
enum class Chroma { k420, k422, k444, k411, kMono, k444Alpha };

struct Y4mHeader {
  int width = 0;
  int height = 0;
  Chroma chroma = Chroma::k420;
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

// The planes of one frame: luma, chroma sized by the subsampling and rounded up, and
// alpha for 444alpha.
PlaneLayout Y4mLayout(Chroma chroma, int width, int height);

// Reads a stream frame by frame. `start` holds bytes already read from `in` (to tell the
// format), which the reader takes first.
class Y4mReader {
 public:
  Y4mReader(FILE* in, std::string name, std::string start = std::string())
      : in_(in), name_(std::move(name)), start_(std::move(start)) {}
  bool ReadHeader(Y4mHeader* header, std::string* error);
  enum class Result { kFrame, kEnd, kError };
  // Reads the next frame of `bytes` bytes. `params` receives the frame's parameters
  // (the text after "FRAME", carried over as they are).
  Result ReadFrame(uint8_t* data, size_t bytes, std::string* params, std::string* error);
  long framesRead() const { return frames_; }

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
};

// Writes one frame: "FRAME", its parameters, a newline and the planes.
bool WriteY4mFrame(FILE* out, const std::string& params, const uint8_t* data, size_t bytes);

}  // namespace kscale
