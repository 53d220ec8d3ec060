/* The public header in a C or C++ translation unit of its own, compiled in each language
 * mode it supports with every warning an error. Included twice for the include guard. */
#include "kaldrix.h"

#if KALDRIX_VERSION_MAJOR < 1 || KALDRIX_VERSION_MINOR < 0 || KALDRIX_VERSION_PATCH < 0
#error "the version macros are not numbers"
#endif

/* The packed number orders versions as their parts do, and the frames interface is there
 * from 1.1 on. */
#if KALDRIX_VERSION_INT != KALDRIX_MAKE_VERSION(KALDRIX_VERSION_MAJOR, KALDRIX_VERSION_MINOR, \
                                                KALDRIX_VERSION_PATCH) ||                     \
    KALDRIX_MAKE_VERSION(1, 1, 0) <= KALDRIX_MAKE_VERSION(1, 0, 255) ||                       \
    KALDRIX_MAKE_VERSION(2, 0, 0) <= KALDRIX_MAKE_VERSION(1, 255, 255)
#error "KALDRIX_VERSION_INT does not order versions"
#endif
#if KALDRIX_VERSION_INT < KALDRIX_MAKE_VERSION(1, 1, 0)
#error "the frames interface arrived in 1.1"
#endif
/* The thread cap is a number a preprocessor can compare, as the front ends' ranges do. */
#if KALDRIX_MAX_THREADS != 64
#error "KALDRIX_MAX_THREADS is not the library's cap of 64"
#endif

int HeaderCheck(void);

/* Each function through a pointer of the type the header promises. */
int HeaderCheck(void) {
  ScalerContext*(KALDRIX_CALL * create)(void) = ScalerCreate;
  int32_t(KALDRIX_CALL * resize)(ScalerContext*, const ImageDesc*, const ImageDesc*) = ScalerResize;
  void(KALDRIX_CALL * destroy)(ScalerContext*) = ScalerDestroy;
  kaldrix_status(KALDRIX_CALL * set_filter)(kaldrix_scaler*, kaldrix_filter) =
      kaldrix_scaler_set_filter;
  kaldrix_status(KALDRIX_CALL * scale16)(kaldrix_scaler*, const kaldrix_src_plane16*,
                                         const kaldrix_dst_plane16*, int32_t, int32_t) =
      kaldrix_scale16;
  ImageDesc desc;
  desc.width0 = (int32_t)sizeof(ImageDesc);
  return (create != NULL) + (resize != NULL) + (destroy != NULL) + (set_filter != NULL) +
         (scale16 != NULL) + (int)desc.width0 + (int)KALDRIX_ERROR_DEPTH;
}
