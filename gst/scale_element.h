/* kaldrixscale: a GstVideoFilter that scales raw video with kaldrix, in videoscale's place. */
#ifndef KALDRIX_GST_SCALE_ELEMENT_H
#define KALDRIX_GST_SCALE_ELEMENT_H

#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define GST_TYPE_KALDRIX_SCALE (gst_kaldrix_scale_get_type())
G_DECLARE_FINAL_TYPE(GstKaldrixScale, gst_kaldrix_scale, GST, KALDRIX_SCALE, GstVideoFilter)

GST_ELEMENT_REGISTER_DECLARE(kaldrixscale);

G_END_DECLS

#endif /* KALDRIX_GST_SCALE_ELEMENT_H */
