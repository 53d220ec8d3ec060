// How many random cases a test runs. Under valgrind or an emulator each case costs tens of
// times more, so those runs set KALDRIX_TEST_QUICK and take a sample of the full set.
#pragma once

#include <stdlib.h>

inline int CaseCount(int full) {
  const char* quick = getenv("KALDRIX_TEST_QUICK");
  if (quick && *quick && *quick != '0') {
    const int sampled = full / 20;
    return sampled > 0 ? sampled : 1;
  }
  return full;
}
