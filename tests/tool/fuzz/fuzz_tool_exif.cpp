// libFuzzer entry: one EXIF block (a TIFF header onwards) through the rewriter that
// outputs carry. A finding is a sanitizer report or a block it wrote that does not read
// back the same.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "exif_property.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = CheckExifRewrite(data, size);
  if (!fault.empty()) {
    fprintf(stderr, "%s\n", fault.c_str());
    abort();
  }
  return 0;
}
