// libFuzzer entry for the frames interface: a finding is a status the rules do not give,
// a byte written that should not be, a fault on a guard page, or a sanitizer report.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "frames_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string error = RunFramesSequence(data, size);
  if (!error.empty()) {
    fprintf(stderr, "%s", error.c_str());
    abort();
  }
  return 0;
}
