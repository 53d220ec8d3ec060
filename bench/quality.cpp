/*
 * Measures how close each scaler comes to the Lanczos reference and writes the figures as JSON.
 * RunQuality draws each image at each workload's source size, scales it once with ReferenceScale
 * and once with each scaling method, and has Compare reduce the two outputs to a mean difference
 * and a PSNR. The text is gathered in memory and written at the end, so a run that stops early
 * leaves no partial report.
 */
#include "quality.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "card_planes.h"
#include "images.h"
#include "methods.h"
#include "photo.h"

namespace bench {
namespace {

struct Difference {
  double meanAbsolute;
  double psnr;  // infinite when the planes are equal
};

// Looks at plane 0 only and takes the count from a, so b must be at least as large. If every
// sample is off by 1, the mean and the mse are both 1 and the PSNR is 10 * log10(65025), about
// 48.13 dB.
Difference Compare(const Picture& a, const Picture& b) {
  const long n = a.bytes(0);
  double absolute = 0;
  double squared = 0;
  for (long i = 0; i < n; ++i) {
    const int d = static_cast<int>(a.data(0)[i]) - static_cast<int>(b.data(0)[i]);
    absolute += d < 0 ? -d : d;
    squared += static_cast<double>(d) * d;
  }
  const double mse = squared / n;
  // Equal planes give an mse of 0, which is caught before the division.
  return Difference{absolute / n, mse == 0 ? INFINITY : 10 * log10(255.0 * 255.0 / mse)};
}

}  // namespace

// An empty path is no error: the list then holds the test card alone and photo stays untouched.
bool QualityImages(const std::string& photoPath, Photo* photo, std::vector<std::string>* images) {
  *images = {"test card"};
  if (photoPath.empty()) return true;
  if (!LoadPhoto(photoPath, photo)) {
    fprintf(stderr, "kaldrix-bench: cannot read the photograph %s\n", photoPath.c_str());
    return false;
  }
  images->push_back("photo");
  return true;
}

void DrawQualityImage(const std::string& name, const Photo& photo, uint8_t* data, int width,
                      int height) {
  // Must match the name QualityImages adds; any other name draws the test card.
  if (name == "photo") {
    DrawPhoto(photo, data, width, height);
  } else {
    DrawTestCard(data, width, height);
  }
}

std::string JsonNumber(double v) {
  // JSON has no infinity; the report prints null as "inf".
  if (isinf(v) || isnan(v)) return "null";
  char text[32];
  snprintf(text, sizeof text, "%.4f", v);
  return text;
}

bool WriteJsonFile(const std::string& outPath, const std::string& json) {
  FILE* f = fopen(outPath.c_str(), "w");
  if (!f) {
    fprintf(stderr, "kaldrix-bench: cannot write %s\n", outPath.c_str());
    return false;
  }
  const bool ok = fwrite(json.data(), 1, json.size(), f) == json.size();
  // fclose comes first so that the file is closed even after a short write; its result also
  // reveals data that failed to reach the file on flushing.
  return fclose(f) == 0 && ok;
}

bool RunQuality(const std::string& outPath, const std::string& photoPath) {
  Photo photo;
  std::vector<std::string> images;
  if (!QualityImages(photoPath, &photo, &images)) return false;

  std::string json = "{\n  \"reference\": \"swscale SWS_LANCZOS|SWS_ACCURATE_RND\",\n";
  json += "  \"photo\": \"" + photoPath + "\",\n  \"results\": [\n";
  bool first = true;
  for (const std::string& image : images) {
    for (const Workload& w : Workloads()) {
      Picture src(Mode::kPlane, w.src);
      DrawQualityImage(image, photo, src.data(0), w.src.width, w.src.height);
      Picture reference(Mode::kPlane, w.dst);
      ReferenceScale(src, reference);
      for (const MethodInfo& m : ScalingMethods()) {
        Picture out(Mode::kPlane, w.dst);
        // The method is a temporary, built for this one run and destroyed at the end of the
        // statement.
        m.make(Mode::kPlane, w)->Run(src, out);
        const Difference d = Compare(out, reference);
        // The separator goes before each entry but the first, so no comma trails the last one.
        json += first ? "" : ",\n";
        first = false;
        json += "    {\"image\": \"" + image + "\", \"workload\": \"" + WorkloadName(w) +
                "\", \"method\": \"" + m.name + "\", \"mad\": " + JsonNumber(d.meanAbsolute) +
                ", \"psnr\": " + JsonNumber(d.psnr) + "}";
      }
    }
  }
  json += "\n  ]\n}\n";
  return WriteJsonFile(outPath, json);
}

}  // namespace bench
