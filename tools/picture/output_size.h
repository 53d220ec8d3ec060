// Output sizes: parsing "WxH" and deriving the output size from the options.
#pragma once

#include <string>

namespace kscale {

// Largest side and area the tool accepts for any image, input or output (--max-pixels
// goes up to the area). Well inside what the library supports; the area is what a 32-bit
// process can hold a few planes of, and twice that in a 64-bit one.
constexpr int kMaxSide = 32768;
constexpr long long kMaxArea = sizeof(void*) >= 8 ? 1LL << 28 : 1LL << 27;

// Checks a size against the limits; on failure says what is wrong, e.g. "size 0x10 is
// empty".
bool CheckSize(int width, int height, std::string* error);

// A whole decimal number of at most nine digits, nothing else.
bool ParseSide(const std::string& text, int* value);

// Parses "WxH" (also "W*H" or "WXH"), both sides checked.
bool ParseSize(const std::string& text, int* width, int* height, std::string* error);

// What the options asked for; zero fields were not given.
struct SizeRequest {
  int width = 0;
  int height = 0;
  double scale = 0;
  double scaleHeight = 0;  // a factor of its own for the height (geometry "50x25%")
  // For both sides given: 0 exact; 'f' fit inside keeping the aspect; '^' fill the box
  // keeping the aspect. '>' and '<' below: only shrink, only enlarge.
  char fit = 0;
  char only = 0;
  // A side derived from the aspect ratio is rounded to a multiple of these (the chroma
  // subsampling of a stream, as ffmpeg does for 4:2:0).
  int widthMultiple = 1;
  int heightMultiple = 1;
};

// Parses an ImageMagick-style geometry: "50%", "50x25%", "640" or "640x" (width), "x480"
// (height), "640x480" (fit inside, keeping the aspect), "640x480!" (exact), "640x480^"
// (fill, keeping the aspect); a trailing '>' only shrinks and '<' only enlarges.
bool ParseGeometry(const std::string& text, SizeRequest* request, std::string* error);

// The output size for a source of srcWidth x srcHeight: both sides given, one side with
// the other from the source's aspect ratio, or both multiplied by the scale factor,
// rounded to the nearest sample and at least 1.
bool ResolveSize(const SizeRequest& request, int srcWidth, int srcHeight, int* width, int* height,
                 std::string* error);

// A rectangle to keep of the input, before scaling: ImageMagick's WxH+X+Y.
struct CropRequest {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
};

// Parses "WxH+X+Y" (also "WxH", at the top left).
bool ParseCrop(const std::string& text, CropRequest* crop, std::string* error);

// Checks that the crop lies inside a picture of width x height.
bool CheckCrop(const CropRequest& crop, int width, int height, std::string* error);

}  // namespace kscale
