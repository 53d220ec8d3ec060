// libFuzzer entry: a finding is a contract break reported by the harness, a fault on a guard
// page, or a sanitizer report.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "scaler_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string error = RunScalerSequence(data, size);
  if (!error.empty()) {
    fprintf(stderr, "%s", error.c_str());
    abort();
  }
  return 0;
}
