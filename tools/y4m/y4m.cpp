/*
 * Reads and writes YUV4MPEG2 streams and does the arithmetic that goes with resizing them. A
 * reader takes the header line once, then frames in turn, drawing first on bytes already read to
 * detect the format and then on the file. The parsed header keeps both its numbers and its
 * original fields, so that a changed size or pixel aspect can be written back with the other
 * fields untouched. Frame parameters travel the same way, as raw text from the reader to the
 * writer.
 */
#include "y4m/y4m.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "picture/output_size.h"

namespace kscale {

namespace {

// sizeof kMagic is 10, nine letters and the NUL, so the code below uses sizeof kMagic - 1 as the
// length and as the index of the character after the signature.
constexpr char kMagic[] = "YUV4MPEG2";
// Header and frame lines are short; anything longer is not a stream we can read.
constexpr size_t kMaxLine = 65536;
// A frame's bytes are read (and its memory taken) this much at a time.
constexpr size_t kReadChunk = size_t{1} << 20;

// Tags here are matched whole and mean 8-bit samples. The 420 variants all give the same plane
// sizes; their differing tag survives in the header's fields.
struct ColourSpace {
  const char* tag;
  Chroma chroma;
};
constexpr ColourSpace kColourSpaces[] = {
    {"420jpeg", Chroma::k420}, {"420paldv", Chroma::k420}, {"420mpeg2", Chroma::k420},
    {"420", Chroma::k420},     {"422", Chroma::k422},      {"444", Chroma::k444},
    {"411", Chroma::k411},     {"mono", Chroma::kMono},    {"444alpha", Chroma::k444Alpha},
};

// Deeper colour spaces as ffmpeg names them: the subsampling, then "p" and the sample
// size (420p10, 444p16), or mono and the size (mono16).
struct DeepColourSpace {
  const char* stem;
  Chroma chroma;
  int bits[5];  // the sizes written, 0 past the last
};
constexpr DeepColourSpace kDeepColourSpaces[] = {
    {"420p", Chroma::k420, {9, 10, 12, 14, 16}},
    {"422p", Chroma::k422, {9, 10, 12, 14, 16}},
    {"444p", Chroma::k444, {9, 10, 12, 14, 16}},
    {"mono", Chroma::kMono, {9, 10, 12, 16, 0}},
};

constexpr const char* kSupported =
    "420jpeg, 420paldv, 420mpeg2, 420, 422, 444, 411, mono, 444alpha; "
    "420p, 422p and 444p with 9, 10, 12, 14 or 16; mono9, mono10, mono12, mono16";

// Tries the 8-bit names first, then a stem with a listed size: 420p10 matches the stem 420p and
// the size 10. On failure chroma and bits are left alone, and the rest of the function only
// chooses the message.
bool ParseColourSpace(const std::string& tag, Chroma* chroma, int* bits, std::string* error) {
  for (const ColourSpace& cs : kColourSpaces) {
    if (tag == cs.tag) {
      *chroma = cs.chroma;
      *bits = 8;
      return true;
    }
  }
  for (const DeepColourSpace& cs : kDeepColourSpaces) {
    const size_t stem = strlen(cs.stem);
    if (tag.compare(0, stem, cs.stem) != 0) continue;
    for (int size : cs.bits) {
      // The size is compared as text, so 420p010 or 420p10x does not match. The 0 that fills up a
      // shorter list is skipped.
      if (size != 0 && tag.substr(stem) == std::to_string(size)) {
        *chroma = cs.chroma;
        *bits = size;
        return true;
      }
    }
  }
  // What follows mono or the first p is taken as a sample size to explain the refusal: 420p8 is
  // told that 8-bit names carry no size, 440p10 that its layout is not scaled, and anything
  // without a number that it is unsupported.
  std::string sampleBits;
  if (tag.compare(0, 4, "mono") == 0) {
    sampleBits = tag.substr(4);
  } else if (tag.find('p') != std::string::npos) {
    sampleBits = tag.substr(tag.find('p') + 1);
  }
  int bitCount = 0;
  if (ParseSide(sampleBits, &bitCount) && bitCount == 8) {
    *error = "colour space C" + tag +
             " is not a name the tool reads: 8-bit streams name it "
             "without the sample size (supported: " +
             kSupported + ")";
  } else if (ParseSide(sampleBits, &bitCount)) {
    *error = "colour space C" + tag + " has " + sampleBits +
             "-bit samples in a layout the tool does not scale (supported: " + kSupported + ")";
  } else {
    *error = "unsupported colour space C" + tag + " (supported: " + kSupported + ")";
  }
  return false;
}

// Empty when the stream has no error. It reads errno, so it should be called before anything else
// can change that.
std::string ReadErrorText(FILE* in) {
  return ferror(in) ? std::string("cannot read: ") + strerror(errno) : std::string();
}

}  // namespace

// Starts from a default header, so values from an earlier parse do not linger and an absent field
// keeps its default. Fields may come in any order; if W or H is repeated, the last one counts.
bool ParseY4mHeader(const std::string& line, Y4mHeader* header, std::string* error) {
  *header = Y4mHeader();
  bool haveWidth = false;
  bool haveHeight = false;
  size_t pos = 0;
  // With <= the loop still ends: after the last field end is line.size(), so pos becomes one more.
  // Empty fields, such as the one before the leading space that ReadHeader passes in, are skipped.
  while (pos <= line.size()) {
    size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    const std::string field = line.substr(pos, end - pos);
    pos = end + 1;
    if (field.empty()) continue;
    const std::string value = field.substr(1);
    switch (field[0]) {
      case 'W':
        if (!ParseSide(value, &header->width)) {
          *error = "bad width '" + value + "' in the header";
          return false;
        }
        haveWidth = true;
        break;
      case 'H':
        if (!ParseSide(value, &header->height)) {
          *error = "bad height '" + value + "' in the header";
          return false;
        }
        haveHeight = true;
        break;
      case 'C':
        if (!ParseColourSpace(value, &header->chroma, &header->bits, error)) return false;
        break;
      case 'I':
        // An interlace value other than p, t, b or m is not an error; it becomes '?', which
        // FrameHasFields treats as having no fields.
        header->interlace = value.size() == 1 && strchr("ptbm", value[0]) ? value[0] : '?';
        break;
      case 'A': {
        const size_t colon = value.find(':');
        int num = 0, den = 0;
        if (colon == std::string::npos || !ParseSide(value.substr(0, colon), &num) ||
            !ParseSide(value.substr(colon + 1), &den)) {
          *error = "bad pixel aspect '" + value + "' in the header (not N:D)";
          return false;
        }
        header->haveAspect = true;
        header->aspectNum = num;
        header->aspectDen = den;
        break;
      }
      default:
        break;
    }
    // Reached by unknown tags too, so they are carried to the output. A field that fails to parse
    // returns before this.
    header->fields.push_back(field);
  }
  if (!haveWidth || !haveHeight) {
    *error = std::string("the header has no ") + (haveWidth ? "height (H)" : "width (W)");
    return false;
  }
  // Waits until the whole line is read because the check needs both sides, which may come in
  // either order.
  std::string sizeError;
  if (!CheckSize(header->width, header->height, &sizeError)) {
    *error = "frame " + sizeError;
    return false;
  }
  return true;
}

// Writes W, H and a known aspect from the numbers and copies all else as read. A change to chroma,
// bits or interlace alone therefore does not show in the line, and an aspect is written only where
// the fields hold an A.
std::string FormatY4mHeader(const Y4mHeader& header) {
  std::string text = kMagic;
  for (const std::string& field : header.fields) {
    text += ' ';
    if (field[0] == 'W') {
      text += 'W' + std::to_string(header.width);
    } else if (field[0] == 'H') {
      text += 'H' + std::to_string(header.height);
    } else if (field[0] == 'A' && header.haveAspect) {
      text += 'A' + std::to_string(header.aspectNum) + ':' + std::to_string(header.aspectDen);
    } else {
      text += field;
    }
  }
  return text + '\n';
}

bool StartsAsY4m(const std::string& start) {
  // The signature and the space before the first field.
  return start.size() >= sizeof kMagic && start.compare(0, sizeof kMagic - 1, kMagic) == 0 &&
         start[sizeof kMagic - 1] == ' ';
}

namespace {

// Euclid's method; the result is above zero as long as one argument is, which KeepDisplayAspect
// needs because it divides by it.
long long Gcd(long long a, long long b) {
  while (b != 0) {
    const long long t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// The nearest fraction with both terms at most `limit`, by continued fractions.
void Approximate(long long num, long long den, long long limit, long long* outNum,
                 long long* outDen) {
  long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;  // convergents
  long long n = num, d = den;
  while (d != 0) {
    const long long a = n / d;
    const long long p2 = a * p1 + p0, q2 = a * q1 + q0;
    if (p2 > limit || q2 > limit) break;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    const long long r = n % d;
    n = d;
    d = r;
  }
  // No usable convergent was reached. Either the first whole part exceeds the limit, leaving q1 at
  // 0, or the value is below 1/limit, leaving p1 at 0; the closest ends of the range, limit/1 and
  // 1/limit, stand in.
  if (q1 == 0 || p1 == 0) {  // the value itself is beyond the limit on one side
    *outNum = num > den ? limit : 1;
    *outDen = num > den ? 1 : limit;
    return;
  }
  *outNum = p1;
  *outDen = q1;
}

}  // namespace

// Chooses the output's pixel aspect so that aspect x width / height stays the same. The output
// size must be set before the call. Where the input has no aspect, or a zero term in it, out is
// left as it is.
void KeepDisplayAspect(const Y4mHeader& in, Y4mHeader* out) {
  if (!in.haveAspect || in.aspectNum == 0 || in.aspectDen == 0) return;
  // Both terms stay below 2^30 x 2^15 x 2^15 = 2^60.
  long long num = in.aspectNum * in.width * out->height;
  // For 10:11 pixels scaled from 720x480 to 640x480, num is 10 x 720 x 480 = 3456000 and den is 11
  // x 480 x 640 = 3379200, which reduce to 45:44.
  long long den = in.aspectDen * in.height * out->width;
  const long long g = Gcd(num, den);
  num /= g;
  den /= g;
  // Reducing comes first, so that an exact ratio is kept whenever its terms fit 31 bits and is
  // rounded only when they do not.
  if (num > 0x7fffffff || den > 0x7fffffff) Approximate(num, den, 0x7fffffff, &num, &den);
  out->haveAspect = true;
  out->aspectNum = num;
  out->aspectDen = den;
}

bool FrameHasFields(const Y4mHeader& header, const std::string& params) {
  if (header.interlace == 't' || header.interlace == 'b') return true;
  if (header.interlace != 'm') return false;
  size_t pos = 0;
  while ((pos = params.find(" I", pos)) != std::string::npos) {
    pos += 2;
    const size_t end = params.find(' ', pos);
    const std::string value = params.substr(pos, end - pos);
    // Ixyz: x the presentation (t, T, b, B top or bottom field first; 1, 2, 3 a progressive
    // frame shown once or more), y the temporal sampling (p or i).
    if (value.size() >= 2) return value[1] == 'i';
    return value.size() == 1 && strchr("tTbB", value[0]) != nullptr;
  }
  return false;
}

// Gives how many luma columns and rows share one chroma sample: 4 and 1 for 411, 2 and 2 for 420,
// 2 and 1 for 422, and 1 and 1 for the rest, mono included.
void ChromaSubsampling(Chroma chroma, int* across, int* down) {
  *across = chroma == Chroma::k411 ? 4 : chroma == Chroma::k420 || chroma == Chroma::k422 ? 2 : 1;
  *down = chroma == Chroma::k420 ? 2 : 1;
}

// Planes are added in the order their bytes follow each other in a frame. Rounding up keeps a
// sample for a last odd column or row: 5x5 in 420 has 3x3 chroma, and a width of 5 in 411 has (5 +
// 3) / 4 = 2.
PlaneLayout Y4mLayout(Chroma chroma, int width, int height, int bits) {
  PlaneLayout layout;
  layout.bits = bits;
  layout.Add(width, height);
  int chromaWidth = width, chromaHeight = height;
  switch (chroma) {
    case Chroma::kMono:
      return layout;
    case Chroma::k420:
      chromaWidth = (width + 1) / 2;
      chromaHeight = (height + 1) / 2;
      break;
    case Chroma::k422:
      chromaWidth = (width + 1) / 2;
      break;
    case Chroma::k411:
      chromaWidth = (width + 3) / 4;
      break;
    case Chroma::k444:
    case Chroma::k444Alpha:
      break;
  }
  layout.Add(chromaWidth, chromaHeight);
  layout.Add(chromaWidth, chromaHeight);
  if (chroma == Chroma::k444Alpha) layout.Add(width, height);
  return layout;
}

int Y4mReader::Getc() {
  // The cast keeps a 0xff byte at 255; as a signed char it would be -1 and look like EOF.
  if (startUsed_ < start_.size()) return static_cast<unsigned char>(start_[startUsed_++]);
  return getc(in_);
}

// Empties what is left of start_ before touching the file, sharing startUsed_ with Getc, so lines
// and frame data can be read in turn without losing a byte. A result below bytes means the input
// ended or failed.
size_t Y4mReader::Read(uint8_t* data, size_t bytes) {
  size_t n = std::min(bytes, start_.size() - startUsed_);
  memcpy(data, start_.data() + startUsed_, n);
  startUsed_ += n;
  if (n < bytes) n += fread(data + n, 1, bytes - n, in_);
  return n;
}

// Reads up to and without the newline. kEof at the end of input before any byte.
Y4mReader::Line Y4mReader::ReadLine(std::string* line) {
  line->clear();
  int c = Getc();
  if (c == EOF) return Line::kEof;
  while (c != '\n') {
    // The bytes read so far stay in line, and the callers look at them to choose their message.
    if (c == EOF) return Line::kTruncated;
    // Bounds the memory that input without any newline can take.
    if (line->size() >= kMaxLine) return Line::kTooLong;
    line->push_back(static_cast<char>(c));
    c = Getc();
  }
  return Line::kOk;
}

bool Y4mReader::ReadHeader(Y4mHeader* header, std::string* error) {
  std::string line;
  const Line got = ReadLine(&line);
  if (got == Line::kEof) {
    *error = ferror(in_) ? ReadErrorText(in_) : "is empty";
    return false;
  }
  // Tested before the line's own state, so that some other file with a very long or unfinished
  // first line is reported as not a stream rather than as a bad header.
  if (line.compare(0, sizeof(kMagic) - 1, kMagic) != 0 ||
      (line.size() > sizeof(kMagic) - 1 && line[sizeof(kMagic) - 1] != ' ')) {
    *error = "not a YUV4MPEG2 stream (no YUV4MPEG2 header)";
    return false;
  }
  if (got != Line::kOk) {
    *error = got == Line::kTooLong ? "the header line is too long" : "the header is truncated";
    return false;
  }
  // The added 1 is the newline, which ReadLine consumes but does not return.
  bytes_ = static_cast<long long>(line.size()) + 1;
  return ParseY4mHeader(line.substr(sizeof(kMagic) - 1), header, error);
}

// Tells three endings apart: kEnd when the input stops cleanly between frames, kError when reading
// fails, and kDamaged when the bytes are there but do not make a whole frame. After the last two,
// data may be partly overwritten.
Y4mReader::Result Y4mReader::ReadFrame(uint8_t* data, size_t bytes, std::string* params,
                                       std::string* error,
                                       const std::function<void(size_t)>& grow) {
  const std::string frameName = "frame " + std::to_string(frames_ + 1);
  std::string line;
  const Line got = ReadLine(&line);
  if (got == Line::kEof) {
    if (ferror(in_)) {
      *error = ReadErrorText(in_);
      return Result::kError;
    }
    return Result::kEnd;
  }
  // A failed read also ends the line early, so this comes first; otherwise it would be reported as
  // a truncated stream.
  if (ferror(in_)) {
    *error = ReadErrorText(in_);
    return Result::kError;
  }
  // Catches input that stops inside the word itself, such as FRA. The next test would otherwise
  // say that the frame does not start with FRAME.
  if (got == Line::kTruncated && std::string("FRAME").compare(0, line.size(), line) == 0) {
    *error = frameName + " is truncated in its FRAME line";
    return Result::kDamaged;
  }
  if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
    *error = frameName + " does not start with FRAME";
    return Result::kDamaged;
  }
  if (got != Line::kOk) {
    *error = frameName + (got == Line::kTooLong ? " has a FRAME line that is too long"
                                                : " is truncated in its FRAME line");
    return Result::kDamaged;
  }
  *params = line.substr(5);
  size_t n = 0;
  if (!grow) {
    n = Read(data, bytes);
  } else {
    // Memory is asked for only as bytes arrive, so a header declaring a huge frame costs at most
    // one chunk more than the input holds. data is not fetched again after grow, so grow must make
    // the bytes usable at the same address.
    while (n < bytes) {
      const size_t chunk = std::min(bytes - n, kReadChunk);
      grow(n + chunk);
      const size_t got = Read(data + n, chunk);
      n += got;
      if (got < chunk) break;
    }
  }
  if (n != bytes) {
    if (ferror(in_)) {
      *error = ReadErrorText(in_);
      return Result::kError;
    }
    *error = frameName + " is truncated (" + std::to_string(n) + " of " + std::to_string(bytes) +
             " bytes)";
    return Result::kDamaged;
  }
  // Both counters move only once a frame is complete, so after a damaged one they still describe
  // the last whole frame.
  bytes_ += static_cast<long long>(line.size()) + 1 + static_cast<long long>(bytes);
  ++frames_;
  return Result::kFrame;
}

// params goes out just as ReadFrame gave it, with its leading space or empty. Success means that
// the stream took the bytes; buffered data can still fail when it is flushed or closed.
bool WriteY4mFrame(FILE* out, const std::string& params, const uint8_t* data, size_t bytes) {
  const std::string line = "FRAME" + params + "\n";
  return fwrite(line.data(), 1, line.size(), out) == line.size() &&
         fwrite(data, 1, bytes, out) == bytes;
}

}  // namespace kscale
