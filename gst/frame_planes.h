/* A mapped GstVideoFrame as kaldrix planes: each plane by its own data pointer and stride,
 * interleaved planes (NV12's UV, packed RGB) as one plane of several channels, a field as
 * every other row, a sub-rectangle as a pointer and the same stride. No byte is copied.
 * Formats of 9 to 16 bits hold each value in two bytes of the host's (little-endian) order
 * and become the 16-bit planes of kaldrix_scale16. */
#ifndef KALDRIX_GST_FRAME_PLANES_H
#define KALDRIX_GST_FRAME_PLANES_H

#include <gst/video/video.h>
#include <kaldrix.h>

G_BEGIN_DECLS

/* Which rows of a frame take part: all of them, or one field of an interlaced frame. */
typedef enum KaldrixRows {
  KALDRIX_ROWS_ALL = -1,
  KALDRIX_ROWS_TOP_FIELD = 0,    /* the even rows of every plane */
  KALDRIX_ROWS_BOTTOM_FIELD = 1, /* the odd rows */
} KaldrixRows;

/* The most bytes one sample of a plane takes: four 16-bit values (RGBA64). */
#define KALDRIX_MAX_SAMPLE_BYTES 8

/* The bytes of each value of the format: 1 for 8-bit formats, 2 for little-endian formats
 * of 9 to 16 bits, 0 for others (big-endian, or values packed across bytes). */
gint kaldrix_value_bytes(const GstVideoFormatInfo* finfo);

/* The values per sample of plane `plane` (1 to 4), or 0 for a format whose plane is not a
 * grid of whole samples (horizontally subsampled packed formats such as YUY2). */
gint kaldrix_plane_channels(const GstVideoFormatInfo* finfo, guint plane);

/* The planes of `frame` restricted to `rect`, in luma samples, whose x and y are multiples
 * of the format's subsampling (and y of twice it for a field). Returns the plane count. */
guint kaldrix_frame_src_planes(const GstVideoFrame* frame, const GstVideoRectangle* rect,
                               KaldrixRows rows, kaldrix_src_plane planes[GST_VIDEO_MAX_PLANES]);
guint kaldrix_frame_dst_planes(GstVideoFrame* frame, const GstVideoRectangle* rect,
                               KaldrixRows rows, kaldrix_dst_plane planes[GST_VIDEO_MAX_PLANES]);
/* The same for a format of two bytes a value. */
guint kaldrix_frame_src_planes16(const GstVideoFrame* frame, const GstVideoRectangle* rect,
                                 KaldrixRows rows,
                                 kaldrix_src_plane16 planes[GST_VIDEO_MAX_PLANES]);
guint kaldrix_frame_dst_planes16(GstVideoFrame* frame, const GstVideoRectangle* rect,
                                 KaldrixRows rows,
                                 kaldrix_dst_plane16 planes[GST_VIDEO_MAX_PLANES]);

/* Checks that every row of every plane of a mapped frame lies inside the memory it was
 * mapped from: a buffer whose video meta promises more than its memory holds is refused
 * before it is read or written. On failure, writes a sentence naming the plane. */
gboolean kaldrix_frame_fits_memory(const GstVideoFrame* frame, gchar* why, gsize why_size);

/* One sample of black for each plane of the format, the pixel stride's bytes, as
 * videoscale's borders have it at 8 bits: Y 16 (0 in full range), chroma 128, R, G and B 0,
 * alpha and padding bytes 255 (opaque); at a depth of d bits the same levels scaled by
 * 2^(d - 8) (Y 64, 256, 4096 and chroma 512, 2048, 32768 at 10, 12 and 16 bits) and alpha
 * 2^d - 1, each shifted into the bits the format holds it in (P010's 10 high bits). */
void kaldrix_black_samples(const GstVideoInfo* info,
                           guint8 black[GST_VIDEO_MAX_PLANES][KALDRIX_MAX_SAMPLE_BYTES]);

/* Writes black into every sample of the frame outside `rect` (aligned as above), row by
 * row through each plane's stride; the samples inside are left for the scaler. */
void kaldrix_frame_fill_borders(GstVideoFrame* frame, const GstVideoRectangle* rect,
                                const guint8 black[GST_VIDEO_MAX_PLANES][KALDRIX_MAX_SAMPLE_BYTES]);

/* The largest horizontal and vertical subsampling of any plane, as a power of two
 * (0 for none, 1 for halved, 2 for quartered). */
void kaldrix_format_subsampling(const GstVideoFormatInfo* finfo, guint* w_sub, guint* h_sub);

G_END_DECLS

#endif /* KALDRIX_GST_FRAME_PLANES_H */
