/* kaldrix: scales three-plane 8-bit images with run-time generated IA-32 code and MMX.
 *
 * Usable from C and C++. The three functions use the C calling convention explicitly,
 * so callers built with another default convention still call them correctly. */
#ifndef KALDRIX_H
#define KALDRIX_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define KALDRIX_CALL __cdecl
#elif defined(__i386__)
#define KALDRIX_CALL __attribute__((cdecl))
#else
/* x86-64 Linux has one C calling convention, System V's. */
#define KALDRIX_CALL
#endif

#if defined(KALDRIX_BUILDING) && !defined(_WIN32)
#define KALDRIX_API __attribute__((visibility("default")))
#else
/* On Windows the module exports by ordinal only, through its .def file. */
#define KALDRIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One image of three planes. Plane k is widthK x heightK bytes from dataK on, rows
 * packed without padding (the stride equals the width). A plane whose width, height
 * or address is 0 in either description takes no part in a call. */
typedef struct ImageDesc {
  int32_t width0;
  int32_t height0;
  int32_t width1;
  int32_t height1;
  int32_t width2;
  int32_t height2;
  uint8_t* data0;
  uint8_t* data1;
  uint8_t* data2;
} ImageDesc;

#if defined(__i386__) || defined(_M_IX86)
#ifdef __cplusplus
static_assert(sizeof(ImageDesc) == 36, "ImageDesc is nine 32-bit words");
static_assert(offsetof(ImageDesc, height1) == 12, "ImageDesc layout");
static_assert(offsetof(ImageDesc, width2) == 16, "ImageDesc layout");
static_assert(offsetof(ImageDesc, data0) == 24, "ImageDesc layout");
static_assert(offsetof(ImageDesc, data1) == 28, "ImageDesc layout");
static_assert(offsetof(ImageDesc, data2) == 32, "ImageDesc layout");
#else
_Static_assert(sizeof(ImageDesc) == 36, "ImageDesc is nine 32-bit words");
_Static_assert(offsetof(ImageDesc, data0) == 24, "ImageDesc layout");
_Static_assert(offsetof(ImageDesc, data2) == 32, "ImageDesc layout");
#endif
#endif

typedef struct ScalerContext ScalerContext;

/* Creates a context with no plane prepared. Returns null when memory runs out. */
KALDRIX_API ScalerContext* KALDRIX_CALL ScalerCreate(void);

/* Scales every plane present in both descriptions from src into dst, plane 0 first.
 * The context keeps each plane's tables and generated code while its four dimensions
 * stay the same; plane addresses may change freely between calls. Of the caller's
 * memory only the destination planes are written, each sample exactly once.
 *
 * Returns 0 when context, src or dst is null (nothing is done), and 0 when any plane
 * was refused or could not be prepared. A plane is refused, untouched along with its
 * destination, when a dimension is negative or at least 2^28, when
 * (source height - 1) x source width reaches 2^30, or when a block it needs would pass
 * 32 bits (from a destination width of 155,473,931; on x86-64 when its row routine could
 * reach 2^31 bytes, from a destination width of 77,039,776). A plane that could not get
 * its memory is left unprepared and not written. Otherwise the result is the destination
 * height of the last plane scaled (plane 2's when it is scaled), or 0 if none was.
 *
 * One context must not be used by two threads at once; separate contexts may. */
KALDRIX_API int32_t KALDRIX_CALL ScalerResize(ScalerContext* context, const ImageDesc* src,
                                              const ImageDesc* dst);

/* Releases the context and everything it holds. A null context is ignored. */
KALDRIX_API void KALDRIX_CALL ScalerDestroy(ScalerContext* context);

#ifdef __cplusplus
}
#endif

#endif /* KALDRIX_H */
