/*
 * Turns size text and size options into a checked output width and height. ParseSize() reads both
 * sides from text, while ResolveSize() derives them from a request and the source's size. Both end
 * in CheckSize(), so a true result means that the sides are positive and within the limits. On
 * failure the outputs may already hold partial values.
 */
#include "output_size.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>

namespace kscale {

bool CheckSize(int width, int height, std::string* error) {
  const std::string text = std::to_string(width) + "x" + std::to_string(height);
  if (width <= 0 || height <= 0) {
    *error = "size " + text + " is empty";
    return false;
  }
  if (width > kMaxSide || height > kMaxSide || static_cast<long long>(width) * height > kMaxArea) {
    *error = "size " + text + " is too large (at most " + std::to_string(kMaxSide) +
             " on a side and " + std::to_string(kMaxArea) + " samples)";
    return false;
  }
  return true;
}

bool ParseSide(const std::string& text, int* value) {
  // Nine digits reach at most 999999999, which fits an int, so atoi() cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *value = atoi(text.c_str());
  return true;
}

bool ParseSize(const std::string& text, int* width, int* height, std::string* error) {
  const size_t x = text.find_first_of("xX*");
  // Splitting at the first separator is enough: in 1280x720x2 the second part is 720x2, which
  // ParseSide() refuses.
  if (x == std::string::npos || !ParseSide(text.substr(0, x), width) ||
      !ParseSide(text.substr(x + 1), height)) {
    *error = "size '" + text + "' is not WIDTHxHEIGHT, e.g. 1280x720";
    return false;
  }
  return CheckSize(*width, *height, error);
}

namespace {

bool Round(double value, int* out, std::string* error) {
  // Rejecting huge values here keeps lround() in range; the exact limit is left to CheckSize().
  if (!(value < 2.0 * kMaxSide)) {  // also catches NaN
    *error = "the output size is too large";
    return false;
  }
  const long rounded = lround(value);
  *out = rounded < 1 ? 1 : static_cast<int>(rounded);
  return true;
}

}  // namespace

bool ResolveSize(const SizeRequest& request, int srcWidth, int srcHeight, int* width, int* height,
                 std::string* error) {
  // A scale factor wins over any sides given with it.
  if (request.scale > 0) {
    if (!Round(srcWidth * request.scale, width, error) ||
        !Round(srcHeight * request.scale, height, error)) {
      return false;
    }
  } else if (request.width > 0 && request.height > 0) {
    *width = request.width;
    *height = request.height;
  } else if (request.width > 0) {
    *width = request.width;
    // Width 640 for a 1920x1080 source gives 640 x 1080 / 1920 = 360.
    if (!Round(static_cast<double>(request.width) * srcHeight / srcWidth, height, error)) {
      return false;
    }
  } else if (request.height > 0) {
    *height = request.height;
    if (!Round(static_cast<double>(request.height) * srcWidth / srcHeight, width, error)) {
      return false;
    }
  } else {
    *error = "no output size: give --size, --width, --height or --scale";
    return false;
  }
  return CheckSize(*width, *height, error);
}

}  // namespace kscale
