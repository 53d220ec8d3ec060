// The checkasm-style runner: random geometries, guarded buffers and a seed, shared by the
// suites that compare the library with the reference model and each faster processor
// level with the MMX level. Sources are read-only and flush against a no-access page;
// destinations have marker bytes before them and a no-access page right after their last
// sample, so a read or write outside a plane faults or shows.
#pragma once

#include <stdint.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dispatch/cpu_level.h"
#include "kaldrix.h"
#include "support/guarded_buffer.h"

namespace runner {

const size_t kMarkerBytes = 32;
const uint8_t kMarker = 0xA5;

// The reference model costs tens of nanoseconds a sample; planes are capped so that a few
// thousand images take a few seconds.
const int kMaxPlaneSamples = 16000;

// The seed of a run: KALDRIX_TEST_SEED when set, else the suite's own. Failures print it,
// so a failing case can be run again alone.
uint32_t TestSeed(uint32_t fallback);

// The levels this processor has, MMX first.
std::vector<kaldrix::CpuLevel> AvailableLevels();

struct PlaneGeometry {
  int srcWidth, srcHeight, dstWidth, dstHeight;
  bool present;
};

std::string Describe(const PlaneGeometry (&g)[3]);

// Source to destination size ratios whose column tables repeat with a short period (every
// d / gcd(s, d) columns the source index moves on by s / gcd(s, d) whole samples):
// 3:4, 4:3, 1:2, 2:3, 3:8 and others of periods of 1 to 4 groups (up to 32 columns), and a
// few beyond.
struct SizeRatio {
  int src, dst;
};
const std::vector<SizeRatio>& ExactRatios();

class GeometrySource {
 public:
  explicit GeometrySource(uint32_t seed) : rng_(seed) {}

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  uint8_t Byte() { return static_cast<uint8_t>(rng_()); }
  uint32_t Word() { return static_cast<uint32_t>(rng_()); }

  // Sizes over the whole range, with small ones (where every tail and layout case lives)
  // drawn more often.
  int Size(int largest);
  void Pair(int* width, int* height);
  // Sizes in one of ExactRatios(), scaled by a random factor.
  void ExactRatio(int* src, int* dst, int largest);
  // A plane: the same size, twice or half (as between luma and chroma), or any.
  PlaneGeometry Plane();
  // Three planes, sometimes as luma with two half-size chroma planes.
  void Image(PlaneGeometry (&g)[3]);

 private:
  std::mt19937 rng_;
};

// One plane's memory for one call.
struct PlaneBuffers {
  std::unique_ptr<GuardedBuffer> src, dst;
  std::vector<uint8_t> srcCopy;

  uint8_t* SrcData() const { return src ? src->data() : nullptr; }
  uint8_t* DstData() const { return dst ? dst->data() + kMarkerBytes : nullptr; }
};

PlaneBuffers MakePlane(const PlaneGeometry& g, GeometrySource& gen);

typedef int32_t(KALDRIX_CALL* ResizeFn)(ScalerContext*, const ImageDesc*, const ImageDesc*);

// Scales one image through a checked call and checks it against the reference model;
// returns a description of the first fault, or "". `resize` is the testing build's own
// ScalerResize by default, or a loaded module's.
std::string ScaleAndCheck(ScalerContext* context, const PlaneGeometry (&g)[3], GeometrySource& gen,
                          ResizeFn resize = ScalerResize);

// One source row through every level's row pass (the MMX level runs the generated
// routine), and through every level's pass without code, each against the reference row
// and guarded on both sides; "" or the fault. Where the system refuses executable memory
// only the passes without code run.
// *planShape, when given, receives the plan's kind and window count as kind * 4 + windows.
// *planCycle, when given, receives the plan's cycle of repeating groups (0: none).
// *down34Blocks, when given, the 24-column blocks the 3:4 kernels take (0: none).
std::string CheckRowPassAtEveryLevel(int srcWidth, int dstWidth, GeometrySource& gen,
                                     int* planShape = nullptr, int* planCycle = nullptr,
                                     int* down34Blocks = nullptr);

// The blends and the copy of every level, and the streamed ones of the faster levels, over
// rows of n samples, against the MMX kernels and the reference arithmetic. The faster
// levels get inputs that end at a no-access page; the MMX kernels, which read whole
// groups, get the 7 bytes of room they need.
std::string CheckKernelsAtEveryLevel(uint32_t n, GeometrySource& gen);

}  // namespace runner
