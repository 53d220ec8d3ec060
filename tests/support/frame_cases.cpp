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
  const size_t gaps[] = {0, 0, 1, 7, 16, 61};
  p->srcGap = gaps[gen.Pick(0, 5)];
  p->dstGap = gaps[gen.Pick(0, 5)];
  p->srcUp = gen.Pick(0, 3) == 0;
  p->dstUp = gen.Pick(0, 3) == 0;
  p->srcGuardBefore = gen.Pick(0, 1) == 0;
  p->dstGuardBefore = gen.Pick(0, 1) == 0;
}

FramePlanes::FramePlanes(const std::vector<PlaneCase>& planes, uint32_t seed) {
  for (size_t p = 0; p < planes.size(); ++p) {
    const PlaneCase& c = planes[p];
    srcs.push_back(std::make_unique<StridedPlane>(c.srcWidth, c.srcHeight, c.channels, c.srcGap,
                                                  c.srcUp, c.srcGuardBefore));
    srcs.back()->Fill(seed + static_cast<uint32_t>(p));
    srcs.back()->MakeReadOnly();
    dsts.push_back(std::make_unique<StridedPlane>(c.dstWidth, c.dstHeight, c.channels, c.dstGap,
                                                  c.dstUp, c.dstGuardBefore));
    src.push_back(srcs.back()->Source());
    dst.push_back(dsts.back()->Destination());
  }
}
