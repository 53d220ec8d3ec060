/* Packed 4:2:2 (YUY2, UYVY, YVYU: two luma samples and one of each chroma in a group of four
 * bytes) as the three planes of Y42B, so that the luma and each chroma are scaled as the
 * planes they are. A group's luma, chroma and order come from GStreamer's format table. */
#ifndef KALDRIX_GST_PACKED_422_H
#define KALDRIX_GST_PACKED_422_H

#include <gst/video/video.h>

G_BEGIN_DECLS

/* Whether frames of `format` go through Y42B planes. */
gboolean kaldrix_is_packed_422(GstVideoFormat format);

/* The Y42B frame description that holds a `packed` frame's planes: the same size,
 * interlacing and colorimetry. */
void kaldrix_packed_422_planar_info(const GstVideoInfo* packed, GstVideoInfo* planar);

/* Rows [first, end) of a mapped packed frame into a mapped Y42B frame of the same size.
 * With an odd width the last group's second luma sample is padding and is not read. */
void kaldrix_packed_422_split(const GstVideoFrame* packed, GstVideoFrame* planar, gint first,
                              gint end);

/* Rows [first, end) of a mapped Y42B frame into a mapped packed frame of the same size.
 * With an odd width the last group's padding luma repeats the one before it. */
void kaldrix_packed_422_join(const GstVideoFrame* planar, GstVideoFrame* packed, gint first,
                             gint end);

G_END_DECLS

#endif /* KALDRIX_GST_PACKED_422_H */
