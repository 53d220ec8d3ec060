/* kaldrix: scales image planes on x86, of 8-bit samples with run-time generated code, and
 * of 9- to 16-bit samples.
 *
 * Two interfaces, each headed below: the packed interface (ScalerCreate, ScalerResize,
 * ScalerDestroy), three 8-bit planes whose rows are packed, since 1.0; and the frames
 * interface (kaldrix_*), strided and interleaved planes with statuses, threads and filters,
 * since 1.1, with 16-bit samples (kaldrix_scale16) since 1.3. Every function and value says
 * in which version it arrived; KALDRIX_VERSION_INT tells a caller at compile time which it
 * may use:
 *
 *   #if KALDRIX_VERSION_INT >= KALDRIX_MAKE_VERSION(1, 1, 0)
 *     ... kaldrix_scale ...
 *   #endif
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
 * ordinal only, without names, each function's ordinal given with it below (1 ScalerCreate,
 * 2 ScalerResize, 3 ScalerDestroy, 4 to 10 the frames interface). Link it
 * through its import library (KALDRIX.lib, or KALDRIX.dll.a for MinGW), or load it with
 * LoadLibrary and GetProcAddress(module, MAKEINTRESOURCEA(ordinal)). */
#ifndef KALDRIX_H
#define KALDRIX_H

/* The library's version; the build takes its own from these lines. */
#define KALDRIX_VERSION_MAJOR 1
#define KALDRIX_VERSION_MINOR 3
#define KALDRIX_VERSION_PATCH 0

/* One number per version, ordered as the versions are (each part below 256). */
#define KALDRIX_MAKE_VERSION(major, minor, patch) (((major) << 16) | ((minor) << 8) | (patch))
#define KALDRIX_VERSION_INT \
  KALDRIX_MAKE_VERSION(KALDRIX_VERSION_MAJOR, KALDRIX_VERSION_MINOR, KALDRIX_VERSION_PATCH)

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

/* =======================================================================================
 * The packed interface, since 1.0: three planes of packed rows, one call per image.
 * ======================================================================================= */

/* Since 1.0. One image of three planes. Plane k is widthK x heightK bytes from dataK on, rows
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

/* Since 1.0. */
typedef struct ScalerContext ScalerContext;

/* Since 1.0; ordinal 1. Creates a context with no plane prepared. Returns null when memory runs
 * out. */
KALDRIX_API ScalerContext* KALDRIX_CALL ScalerCreate(void);

/* Since 1.0; ordinal 2. Scales every plane present in both descriptions from src into dst, plane 0
 * first. The context keeps each plane's tables and generated code while its four dimensions stay
 * the same; plane addresses may change freely between calls. Of the caller's memory only the
 * destination planes are written, each sample exactly once.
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
 * A source plane and a destination plane that overlap get unspecified bytes: a
 * destination row is written as soon as it is finished, while source rows that it covers
 * may still be read. Even then nothing outside the two planes is read or written and the
 * result is as above; no outcome beyond that is promised, in place included.
 *
 * One context must not be used by two threads at once; separate contexts may. */
KALDRIX_API int32_t KALDRIX_CALL ScalerResize(ScalerContext* context, const ImageDesc* src,
                                              const ImageDesc* dst);

/* Since 1.0; ordinal 3. Releases the context and everything it holds. A null context is ignored. */
KALDRIX_API void KALDRIX_CALL ScalerDestroy(ScalerContext* context);

/* =======================================================================================
 * The frames interface, since 1.1: planes as applications hold them. Each plane has its own stride
 * (negative for rows that run upward) and 1 to 4 interleaved channels; a sub-rectangle is
 * a pointer and a stride. Under the default filter, KALDRIX_FILTER_EXACT, the bytes written
 * for every plane and channel are those that ScalerResize writes for that channel copied
 * into a packed plane, at every processor level and for any stride and thread count
 * (the other filters, below, have their own references). Everything is checked and every plane's
 * memory obtained before the first destination byte is written: a call either scales
 * every plane (KALDRIX_OK) or writes nothing and says why.
 * ======================================================================================= */

/* Since 1.1. */
/* clang-format off */
typedef enum kaldrix_status {
  KALDRIX_OK = 0,
  KALDRIX_ERROR_NULL = 1,     /* a null scaler, plane array or plane data pointer */
  KALDRIX_ERROR_PLANES = 2,   /* plane_count outside 1..4, channels outside 1..4, or a
                                 plane's channels differ between source and destination */
  KALDRIX_ERROR_SIZE = 3,     /* a width or height <= 0, or past ScalerResize's limits, which
                                 apply to each channel as its own packed plane (in samples), or
                                 a reduction past the filter's strongest (below) */
  KALDRIX_ERROR_STRIDE = 4,   /* |stride| < width x channels (x 2 for 16-bit samples), or the
                                 plane's extent does not fit the address space; for 16-bit
                                 samples also data not 2-byte aligned or an odd stride */
  KALDRIX_ERROR_OVERLAP = 5,  /* a byte described by a destination plane is also described by
                                 a source plane or another destination plane (planes whose rows
                                 interleave without sharing a byte, a frame's two fields, do not
                                 overlap) */
  KALDRIX_ERROR_MEMORY = 6,   /* tables, code or row buffers could not be had */
  KALDRIX_ERROR_FILTER = 7,   /* a filter value that is not a kaldrix_filter, or 16-bit
                                 samples on a scaler whose filter is EXACT */
  KALDRIX_ERROR_DEPTH = 8     /* kaldrix_scale16's bits outside 9..16 (since 1.3) */
} kaldrix_status;
/* clang-format on */

/* Since 1.1. */
typedef struct kaldrix_src_plane {
  const uint8_t* data; /* first byte of row 0 */
  ptrdiff_t stride;    /* bytes from the start of row r to row r + 1; negative runs upward */
  int32_t width;       /* samples per row (a sample is `channels` bytes) */
  int32_t height;      /* rows */
  int32_t channels;    /* bytes interleaved per sample: 1 (Y, U, V, gray), 2 (NV12 UV), 3, 4 */
} kaldrix_src_plane;

/* Since 1.1. */
typedef struct kaldrix_dst_plane { /* the same fields; data is written */
  uint8_t* data;
  ptrdiff_t stride;
  int32_t width;
  int32_t height;
  int32_t channels;
} kaldrix_dst_plane;

/* Since 1.1. */
typedef struct kaldrix_scaler kaldrix_scaler;

/* The most threads a scaler uses: a larger count asks for this many. */
#define KALDRIX_MAX_THREADS 64

/* Since 1.1; ordinal 4. threads: 1 = the calling thread only; n > 1 = up to n threads in
   all, the calling thread included (so at most n - 1 started); 0 = the library chooses: at
   most one per processor this process may run on. Either way at most KALDRIX_MAX_THREADS:
   larger counts are clamped to it. Each call uses as many of them as its work is worth, one
   per 256 KiB or so streamed (docs/threads.md), so a small frame runs on fewer threads than
   a large one, and threads start only when a call first needs them. The bytes written
   never depend on the count.
   On failure *scaler is set to null (KALDRIX_ERROR_NULL when scaler itself is null,
   KALDRIX_ERROR_SIZE for threads < 0, KALDRIX_ERROR_MEMORY). */
KALDRIX_API kaldrix_status KALDRIX_CALL kaldrix_scaler_create(kaldrix_scaler** scaler,
                                                              int32_t threads);
/* Since 1.1; ordinal 5. Joins the scaler's threads and releases everything it holds; null is
 * ignored. */
KALDRIX_API void KALDRIX_CALL kaldrix_scaler_destroy(kaldrix_scaler* scaler);
/* Since 1.1; ordinal 6. Scales src[p] into dst[p] for p < plane_count. Each plane keeps its
   prepared geometry while its dimensions and channels stay the same. One scaler must not be used by
   two threads at once; separate scalers may. */
KALDRIX_API kaldrix_status KALDRIX_CALL kaldrix_scale(kaldrix_scaler* scaler,
                                                      const kaldrix_src_plane* src,
                                                      const kaldrix_dst_plane* dst,
                                                      int32_t plane_count);
/* Since 1.3. A plane of 16-bit samples, each holding its value in its low `bits` bits. */
typedef struct kaldrix_src_plane16 {
  const uint16_t* data; /* first sample of row 0, 2-byte aligned */
  ptrdiff_t stride;     /* bytes from row r to row r + 1, even; negative runs upward */
  int32_t width;        /* samples per row (a sample is `channels` 16-bit values) */
  int32_t height;
  int32_t channels; /* 1 to 4, interleaved */
} kaldrix_src_plane16;

/* Since 1.3. */
typedef struct kaldrix_dst_plane16 { /* the same fields; data is written */
  uint16_t* data;
  ptrdiff_t stride;
  int32_t width;
  int32_t height;
  int32_t channels;
} kaldrix_dst_plane16;

/* Since 1.3; ordinal 10. kaldrix_scale for planes of 16-bit samples: bits, 9 to 16, is how
   many low bits of each value are significant (10 for 10-bit video, 16 for 16-bit PNG).
   Values are taken as given, even above 2^bits - 1, and every value written is clamped to
   [0, 2^bits - 1]. The checks are kaldrix_scale's, in its order, with bits
   (KALDRIX_ERROR_DEPTH) checked right after plane_count, and the filter with them: EXACT is
   the library's 8-bit arithmetic and has no 16-bit form, so on a scaler whose filter is
   EXACT this returns KALDRIX_ERROR_FILTER (before DEPTH, the lower status, when bits is
   wrong too) and writes nothing. Strides and extents are in bytes; data not 2-byte
   aligned, an odd stride, or |stride| < width x channels x 2 is KALDRIX_ERROR_STRIDE.
   Overlap is judged on the bytes each plane describes. Everything else (all or nothing,
   threads, filters, the reference each filter meets with 2^bits - 1 in place of 255) is as
   for kaldrix_scale. One scaler may scale 8-bit and 16-bit planes in turn: each plane slot
   keeps a prepared geometry per sample size. Alpha, like every channel, is resampled as
   given (straight, not premultiplied). */
KALDRIX_API kaldrix_status KALDRIX_CALL kaldrix_scale16(kaldrix_scaler* scaler,
                                                        const kaldrix_src_plane16* src,
                                                        const kaldrix_dst_plane16* dst,
                                                        int32_t plane_count, int32_t bits);

/* Since 1.1. How a scaler resamples. EXACT is the default and the rule above. AREA, CUBIC
   and LANCZOS are one separable resampling engine with its own reference (docs/filters.md):
   centres aligned, every sample within 1 of its real value rounded, flat input exactly
   flat, the same bytes at every level, ABI and thread count. CUBIC and LANCZOS stretch
   their kernel on reductions and renormalise it at the edges; they serve reductions up to
   256:1 in each direction, and kaldrix_scale refuses stronger ones with
   KALDRIX_ERROR_SIZE. AREA serves every size. A module older than 1.2 refuses CUBIC and
   LANCZOS with KALDRIX_ERROR_FILTER. */
typedef enum kaldrix_filter {
  KALDRIX_FILTER_EXACT = 0,  /* the library's own arithmetic, bit for bit (the default) */
  KALDRIX_FILTER_AREA = 1,   /* area averaging where a direction is reduced, rounded blends */
  KALDRIX_FILTER_CUBIC = 2,  /* Keys' cubic, a = -0.5, support 2 (since 1.2) */
  KALDRIX_FILTER_LANCZOS = 3 /* Lanczos, three lobes, support 3 (since 1.2) */
} kaldrix_filter;

/* Since 1.1; ordinal 9. The filter of every later kaldrix_scale and kaldrix_scale16 call on
   this scaler (kaldrix_scale16 refuses EXACT, which has no 16-bit form):
   KALDRIX_FILTER_EXACT, KALDRIX_FILTER_AREA, KALDRIX_FILTER_CUBIC or KALDRIX_FILTER_LANCZOS
   (the last two since 1.2). KALDRIX_ERROR_NULL for a null scaler; KALDRIX_ERROR_FILTER for
   any other value, which changes nothing. */
KALDRIX_API kaldrix_status KALDRIX_CALL kaldrix_scaler_set_filter(kaldrix_scaler* scaler,
                                                                  kaldrix_filter filter);
/* Since 1.1; ordinal 7. A sentence for the status, never null ("unknown status" for a value not
 * listed). */
KALDRIX_API const char* KALDRIX_CALL kaldrix_status_text(kaldrix_status status);
/* Since 1.1; ordinal 8. The module's own version, "1.3.0", which may differ from the header
   it was built with. */
KALDRIX_API const char* KALDRIX_CALL kaldrix_version(void);

#ifdef __cplusplus
}
#endif

#endif /* KALDRIX_H */
