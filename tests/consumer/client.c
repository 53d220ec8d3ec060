/* A program that uses the installed library as any C caller would: the header from the
 * prefix, the module through pkg-config, the CMake package or an import library. */
#include <stdio.h>

#include "client_scale.h"

int main(void) {
  int32_t rows = 0;
  int wrong = ScaleRamp(&rows);
  int framesWrong = ScaleRampFrames();
  int deepWrong = ScaleRamp16();
  if (wrong < 0) {
    printf("ScalerCreate failed\n");
    return 1;
  }
  printf(
      "kaldrix %d.%d.%d: ScalerResize returned %d, %d of %d samples wrong; "
      "kaldrix_scale %d wrong; kaldrix_scale16 %d wrong; module %s\n",
      KALDRIX_VERSION_MAJOR, KALDRIX_VERSION_MINOR, KALDRIX_VERSION_PATCH, (int)rows, wrong,
      kSamples, framesWrong, deepWrong, kaldrix_version());
  return rows == kHeight / 2 && wrong == 0 && framesWrong == 0 && deepWrong == 0 ? 0 : 1;
}
