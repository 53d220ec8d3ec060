/*
 * Turns a list of plane cases into guarded source and destination planes, together with the
 * descriptors that the 8-bit and 16-bit scaling calls take. RandomLayout draws only gaps,
 * directions and guard sides, so sizes and channels have to come from the caller. The FramePlanes
 * constructor fills, masks and then locks each source before it takes the descriptors.
 */
#include "support/frame_cases.h"

#include <sstream>

std::string Describe(const std::vector<PlaneCase>& planes) {
  std::ostringstream out;
  for (const PlaneCase& p : planes) {
    out << " [" << p.srcWidth << "x" << p.srcHeight << " -> " << p.dstWidth << "x" << p.dstHeight
        << " c" << p.channels << " gaps " << p.srcGap << "/" << p.dstGap
        << (p.srcUp ? " src-up" : "") << (p.dstUp ? " dst-up" : "") << "]";
  }
  return out.str();
}

void RandomLayout(runner::GeometrySource& gen, PlaneCase* p) {
  // Zero is listed twice, so two of the six indices leave the rows without a gap.
  const size_t gaps[] = {0, 0, 1, 7, 16, 61};
  p->srcGap = gaps[gen.Pick(0, 5)];
  p->dstGap = gaps[gen.Pick(0, 5)];
  p->srcUp = gen.Pick(0, 3) == 0;
  p->dstUp = gen.Pick(0, 3) == 0;
  p->srcGuardBefore = gen.Pick(0, 1) == 0;
  p->dstGuardBefore = gen.Pick(0, 1) == 0;
}

FramePlanes::FramePlanes(const std::vector<PlaneCase>& planes, uint32_t seed, int sampleBytes,
                         int bits) {
  const size_t size = static_cast<size_t>(sampleBytes);
  for (size_t p = 0; p < planes.size(); ++p) {
    const PlaneCase& c = planes[p];
    srcs.push_back(std::make_unique<StridedPlane>(c.srcWidth, c.srcHeight, c.channels,
                                                  c.srcGap * size, c.srcUp, c.srcGuardBefore,
                                                  sampleBytes));
    // Adding the plane's index gives each plane of a frame its own fill seed.
    srcs.back()->Fill(seed + static_cast<uint32_t>(p));
    if (sampleBytes == 2 && bits > 0) {
      // With bits 10 the mask is 1023, with bits 16 it is 65535 and changes nothing.
      const uint16_t mask = static_cast<uint16_t>((1u << bits) - 1);
      for (int r = 0; r < c.srcHeight; ++r) {
        uint16_t* row = srcs.back()->Row16(r);
        for (int x = 0; x < c.srcWidth * c.channels; ++x) row[x] &= mask;
      }
    }
    // Has to follow the masking, which still writes to the rows.
    srcs.back()->MakeReadOnly();
    dsts.push_back(std::make_unique<StridedPlane>(c.dstWidth, c.dstHeight, c.channels,
                                                  c.dstGap * size, c.dstUp, c.dstGuardBefore,
                                                  sampleBytes));
    // The planes are held by pointer, so growth of srcs and dsts does not move the plane objects
    // these descriptors come from.
    src.push_back(srcs.back()->Source());
    dst.push_back(dsts.back()->Destination());
    src16.push_back(srcs.back()->Source16());
    dst16.push_back(dsts.back()->Destination16());
  }
}
