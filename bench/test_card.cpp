#include "test_card.h"

#include <math.h>

namespace bench {
namespace {

uint8_t Clamp(double v) {
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v + 0.5);
}

// cos(pi r^2 / span) has a local frequency of r / span cycles per sample: with the
// region's diagonal as the span, the sampling limit is reached at its corners.
uint8_t ZonePlate(int x, int y, int w, int h) {
  const double dx = x - w / 2.0;
  const double dy = y - h / 2.0;
  const double span = hypot(w, h);
  return Clamp(128 + 112 * cos(M_PI * (dx * dx + dy * dy) / span));
}

// Bands of one-sample lines, vertical in the upper half and horizontal in the lower, with
// periods of 2, 3, 4, 5, 6 and 8 samples.
uint8_t FineLines(int x, int y, int w, int h) {
  static const int kPeriods[] = {2, 3, 4, 5, 6, 8};
  const int bands = sizeof kPeriods / sizeof kPeriods[0];
  const bool vertical = y < h / 2;
  const int across = vertical ? x : y - h / 2;
  const int extent = vertical ? w : h - h / 2;
  const int band = across * bands / (extent > 0 ? extent : 1);
  const int period = kPeriods[band < bands ? band : bands - 1];
  return across % period == 0 ? 16 : 235;
}

// A one-sample grid every 16 samples and a diagonal, on mid grey.
uint8_t Grid(int x, int y, int w, int h) {
  if (x % 16 == 0 || y % 16 == 0) return 235;
  const int side = w < h ? w : h;
  if (side > 0 && (x * side / (w > 0 ? w : 1) == y * side / (h > 0 ? h : 1))) return 16;
  return 96;
}

// A horizontal ramp above, eight hard steps below.
uint8_t Gradients(int x, int y, int w, int h) {
  if (y < h / 2) return Clamp(255.0 * x / (w > 1 ? w - 1 : 1));
  return static_cast<uint8_t>(16 + (x * 8 / (w > 0 ? w : 1)) * 31);
}

}  // namespace

void DrawTestCard(uint8_t* data, int width, int height, int phase) {
  const int halfW = width / 2;
  const int halfH = height / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The quadrants trade places with the phase, so each plane of a frame differs.
      const int quadrant = ((x >= halfW ? 1 : 0) + (y >= halfH ? 2 : 0) + phase) % 4;
      const int qx = x >= halfW ? x - halfW : x;
      const int qy = y >= halfH ? y - halfH : y;
      const int qw = x >= halfW ? width - halfW : halfW;
      const int qh = y >= halfH ? height - halfH : halfH;
      uint8_t v;
      switch (quadrant) {
        case 0:
          v = ZonePlate(qx, qy, qw, qh);
          break;
        case 1:
          v = FineLines(qx, qy, qw, qh);
          break;
        case 2:
          v = Grid(qx, qy, qw, qh);
          break;
        default:
          v = Gradients(qx, qy, qw, qh);
          break;
      }
      data[static_cast<long>(y) * width + x] = v;
    }
  }
}

}  // namespace bench
