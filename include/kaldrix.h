/* kaldrix: scales three-plane 8-bit images with run-time generated x86 code.
 *
 * Usable from C89 and C++98 on. The library exists for x86 processors only: 32-bit
 * (IA-32, with MMX) and x86-64.
 *
 * Calling convention: on 32-bit x86 the three functions are __cdecl, named explicitly, so
 * callers built with another default convention (/Gz, -mrtd) still call them correctly.
 * On x86-64 each system has one convention, which they use: System V AMD64 on Linux,
 * Microsoft x64 on Windows.
 *
 * Linking: libkaldrix.so.1 on Linux, through pkg-config (kaldrix) or CMake
 * (find_package(kaldrix), target kaldrix::kaldrix). KALDRIX.dll on Windows exports by
 * ordinal only, without names: 1 ScalerCreate, 2 ScalerResize, 3 ScalerDestroy. Link it
 * through its import library (KALDRIX.lib, or KALDRIX.dll.a for MinGW), or load it with
 * LoadLibrary and GetProcAddress(module, MAKEINTRESOURCEA(ordinal)). */
#ifndef KALDRIX_H
#define KALDRIX_H

/* The library's version; the build takes its own from these lines. */
#define KALDRIX_VERSION_MAJOR 1
#define KALDRIX_VERSION_MINOR 0
#define KALDRIX_VERSION_PATCH 0

#if !defined(__i386__) && !defined(_M_IX86) && !defined(__x86_64__) && !defined(_M_X64)
#error "kaldrix runs on x86 processors only (32-bit x86 or x86-64)"
#endif

#include <stddef.h>
#include <stdint.h>

#if defined(__x86_64__) || defined(_M_X64)
#define KALDRIX_CALL
#elif defined(_WIN32)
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

/* A layout check at compile time in every language mode the header supports: C11's and
 * C++11's own assertion, else an array type whose size is negative when the check fails. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define KALDRIX_STATIC_ASSERT(condition, name) static_assert(condition, #name)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define KALDRIX_STATIC_ASSERT(condition, name) _Static_assert(condition, #name)
#else
#define KALDRIX_STATIC_ASSERT(condition, name) \
  typedef char kaldrix_assert_##name[(condition) ? 1 : -1]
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

/* Six 32-bit words, then three pointers, with no padding. */
KALDRIX_STATIC_ASSERT(offsetof(ImageDesc, height1) == 12, image_desc_height1_offset);
KALDRIX_STATIC_ASSERT(offsetof(ImageDesc, width2) == 16, image_desc_width2_offset);
KALDRIX_STATIC_ASSERT(offsetof(ImageDesc, data0) == 24, image_desc_data0_offset);
KALDRIX_STATIC_ASSERT(offsetof(ImageDesc, data1) == 24 + sizeof(uint8_t*), image_desc_data1_offset);
KALDRIX_STATIC_ASSERT(offsetof(ImageDesc, data2) == 24 + 2 * sizeof(uint8_t*),
                      image_desc_data2_offset);
KALDRIX_STATIC_ASSERT(sizeof(ImageDesc) == 24 + 3 * sizeof(uint8_t*), image_desc_size);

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
 * 32 bits (from a destination width of 155,473,931; on x86-64, whose row routines are
 * a little longer, from 154,079,544). A plane that could not get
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
