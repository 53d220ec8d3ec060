#include "sample_depth.h"

#include <emmintrin.h> /* SSE2: the x86-64 baseline, the only ABI the plugin is built for */

#include "frame_planes.h"

KaldrixSampleDepth kaldrix_sample_depth(const GstVideoFormatInfo* finfo) {
  KaldrixSampleDepth depth = {FALSE, 8, 0};
  if (kaldrix_value_bytes(finfo) != 2) return depth;
  /* Every component of the formats taken has the same depth and shift. */
  depth.deep = TRUE;
  depth.low_bits = (gint)GST_VIDEO_FORMAT_INFO_SHIFT(finfo, 0);
  depth.bits = (gint)GST_VIDEO_FORMAT_INFO_DEPTH(finfo, 0) + depth.low_bits;
  return depth;
}

/* min((v + half) & mask, top) is min(v + half, 65535) & mask, since top is 65535 & mask: a
   saturating add and an and, 16 values at a time. */
void kaldrix_round_to_steps(const kaldrix_dst_plane16* plane, gint low_bits, gint first, gint end) {
  if (low_bits <= 0) return;
  const guint16 half = (guint16)(1u << (low_bits - 1));
  const guint16 mask = (guint16) ~((1u << low_bits) - 1);
  const __m128i halves = _mm_set1_epi16((short)half);
  const __m128i masks = _mm_set1_epi16((short)mask);
  gsize count = (gsize)plane->width * (gsize)plane->channels;
  for (gint y = first; y < end; y++) {
    guint16* row = (guint16*)(gpointer)((guint8*)plane->data + (gssize)y * plane->stride);
    gsize i = 0;
    for (; i + 16 <= count; i += 16) {
      __m128i a = _mm_loadu_si128((const __m128i*)(row + i));
      __m128i b = _mm_loadu_si128((const __m128i*)(row + i + 8));
      _mm_storeu_si128((__m128i*)(row + i), _mm_and_si128(_mm_adds_epu16(a, halves), masks));
      _mm_storeu_si128((__m128i*)(row + i + 8), _mm_and_si128(_mm_adds_epu16(b, halves), masks));
    }
    for (; i < count; i++) row[i] = (guint16)(MIN((guint32)row[i] + half, 0xffffu) & mask);
  }
}
