#include "sample_depth.h"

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

void kaldrix_round_to_steps(const kaldrix_dst_plane16* plane, gint low_bits, gint first, gint end) {
  if (low_bits <= 0) return;
  const guint32 half = 1u << (low_bits - 1);
  const guint32 mask = ~((1u << low_bits) - 1);
  const guint32 top = 0xffffu & mask;
  gsize count = (gsize)plane->width * (gsize)plane->channels;
  for (gint y = first; y < end; y++) {
    guint16* row = (guint16*)(gpointer)((guint8*)plane->data + (gssize)y * plane->stride);
    for (gsize i = 0; i < count; i++) row[i] = (guint16)MIN((row[i] + half) & mask, top);
  }
}
