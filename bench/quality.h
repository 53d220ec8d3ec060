#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "photo.h"

namespace bench {

// What the quality comparisons share. The images to scale: the test card, and the
// photograph when photoPath is not empty (read into *photo); false, with a message, when it
// cannot be read.
bool QualityImages(const std::string& photoPath, Photo* photo, std::vector<std::string>* images);
// Draws image `name` of those into a grey plane.
void DrawQualityImage(const std::string& name, const Photo& photo, uint8_t* data, int width,
                      int height);
// A figure for the JSON files: four decimals, null for what JSON cannot hold.
std::string JsonNumber(double v);
// Writes the text to outPath; false, with a message, when it cannot.
bool WriteJsonFile(const std::string& outPath, const std::string& json);

// Scales the test card and, when photoPath is not empty, the photograph (grey planes) with
// every method and workload, compares each result with libswscale's Lanczos scaler with
// accurate rounding, and writes mean absolute difference and PSNR as JSON to outPath.
// Returns false when the photograph cannot be read or the output not written.
bool RunQuality(const std::string& outPath, const std::string& photoPath);

}  // namespace bench
