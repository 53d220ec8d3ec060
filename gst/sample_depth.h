/* How deep a format's samples are, and what that asks of the scaling: 8-bit formats go to
 * kaldrix_scale; formats of 9 to 16 bits to kaldrix_scale16, with the bits that clamp its
 * output. A format that holds its values in the high bits of 16 (P010: 10 bits shifted up
 * by 6) is scaled as 16-bit samples, its low bits taken as they are, and each result then
 * rounded to a whole step of the format's depth. */
#ifndef KALDRIX_GST_SAMPLE_DEPTH_H
#define KALDRIX_GST_SAMPLE_DEPTH_H

#include <gst/video/video.h>
#include <kaldrix.h>

G_BEGIN_DECLS

typedef struct KaldrixSampleDepth {
  gboolean deep; /* two bytes a value: scaled by kaldrix_scale16 */
  gint bits;     /* kaldrix_scale16's bits: the depth, or 16 for values in the high bits */
  gint low_bits; /* the bits below a high-aligned value (P010's 6), 0 for the others */
} KaldrixSampleDepth;

KaldrixSampleDepth kaldrix_sample_depth(const GstVideoFormatInfo* finfo);

/* Rounds every value of rows [first, end) of `plane` to the nearest multiple of
 * 2^low_bits that 16 bits hold, ties up: v becomes min((v + 2^(low_bits - 1)) &
 * ~(2^low_bits - 1), 65536 - 2^low_bits), for P010 min((v + 32) & ~63, 0xFFC0). v is
 * within one 16-bit step of the real value, so the result is within one step of the
 * format's depth and its low bits are 0. */
void kaldrix_round_to_steps(const kaldrix_dst_plane16* plane, gint low_bits, gint first, gint end);

G_END_DECLS

#endif /* KALDRIX_GST_SAMPLE_DEPTH_H */
