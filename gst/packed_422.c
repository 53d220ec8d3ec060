/*
 * Converts between packed 4:2:2 rows (YUY2, UYVY, YVYU) and the three planes of Y42B, in both
 * directions. The byte order is read once per call from the packed format's component offsets; the
 * entry points then hand the row functions pointers already matched to the first and second chroma
 * byte, so those functions never need to know which is U and which is V. Each row is converted on
 * its own, with no state kept between rows or calls, so a caller can cover a frame in separate row
 * ranges.
 */
#include "packed_422.h"

#include <emmintrin.h> /* SSE2: the x86-64 baseline, the only ABI the plugin is built for */

/* Where a format puts its bytes in a group of four: luma at 0 and 2 or at 1 and 3, and the
 * two chroma bytes in the other places, the one nearer the start first. */
typedef struct GroupLayout {
  gboolean luma_first; /* luma at 0 and 2 (YUY2, YVYU), else at 1 and 3 (UYVY) */
  guint first_plane;   /* the Y42B plane (1, U, or 2, V) of the group's first chroma byte */
} GroupLayout;

gboolean kaldrix_is_packed_422(GstVideoFormat format) {
  return format == GST_VIDEO_FORMAT_YUY2 || format == GST_VIDEO_FORMAT_UYVY ||
         format == GST_VIDEO_FORMAT_YVYU;
}

static GroupLayout group_layout(const GstVideoFormatInfo* finfo) {
  GroupLayout layout;
  layout.luma_first = GST_VIDEO_FORMAT_INFO_POFFSET(finfo, GST_VIDEO_COMP_Y) == 0;
  /* YUY2 has U at byte 1 and V at 3, giving plane 1; YVYU has them the other way round, giving
     plane 2. */
  layout.first_plane = GST_VIDEO_FORMAT_INFO_POFFSET(finfo, GST_VIDEO_COMP_U) <
                               GST_VIDEO_FORMAT_INFO_POFFSET(finfo, GST_VIDEO_COMP_V)
                           ? 1
                           : 2;
  return layout;
}

void kaldrix_packed_422_planar_info(const GstVideoInfo* packed, GstVideoInfo* planar) {
  gst_video_info_set_interlaced_format(planar, GST_VIDEO_FORMAT_Y42B,
                                       GST_VIDEO_INFO_INTERLACE_MODE(packed),
                                       GST_VIDEO_INFO_WIDTH(packed), GST_VIDEO_INFO_HEIGHT(packed));
  /* Copied after the format is set, because setting it fills both fields with defaults. */
  planar->colorimetry = packed->colorimetry;
  planar->chroma_site = packed->chroma_site;
}

/* One row: `groups` whole groups, then the half group of an odd width. 16 groups (64 bytes)
 * at a time: the 16-bit lanes' low and high bytes part luma from chroma, then the chroma
 * pairs' low and high bytes part the two chroma planes. */
static void split_row(const guint8* src, guint8* y, guint8* first, guint8* second, gint width,
                      gboolean luma_first) {
  const __m128i low = _mm_set1_epi16(0x00ff);
  gint groups = width / 2;
  gint g = 0;
  /* A step runs only when 16 whole groups remain, so loads and stores stay within the row: width
     40 has 20 groups, 16 done here and 4 in the loop below. */
  for (; g + 16 <= groups; g += 16) {
    __m128i x[4], luma[4], chroma[4];
    for (int k = 0; k < 4; k++) {
      x[k] = _mm_loadu_si128((const __m128i*)(src + 4 * g + 16 * k));
      /* In a little-endian lane the byte at the even address is the low one. Masking or shifting
         leaves values of 0 to 255, which the saturating packs below keep unchanged. */
      luma[k] = luma_first ? _mm_and_si128(x[k], low) : _mm_srli_epi16(x[k], 8);
      chroma[k] = luma_first ? _mm_srli_epi16(x[k], 8) : _mm_and_si128(x[k], low);
    }
    _mm_storeu_si128((__m128i*)(y + 2 * g), _mm_packus_epi16(luma[0], luma[1]));
    _mm_storeu_si128((__m128i*)(y + 2 * g + 16), _mm_packus_epi16(luma[2], luma[3]));
    /* Chroma bytes now alternate first, second, so the same low and high byte split works once
       more. */
    __m128i c01 = _mm_packus_epi16(chroma[0], chroma[1]);
    __m128i c23 = _mm_packus_epi16(chroma[2], chroma[3]);
    _mm_storeu_si128((__m128i*)(first + g),
                     _mm_packus_epi16(_mm_and_si128(c01, low), _mm_and_si128(c23, low)));
    _mm_storeu_si128((__m128i*)(second + g),
                     _mm_packus_epi16(_mm_srli_epi16(c01, 8), _mm_srli_epi16(c23, 8)));
  }
  const gint l = luma_first ? 0 : 1; /* the first luma byte's place */
  const gint c = 1 - l;              /* the first chroma byte's */
  for (; g < groups; g++) {
    const guint8* group = src + 4 * g;
    y[2 * g] = group[l];
    y[2 * g + 1] = group[l + 2];
    first[g] = group[c];
    second[g] = group[c + 2];
  }
  /* Width 5 leaves g at 2: y[4], first[2] and second[2] are written. Both chroma bytes are read,
     so the source row must hold the last group up to its second chroma byte; its second luma byte
     is ignored. */
  if (width % 2 != 0) {
    const guint8* group = src + 4 * g;
    y[2 * g] = group[l];
    first[g] = group[c];
    second[g] = group[c + 2];
  }
}

/* The inverse of split_row, interleaving the two chroma rows first and then luma with the pairs. */
static void join_row(const guint8* y, const guint8* first, const guint8* second, guint8* dst,
                     gint width, gboolean luma_first) {
  gint groups = width / 2;
  gint g = 0;
  for (; g + 16 <= groups; g += 16) {
    __m128i f = _mm_loadu_si128((const __m128i*)(first + g));
    __m128i s = _mm_loadu_si128((const __m128i*)(second + g));
    __m128i pairs[2] = {_mm_unpacklo_epi8(f, s), _mm_unpackhi_epi8(f, s)};
    for (int k = 0; k < 2; k++) {
      __m128i luma = _mm_loadu_si128((const __m128i*)(y + 2 * g + 16 * k));
      /* The first operand of an unpack lands at the even bytes, so the operand order decides
         whether luma or chroma leads. */
      __m128i lo =
          luma_first ? _mm_unpacklo_epi8(luma, pairs[k]) : _mm_unpacklo_epi8(pairs[k], luma);
      __m128i hi =
          luma_first ? _mm_unpackhi_epi8(luma, pairs[k]) : _mm_unpackhi_epi8(pairs[k], luma);
      _mm_storeu_si128((__m128i*)(dst + 4 * g + 32 * k), lo);
      _mm_storeu_si128((__m128i*)(dst + 4 * g + 32 * k + 16), hi);
    }
  }
  const gint l = luma_first ? 0 : 1;
  const gint c = 1 - l;
  for (; g < groups; g++) {
    guint8* group = dst + 4 * g;
    group[l] = y[2 * g];
    group[l + 2] = y[2 * g + 1];
    group[c] = first[g];
    group[c + 2] = second[g];
  }
  if (width % 2 != 0) {
    guint8* group = dst + 4 * g;
    /* The last luma value is repeated so that all four bytes of the final group are defined. */
    group[l] = group[l + 2] = y[2 * g];
    group[c] = first[g];
    group[c + 2] = second[g];
  }
}

/* Converts rows from first_row up to but not including end; an empty range writes nothing. */
void kaldrix_packed_422_split(const GstVideoFrame* packed, GstVideoFrame* planar, gint first_row,
                              gint end) {
  GroupLayout layout = group_layout(packed->info.finfo);
  /* The chroma planes are 1 and 2, so subtracting from 3 gives the other one. */
  guint second_plane = 3 - layout.first_plane;
  const guint8* src = GST_VIDEO_FRAME_PLANE_DATA(packed, 0);
  gint src_stride = GST_VIDEO_FRAME_PLANE_STRIDE(packed, 0);
  guint8* y = GST_VIDEO_FRAME_PLANE_DATA(planar, 0);
  guint8* first = GST_VIDEO_FRAME_PLANE_DATA(planar, layout.first_plane);
  guint8* second = GST_VIDEO_FRAME_PLANE_DATA(planar, second_plane);
  gint width = GST_VIDEO_FRAME_WIDTH(packed);
  for (gint row = first_row; row < end; row++) {
    /* The row is widened before multiplying so that large offsets do not overflow a 32-bit int. */
    split_row(src + (gssize)row * src_stride,
              y + (gssize)row * GST_VIDEO_FRAME_PLANE_STRIDE(planar, 0),
              first + (gssize)row * GST_VIDEO_FRAME_PLANE_STRIDE(planar, layout.first_plane),
              second + (gssize)row * GST_VIDEO_FRAME_PLANE_STRIDE(planar, second_plane), width,
              layout.luma_first);
  }
}

void kaldrix_packed_422_join(const GstVideoFrame* planar, GstVideoFrame* packed, gint first_row,
                             gint end) {
  /* The layout comes from the packed frame, here the destination, since the planar one has no
     group order. */
  GroupLayout layout = group_layout(packed->info.finfo);
  guint second_plane = 3 - layout.first_plane;
  guint8* dst = GST_VIDEO_FRAME_PLANE_DATA(packed, 0);
  gint dst_stride = GST_VIDEO_FRAME_PLANE_STRIDE(packed, 0);
  const guint8* y = GST_VIDEO_FRAME_PLANE_DATA(planar, 0);
  const guint8* first = GST_VIDEO_FRAME_PLANE_DATA(planar, layout.first_plane);
  const guint8* second = GST_VIDEO_FRAME_PLANE_DATA(planar, second_plane);
  gint width = GST_VIDEO_FRAME_WIDTH(packed);
  for (gint row = first_row; row < end; row++) {
    join_row(y + (gssize)row * GST_VIDEO_FRAME_PLANE_STRIDE(planar, 0),
             first + (gssize)row * GST_VIDEO_FRAME_PLANE_STRIDE(planar, layout.first_plane),
             second + (gssize)row * GST_VIDEO_FRAME_PLANE_STRIDE(planar, second_plane),
             dst + (gssize)row * dst_stride, width, layout.luma_first);
  }
}
