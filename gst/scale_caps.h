/* Caps negotiation as videoscale does it, so that kaldrixscale can take its place: the size
 * and pixel aspect ratio are free across the element, everything else passes unchanged, and
 * fixation keeps the display aspect ratio, preferring to change what the peer left free. */
#ifndef KALDRIX_GST_SCALE_CAPS_H
#define KALDRIX_GST_SCALE_CAPS_H

#include <gst/base/gstbasetransform.h>
#include <gst/video/video.h>

G_BEGIN_DECLS

/* `caps` with width and height made ranges of every size and a pixel aspect ratio, where
 * present, a range of every ratio; intersected with `filter` when given. */
GstCaps* kaldrix_caps_free_size(GstCaps* caps, GstCaps* filter);

/* Fixates `othercaps` (taken) for the fixed `caps` on the other side: the width, height and
 * pixel aspect ratio left free are chosen to keep the input's display aspect ratio, in
 * videoscale's order of preference (a size fixed by the peer stays; then the input's own
 * size if the ratio can be kept by the pixel aspect ratio; then the size that keeps it). */
GstCaps* kaldrix_caps_fixate_size(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                                  GstCaps* othercaps);

/* Where the picture goes in an output of `out`'s size when the display aspect ratio of
 * `in` cannot be kept: a centred sub-rectangle that keeps it, its corner moved up and left
 * to whole chroma samples (of each field when interlaced); the whole output otherwise. */
void kaldrix_picture_rectangle(const GstVideoInfo* in, const GstVideoInfo* out,
                               gboolean add_borders, GstVideoRectangle* rect);

G_END_DECLS

#endif /* KALDRIX_GST_SCALE_CAPS_H */
