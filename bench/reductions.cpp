/*
 * Scores the reduction methods against a reference computed here. RunReductionQuality draws each
 * image once at full size, and for each workload LanczosReference turns that plane into the target
 * picture, using one LanczosKernel per direction. Each method then scales the same plane, and Psnr
 * and Ssim compare its output with the reference before the scores join one JSON text. Nothing is
 * written until all comparisons are done.
 */
#include "reductions.h"

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "card_planes.h"
#include "methods.h"
#include "photo.h"
#include "quality.h"

namespace bench {
namespace {

// One direction of a Lanczos-3 resampling, as Pillow and ImageMagick define it for
// reductions: centres aligned, the kernel stretched by the reduction factor (so it
// low-passes as it reduces), cut at the picture's edges and renormalised there.
struct Kernel {
  // weights[j][t] applies to source sample first[j] + t. The lists differ in length, since those
  // near an edge are cut short.
  std::vector<int> first;
  std::vector<std::vector<double>> weights;
};

// The formula is 0/0 at x = 0, so the limit 1 is returned there. From |x| = 3 outward the kernel
// is zero.
double Lanczos3(double x) {
  if (x == 0) return 1;
  if (fabs(x) >= 3) return 0;
  const double px = M_PI * x;
  return 3 * sin(px) * sin(px / 3) / (px * px);
}

// For 3840 to 1920, scale is 2 and support 6. Output 0 has its centre at 1, so the range -5 to 7
// is cut to samples 0 to 6, while output 10, centred at 21, takes the twelve samples 15 to 26.
// When enlarging, stretch stays 1 and the support stays 3.
Kernel LanczosKernel(int src, int dst) {
  const double scale = static_cast<double>(src) / dst;
  const double stretch = scale > 1 ? scale : 1;
  const double support = 3 * stretch;
  Kernel k;
  k.first.resize(dst);
  k.weights.resize(dst);
  for (int j = 0; j < dst; ++j) {
    const double centre = (j + 0.5) * scale;  // in source coordinates, sample i at i + 0.5
    int lo = static_cast<int>(floor(centre - support));
    int hi = static_cast<int>(ceil(centre + support));
    if (lo < 0) lo = 0;
    if (hi > src) hi = src;
    double total = 0;
    std::vector<double>& w = k.weights[j];
    for (int i = lo; i < hi; ++i) {
      w.push_back(Lanczos3((i + 0.5 - centre) / stretch));
      total += w.back();
    }
    // Dividing by the sum makes the weights add up to 1, so a flat area keeps its level even where
    // the edge cut samples off.
    for (double& v : w) v /= total;
    k.first[j] = lo;
  }
  return k;
}

// Filters rows first, then columns. The intermediate rows stay unrounded doubles, so the result is
// rounded only once, at the end.
void LanczosReference(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh) {
  const Kernel h = LanczosKernel(sw, dw), v = LanczosKernel(sh, dh);
  std::vector<double> rows(static_cast<size_t>(sh) * dw);
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < dw; ++x) {
      double sum = 0;
      for (size_t t = 0; t < h.weights[x].size(); ++t) {
        sum += h.weights[x][t] * src[static_cast<size_t>(y) * sw + h.first[x] + t];
      }
      rows[static_cast<size_t>(y) * dw + x] = sum;
    }
  }
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      double sum = 0;
      for (size_t t = 0; t < v.weights[y].size(); ++t) {
        sum += v.weights[y][t] * rows[(v.first[y] + t) * dw + x];
      }
      // The kernel has negative lobes, so a sum can fall below 0 or above 255 beside a hard edge.
      // It must be clamped before the cast to uint8_t.
      const double r = floor(sum + 0.5);
      dst[static_cast<size_t>(y) * dw + x] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
    }
  }
}

double Psnr(const Picture& a, const Picture& b) {
  double squared = 0;
  const long n = a.bytes(0);
  for (long i = 0; i < n; ++i) {
    const double d = static_cast<double>(a.data(0)[i]) - b.data(0)[i];
    squared += d * d;
  }
  return squared == 0 ? INFINITY : 10 * log10(255.0 * 255.0 * n / squared);
}

// The mean of Wang et al.'s SSIM map: an 11 x 11 Gaussian window of sigma 1.5, over the
// positions where the window lies inside the picture, C1 = (0.01 L)^2, C2 = (0.03 L)^2.
double Ssim(const Picture& a, const Picture& b) {
  const int w = a.size(0).width, h = a.size(0).height, r = 5;
  // With 10 samples or fewer in either direction the window fits nowhere, so there is no mean to
  // take.
  if (w <= 2 * r || h <= 2 * r) return NAN;
  double g[2 * r + 1], total = 0;
  for (int i = -r; i <= r; ++i) total += g[i + r] = exp(-i * i / (2 * 1.5 * 1.5));
  for (double& v : g) v /= total;
  // The five local moments, filtered horizontally then vertically (valid part only).
  const int vw = w - 2 * r, vh = h - 2 * r;
  // In order: the weighted means of a, b, a squared, b squared and a times b. All h rows are kept
  // here, because the vertical pass reads 2r rows beyond each output row.
  std::vector<double> hx[5];
  for (auto& m : hx) m.assign(static_cast<size_t>(h) * vw, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < vw; ++x) {
      double s[5] = {};
      for (int t = 0; t <= 2 * r; ++t) {
        const double p = a.data(0)[static_cast<size_t>(y) * w + x + t];
        const double q = b.data(0)[static_cast<size_t>(y) * w + x + t];
        s[0] += g[t] * p;
        s[1] += g[t] * q;
        s[2] += g[t] * p * p;
        s[3] += g[t] * q * q;
        s[4] += g[t] * p * q;
      }
      for (int m = 0; m < 5; ++m) hx[m][static_cast<size_t>(y) * vw + x] = s[m];
    }
  }
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double sum = 0;
  for (int y = 0; y < vh; ++y) {
    for (int x = 0; x < vw; ++x) {
      double s[5] = {};
      for (int t = 0; t <= 2 * r; ++t) {
        for (int m = 0; m < 5; ++m) s[m] += g[t] * hx[m][static_cast<size_t>(y + t) * vw + x];
      }
      // Variance is the mean of the squares minus the square of the mean, and the covariance
      // follows the same pattern. For identical pictures each term of the sum is then 1.
      const double va = s[2] - s[0] * s[0], vb = s[3] - s[1] * s[1], cov = s[4] - s[0] * s[1];
      sum += (2 * s[0] * s[1] + c1) * (2 * cov + c2) /
             ((s[0] * s[0] + s[1] * s[1] + c1) * (va + vb + c2));
    }
  }
  return sum / (static_cast<double>(vw) * vh);
}

}  // namespace

const std::vector<Workload>& ReductionWorkloads() {
  static const std::vector<Workload> kWorkloads = {
      {{3840, 2160}, {1920, 1080}}, {{3840, 2160}, {1280, 720}}, {{3840, 2160}, {960, 540}},
      {{3840, 2160}, {480, 270}},   {{3840, 2160}, {240, 135}},
  };
  return kWorkloads;
}

bool RunReductionQuality(const std::string& outPath, const std::string& photoPath) {
  Photo photo;
  std::vector<std::string> images;
  if (!QualityImages(photoPath, &photo, &images)) return false;
  std::string json = "{\n  \"reference\": \"Lanczos-3 in double precision\",\n";
  json += "  \"photo\": \"" + photoPath + "\",\n  \"results\": [\n";
  bool first = true;
  for (const std::string& image : images) {
    // The source is drawn once, at the first workload's size, and reused for the others. Every
    // entry in ReductionWorkloads must therefore have the same src, or LanczosReference would read
    // with the wrong row length.
    const Size size = ReductionWorkloads()[0].src;
    Picture src(Mode::kPlane, size);
    DrawQualityImage(image, photo, src.data(0), size.width, size.height);
    for (const Workload& w : ReductionWorkloads()) {
      Picture reference(Mode::kPlane, w.dst);
      LanczosReference(src.data(0), w.src.width, w.src.height, reference.data(0), w.dst.width,
                       w.dst.height);
      for (const MethodInfo& m : ReductionMethods()) {
        Picture out(Mode::kPlane, w.dst);
        // The method is a temporary, built for this workload and destroyed after its single run.
        m.make(Mode::kPlane, w)->Run(src, out);
        json += first ? "" : ",\n";
        first = false;
        json += "    {\"image\": \"" + image + "\", \"workload\": \"" + WorkloadName(w) +
                "\", \"method\": \"" + m.name +
                "\", \"psnr\": " + JsonNumber(Psnr(out, reference)) +
                ", \"ssim\": " + JsonNumber(Ssim(out, reference)) + "}";
      }
    }
  }
  json += "\n  ]\n}\n";
  return WriteJsonFile(outPath, json);
}

}  // namespace bench
