#include "picture/test_card.h"

#include <math.h>

namespace kscale {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// 75% bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Rgb kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                         {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};

class Canvas {
 public:
  explicit Canvas(Picture* picture) : p_(picture) {}
  void Set(int x, int y, Rgb c) {
    uint8_t* px = p_->Row(y) + 3 * static_cast<size_t>(x);
    px[0] = c.r;
    px[1] = c.g;
    px[2] = c.b;
  }
  void Grey(int x, int y, int v) {
    const uint8_t g = static_cast<uint8_t>(v);
    Set(x, y, {g, g, g});
  }

 private:
  Picture* p_;
};

constexpr double kPi = 3.14159265358979323846;

uint8_t Ramp(int x, int width) {
  return static_cast<uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
}

}  // namespace

Picture MakeTestCard(int width, int height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.channels = 3;
  picture.pixels.assign(static_cast<size_t>(width) * height * 3, 0);
  Canvas canvas(&picture);

  const int barsEnd = height * 3 / 16;
  const int middleEnd = height * 13 / 16;
  for (int y = 0; y < barsEnd; ++y) {
    for (int x = 0; x < width; ++x) canvas.Set(x, y, kBars[x * 8 / width]);
  }

  // Zone plate: phase k r^2 has local frequency k r / pi cycles per sample, which is
  // one half (the sampling limit) at r = radius.
  const int middleHeight = middleEnd - barsEnd;
  const int side = middleHeight < width / 2 ? middleHeight : width / 2;
  const double radius = side / 2.0;
  const double k = radius > 0 ? kPi / (2.0 * radius) : 0;
  for (int y = barsEnd; y < middleEnd; ++y) {
    for (int x = 0; x < side; ++x) {
      const double dx = x + 0.5 - radius;
      const double dy = y - barsEnd + 0.5 - middleHeight / 2.0;
      canvas.Grey(x, y, static_cast<int>(lround(127.5 + 127.5 * cos(k * (dx * dx + dy * dy)))));
    }
  }

  // Beside it: vertical lines in four groups of periods 2 to 5 above; below, horizontal
  // lines of periods 2 to 4 on the left and a one-sample grid every 8 samples on the right.
  const int restWidth = width - side;
  const int linesEnd = barsEnd + middleHeight / 2;
  for (int y = barsEnd; y < middleEnd; ++y) {
    for (int x = side; x < width; ++x) {
      const int u = x - side;
      int v;
      if (y < linesEnd) {
        const int period = 2 + u * 4 / restWidth;
        v = u % period == 0 ? 255 : 0;
      } else if (u < restWidth / 2) {
        const int period = 2 + (y - linesEnd) * 3 / (middleEnd - linesEnd);
        v = (y - linesEnd) % period == 0 ? 255 : 0;
      } else {
        const int gx = u - restWidth / 2;
        v = (gx % 8 == 0 || (y - linesEnd) % 8 == 0) ? 255 : 32;
      }
      canvas.Grey(x, y, v);
    }
  }

  // Ramps, black to full, in four strips.
  const int rampHeight = height - middleEnd;
  for (int y = middleEnd; y < height; ++y) {
    const int strip = (y - middleEnd) * 4 / rampHeight;
    for (int x = 0; x < width; ++x) {
      const uint8_t v = Ramp(x, width);
      const Rgb colours[] = {{v, v, v}, {v, 0, 0}, {0, v, 0}, {0, 0, v}};
      canvas.Set(x, y, colours[strip]);
    }
  }
  return picture;
}

}  // namespace kscale
