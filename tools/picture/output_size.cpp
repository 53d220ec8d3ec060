/*
 * Reads sizes, geometries and crops from text and works out the output size for a given source.
 * ParseGeometry() only fills a SizeRequest, where zero means not given; ResolveSize() later
 * combines it with the source's size, so one request can serve sources of different sizes. The
 * paths that produce an output size finish in CheckSize(). Crops go through ParseCrop() for their
 * syntax and then CheckCrop() once the picture's size is known.
 */
#include "picture/output_size.h"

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
  // The area is a limit of its own: 32768x8192 is exactly 2^28 and passes in a 64-bit process,
  // while 32768x32768 has allowed sides but four times that area.
  if (width > kMaxSide || height > kMaxSide || static_cast<long long>(width) * height > kMaxArea) {
    *error = "size " + text + " is too large (at most " + std::to_string(kMaxSide) +
             " on a side and " + std::to_string(kMaxArea) + " samples)";
    return false;
  }
  return true;
}

bool ParseSide(const std::string& text, int* value) {
  // The length limit keeps the value at or below 999999999, within an int. Signs and spaces fail
  // the digit test below.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *value = atoi(text.c_str());
  return true;
}

bool ParseSize(const std::string& text, int* width, int* height, std::string* error) {
  const size_t x = text.find_first_of("xX*");
  if (x == std::string::npos || !ParseSide(text.substr(0, x), width) ||
      !ParseSide(text.substr(x + 1), height)) {
    *error = "size '" + text + "' is not WIDTHxHEIGHT, e.g. 1280x720";
    return false;
  }
  return CheckSize(*width, *height, error);
}

namespace {

bool Round(double value, int* out, std::string* error, int multiple = 1) {
  // Values from 65536 up stop here, before the conversion to an integer; those between the side
  // limit and this bound are left to CheckSize().
  if (!(value < 2.0 * kMaxSide)) {  // also catches NaN
    *error = "the output size is too large";
    return false;
  }
  // Rounds to the nearest multiple, halves upwards: 405 with a multiple of 2 is 202.5 pairs, so
  // 203 pairs or 406. A result below one multiple is raised to it, so a very flat picture keeps a
  // usable side.
  const long rounded = lround(value / multiple) * multiple;
  *out = rounded < multiple ? multiple : static_cast<int>(rounded);
  return true;
}

// A positive finite decimal number, e.g. "50" or "12.5".
bool ParsePercent(const std::string& text, double* value) {
  // The character test keeps out what strtod() would otherwise accept, such as signs, exponents,
  // hexadecimal and inf.
  if (text.empty() || text.size() > 12 ||
      text.find_first_not_of("0123456789.") != std::string::npos) {
    return false;
  }
  char* end = nullptr;
  *value = strtod(text.c_str(), &end);
  // Text such as 1.2.3 passes the character test, but strtod() stops at the second point and the
  // end check refuses it.
  return *end == '\0' && *value > 0 && isfinite(*value);
}

}  // namespace

bool ParseGeometry(const std::string& text, SizeRequest* request, std::string* error) {
  *request = SizeRequest();
  const std::string bad = "geometry '" + text +
                          "' is not one of N%, NxM%, W, Wx, xH, WxH, WxH!, WxH^ (with > or < "
                          "to only shrink or enlarge)";
  std::string body = text;
  char flag = 0;
  // The trailing flag is taken off first, so 640x480> leaves 640x480 to be parsed and > to be
  // applied at the end.
  if (!body.empty() && std::string("!^><").find(body.back()) != std::string::npos) {
    flag = body.back();
    body.pop_back();
  }
  // The position stays valid when the percent sign is removed below, since that is the last
  // character.
  const size_t x = body.find_first_of("xX");
  if (!body.empty() && body.back() == '%') {
    body.pop_back();
    double a = 0, b = 0;
    // Percentages take no flag, so 50%> is refused.
    if (flag != 0) {
      *error = bad;
      return false;
    }
    if (x == std::string::npos
            ? !ParsePercent(body, &a)
            : !ParsePercent(body.substr(0, x), &a) || !ParsePercent(body.substr(x + 1), &b)) {
      *error = bad;
      return false;
    }
    request->scale = a / 100;
    // With a single percentage b stays 0 and scaleHeight stays unset, which makes ResolveSize()
    // use the one factor for both sides. 50x25% gives 0.5 and 0.25.
    if (b > 0) request->scaleHeight = b / 100;
    return true;
  }
  const std::string w = x == std::string::npos ? body : body.substr(0, x);
  const std::string h = x == std::string::npos ? std::string() : body.substr(x + 1);
  // One side may be missing, but not both, and the exact and fill flags need a full box to work
  // with.
  if ((w.empty() && h.empty()) || (!w.empty() && !ParseSide(w, &request->width)) ||
      (!h.empty() && !ParseSide(h, &request->height)) ||
      ((flag == '!' || flag == '^') && (w.empty() || h.empty()))) {
    *error = bad;
    return false;
  }
  // An explicit zero has to be refused here, because in the request it would read as a side that
  // was not given.
  if ((!w.empty() && (request->width < 1 || request->width > kMaxSide)) ||
      (!h.empty() && (request->height < 1 || request->height > kMaxSide))) {
    *error = "geometry '" + text + "' has a side outside 1 to " + std::to_string(kMaxSide);
    return false;
  }
  // Exact sizes leave fit at 0. Any other full box keeps the aspect ratio, including one with > or
  // <.
  if (!w.empty() && !h.empty() && flag != '!') request->fit = flag == '^' ? '^' : 'f';
  if (flag == '>' || flag == '<') request->only = flag;
  return true;
}

bool ResolveSize(const SizeRequest& request, int srcWidth, int srcHeight, int* width, int* height,
                 std::string* error) {
  // Only shrinking or only enlarging keeps a source that is already the way asked for.
  if (request.only != 0) {
    // One side over the box is enough to shrink, but both must be under it to enlarge. With
    // 640x480> an 800x400 source shrinks to 640x320; with 640x480< a 600x480 source stays as it
    // is. A side not given neither calls for shrinking nor prevents enlarging.
    const bool wider = request.width > 0 && srcWidth > request.width;
    const bool taller = request.height > 0 && srcHeight > request.height;
    const bool narrower = request.width == 0 || srcWidth < request.width;
    const bool shorter = request.height == 0 || srcHeight < request.height;
    if (request.only == '>' ? !(wider || taller) : !(narrower && shorter)) {
      *width = srcWidth;
      *height = srcHeight;
      return CheckSize(*width, *height, error);
    }
  }
  if (request.scale > 0) {
    const double scaleHeight = request.scaleHeight > 0 ? request.scaleHeight : request.scale;
    if (!Round(srcWidth * request.scale, width, error) ||
        !Round(srcHeight * scaleHeight, height, error)) {
      return false;
    }
  } else if (request.width > 0 && request.height > 0 && request.fit != 0) {
    // The side that limits (fit) or overflows (fill) is taken as given.
    const bool byWidth =
        (static_cast<long long>(request.width) * srcHeight <=
         static_cast<long long>(request.height) * srcWidth) == (request.fit == 'f');
    // For a 640x480 box and a 1920x1080 source, 640 x 1080 is less than 480 x 1920, so the width
    // limits. Fit takes width 640 and derives height 360; fill takes height 480 and derives width
    // 853.
    if (byWidth) {
      *width = request.width;
      if (!Round(static_cast<double>(request.width) * srcHeight / srcWidth, height, error,
                 request.heightMultiple)) {
        return false;
      }
    } else {
      *height = request.height;
      if (!Round(static_cast<double>(request.height) * srcWidth / srcHeight, width, error,
                 request.widthMultiple)) {
        return false;
      }
    }
  } else if (request.width > 0 && request.height > 0) {
    *width = request.width;
    *height = request.height;
  } else if (request.width > 0) {
    *width = request.width;
    if (!Round(static_cast<double>(request.width) * srcHeight / srcWidth, height, error,
               request.heightMultiple)) {
      return false;
    }
  } else if (request.height > 0) {
    *height = request.height;
    if (!Round(static_cast<double>(request.height) * srcWidth / srcHeight, width, error,
               request.widthMultiple)) {
      return false;
    }
  } else {
    *error = "no output size: give --size, --geometry, --width, --height or --scale";
    return false;
  }
  return CheckSize(*width, *height, error);
}

bool ParseCrop(const std::string& text, CropRequest* crop, std::string* error) {
  const size_t plus = text.find('+');
  // Without a plus sign this is the whole text, and the offsets keep their zeros.
  std::string size = text.substr(0, plus);
  std::string error2;
  *crop = CropRequest();
  bool ok = ParseSize(size, &crop->width, &crop->height, &error2);
  if (ok && plus != std::string::npos) {
    const size_t second = text.find('+', plus + 1);
    // In 640x480+10+20 the signs are at 7 and 10, giving 10 and 20. A third sign would land in the
    // last part and fail as a non-digit, as does a negative offset.
    ok = second != std::string::npos &&
         ParseSide(text.substr(plus + 1, second - plus - 1), &crop->x) &&
         ParseSide(text.substr(second + 1), &crop->y);
  }
  if (!ok) {
    *error = "crop '" + text + "' is not WIDTHxHEIGHT+X+Y, e.g. 640x480+10+20";
    return false;
  }
  return true;
}

// Expects offsets that are not negative, as ParseCrop() delivers them. Touching the edge is
// allowed: a crop 640 wide at x 1280 fits a width of 1920. The sums are made in 64 bits so that
// they cannot wrap.
bool CheckCrop(const CropRequest& crop, int width, int height, std::string* error) {
  if (static_cast<long long>(crop.x) + crop.width > width ||
      static_cast<long long>(crop.y) + crop.height > height) {
    *error = "the crop " + std::to_string(crop.width) + "x" + std::to_string(crop.height) + "+" +
             std::to_string(crop.x) + "+" + std::to_string(crop.y) + " does not lie inside " +
             std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  return true;
}

}  // namespace kscale
