#include "frame_planes.h"

#include <string.h>

/* The first component stored in `plane`; every component of a plane shares its pixel
 * stride and subsampling in the formats the element takes. */
static gint first_component(const GstVideoFormatInfo* finfo, guint plane) {
  for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(finfo); c++) {
    if (GST_VIDEO_FORMAT_INFO_PLANE(finfo, c) == plane) return (gint)c;
  }
  return -1;
}

gint kaldrix_value_bytes(const GstVideoFormatInfo* finfo) {
  guint bits = GST_VIDEO_FORMAT_INFO_BITS(finfo);
  if (bits == 8) return 1;
  /* Deeper values are whole 16-bit words only in little-endian formats: the host's order,
     which kaldrix_scale16 reads. */
  if (bits > 8 && bits <= 16 && GST_VIDEO_FORMAT_INFO_IS_LE(finfo)) return 2;
  return 0;
}

gint kaldrix_plane_channels(const GstVideoFormatInfo* finfo, guint plane) {
  gint c = first_component(finfo, plane);
  gint value_bytes = kaldrix_value_bytes(finfo);
  if (c < 0 || value_bytes == 0) return 0;
  gint pstride = GST_VIDEO_FORMAT_INFO_PSTRIDE(finfo, c);
  /* A sample must be whole values at one position: 4:2:2 packed formats put two luma
     samples in one pixel group, which a plane of channels cannot describe. */
  if (pstride < value_bytes || pstride > 4 * value_bytes || pstride % value_bytes != 0) return 0;
  for (guint k = 0; k < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(finfo); k++) {
    if (GST_VIDEO_FORMAT_INFO_PLANE(finfo, k) != plane) continue;
    if (GST_VIDEO_FORMAT_INFO_PSTRIDE(finfo, k) != pstride) return 0;
    if (GST_VIDEO_FORMAT_INFO_POFFSET(finfo, k) >= (guint)pstride) return 0;
  }
  return pstride / value_bytes;
}

void kaldrix_format_subsampling(const GstVideoFormatInfo* finfo, guint* w_sub, guint* h_sub) {
  *w_sub = 0;
  *h_sub = 0;
  for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(finfo); c++) {
    *w_sub = MAX(*w_sub, GST_VIDEO_FORMAT_INFO_W_SUB(finfo, c));
    *h_sub = MAX(*h_sub, GST_VIDEO_FORMAT_INFO_H_SUB(finfo, c));
  }
}

/* One plane of `rect` (and of one field) in that plane's own samples and rows. */
typedef struct PlaneView {
  guint8* data;
  gint x; /* the rectangle's corner in the plane's samples and rows */
  gint y;
  gint stride;
  gint width;
  gint height;
  gint channels;
  gint sample_bytes;
} PlaneView;

static PlaneView plane_view(const GstVideoFrame* frame, guint plane, const GstVideoRectangle* rect,
                            KaldrixRows rows) {
  const GstVideoFormatInfo* finfo = frame->info.finfo;
  gint c = first_component(finfo, plane);
  PlaneView view;
  view.channels = kaldrix_plane_channels(finfo, plane);
  view.sample_bytes = view.channels * kaldrix_value_bytes(finfo);
  view.stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, plane);
  /* The rectangle's corner is a whole chroma sample away from the origin, so its chroma
     position is exact; its far side rounds up as the plane's own size does. */
  view.x = GST_VIDEO_FORMAT_INFO_SCALE_WIDTH(finfo, c, rect->x);
  view.y = GST_VIDEO_FORMAT_INFO_SCALE_HEIGHT(finfo, c, rect->y);
  view.width = GST_VIDEO_FORMAT_INFO_SCALE_WIDTH(finfo, c, rect->w);
  view.height = GST_VIDEO_FORMAT_INFO_SCALE_HEIGHT(finfo, c, rect->h);
  view.data = (guint8*)GST_VIDEO_FRAME_PLANE_DATA(frame, plane) + (gssize)view.y * view.stride +
              (gssize)view.x * view.sample_bytes;
  if (rows != KALDRIX_ROWS_ALL) {
    /* A field is every other row: start one row down for the bottom one, step two rows. */
    view.data += (gssize)rows * view.stride;
    view.height = (view.height - (gint)rows + 1) / 2;
    view.stride *= 2;
  }
  return view;
}

guint kaldrix_frame_src_planes(const GstVideoFrame* frame, const GstVideoRectangle* rect,
                               KaldrixRows rows, kaldrix_src_plane planes[GST_VIDEO_MAX_PLANES]) {
  guint n = GST_VIDEO_FRAME_N_PLANES(frame);
  for (guint p = 0; p < n; p++) {
    PlaneView view = plane_view(frame, p, rect, rows);
    planes[p].data = view.data;
    planes[p].stride = view.stride;
    planes[p].width = view.width;
    planes[p].height = view.height;
    planes[p].channels = view.channels;
  }
  return n;
}

guint kaldrix_frame_dst_planes(GstVideoFrame* frame, const GstVideoRectangle* rect,
                               KaldrixRows rows, kaldrix_dst_plane planes[GST_VIDEO_MAX_PLANES]) {
  guint n = GST_VIDEO_FRAME_N_PLANES(frame);
  for (guint p = 0; p < n; p++) {
    PlaneView view = plane_view(frame, p, rect, rows);
    planes[p].data = view.data;
    planes[p].stride = view.stride;
    planes[p].width = view.width;
    planes[p].height = view.height;
    planes[p].channels = view.channels;
  }
  return n;
}

/* A plane's data is 2-byte aligned wherever GStreamer allocated it; a buffer whose video
   meta says otherwise, or gives an odd stride, is refused by kaldrix_scale16 itself. */
guint kaldrix_frame_src_planes16(const GstVideoFrame* frame, const GstVideoRectangle* rect,
                                 KaldrixRows rows,
                                 kaldrix_src_plane16 planes[GST_VIDEO_MAX_PLANES]) {
  guint n = GST_VIDEO_FRAME_N_PLANES(frame);
  for (guint p = 0; p < n; p++) {
    PlaneView view = plane_view(frame, p, rect, rows);
    planes[p].data = (const guint16*)(gpointer)view.data;
    planes[p].stride = view.stride;
    planes[p].width = view.width;
    planes[p].height = view.height;
    planes[p].channels = view.channels;
  }
  return n;
}

guint kaldrix_frame_dst_planes16(GstVideoFrame* frame, const GstVideoRectangle* rect,
                                 KaldrixRows rows,
                                 kaldrix_dst_plane16 planes[GST_VIDEO_MAX_PLANES]) {
  guint n = GST_VIDEO_FRAME_N_PLANES(frame);
  for (guint p = 0; p < n; p++) {
    PlaneView view = plane_view(frame, p, rect, rows);
    planes[p].data = (guint16*)(gpointer)view.data;
    planes[p].stride = view.stride;
    planes[p].width = view.width;
    planes[p].height = view.height;
    planes[p].channels = view.channels;
  }
  return n;
}

gboolean kaldrix_frame_fits_memory(const GstVideoFrame* frame, gchar* why, gsize why_size) {
  GstVideoRectangle whole = {0, 0, GST_VIDEO_FRAME_WIDTH(frame), GST_VIDEO_FRAME_HEIGHT(frame)};
  for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(frame); p++) {
    PlaneView view = plane_view(frame, p, &whole, KALDRIX_ROWS_ALL);
    /* Mapped through a video meta, each plane has the memory block its offset lies in;
       otherwise all planes share the buffer's one mapping. */
    const GstMapInfo* map = frame->meta != NULL ? &frame->map[p] : &frame->map[0];
    const guint8* lo = map->data;
    const guint8* hi = map->data + map->size;
    gint64 last_row = (gint64)(view.height - 1) * view.stride;
    /* A plane that is not a grid of samples is, of the formats taken, packed 4:2:2: four
       bytes for every two samples, an odd width's last half group included. */
    gint64 row_bytes = view.channels > 0 ? (gint64)view.width * view.sample_bytes
                                         : (gint64)GST_ROUND_UP_2(view.width) * 2;
    gint64 first = MIN(last_row, 0);
    gint64 end = MAX(last_row, 0) + row_bytes;
    if (view.data < lo || view.data > hi || first < (gint64)(lo - view.data) ||
        end > (gint64)(hi - view.data)) {
      g_snprintf(why, why_size,
                 "plane %u (%d rows of %" G_GINT64_FORMAT
                 " bytes, stride %d) reaches past the "
                 "%" G_GSIZE_FORMAT " bytes of memory it is mapped from",
                 p, view.height, row_bytes, view.stride, map->size);
      return FALSE;
    }
  }
  return TRUE;
}

void kaldrix_black_samples(const GstVideoInfo* info,
                           guint8 black[GST_VIDEO_MAX_PLANES][KALDRIX_MAX_SAMPLE_BYTES]) {
  const GstVideoFormatInfo* finfo = info->finfo;
  gboolean yuv = GST_VIDEO_FORMAT_INFO_IS_YUV(finfo) || GST_VIDEO_FORMAT_INFO_IS_GRAY(finfo);
  guint luma = info->colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255 ? 0 : 16;
  guint value_bytes = (guint)MAX(kaldrix_value_bytes(finfo), 1);
  memset(black, 0xff, GST_VIDEO_MAX_PLANES * KALDRIX_MAX_SAMPLE_BYTES);
  for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(finfo); c++) {
    /* Every format taken has 8 to 16 bits a component. */
    guint depth = GST_VIDEO_FORMAT_INFO_DEPTH(finfo, c);
    guint32 level;
    if (c == GST_VIDEO_COMP_A) {
      level = (1u << depth) - 1;
    } else if (yuv) {
      level = (c == GST_VIDEO_COMP_Y ? luma : 128u) << (depth - 8);
    } else {
      level = 0; /* R, G, B */
    }
    level <<= GST_VIDEO_FORMAT_INFO_SHIFT(finfo, c);
    /* GStreamer 1.22 gives the V of P010 and P016 the byte offset 1 in their 4-byte
       samples, where it lies at 2: an offset rounded up to whole values is the second
       value either way. */
    guint at = (GST_VIDEO_FORMAT_INFO_POFFSET(finfo, c) + value_bytes - 1) / value_bytes;
    at *= value_bytes;
    if (at + value_bytes > KALDRIX_MAX_SAMPLE_BYTES) continue;
    guint8* sample = black[GST_VIDEO_FORMAT_INFO_PLANE(finfo, c)];
    for (guint b = 0; b < value_bytes; b++) sample[at + b] = (guint8)(level >> (8 * b));
  }
}

/* `count` copies of a sample of `size` bytes: the first written, then the copies doubled. */
static void fill_samples(guint8* row, gint count, const guint8* sample, gint size) {
  if (count <= 0) return;
  if (size == 1) {
    memset(row, sample[0], (gsize)count);
    return;
  }
  gsize total = (gsize)count * size;
  memcpy(row, sample, (gsize)size);
  for (gsize done = (gsize)size; done < total; done *= 2) {
    memcpy(row + done, row, MIN(done, total - done));
  }
}

void kaldrix_frame_fill_borders(
    GstVideoFrame* frame, const GstVideoRectangle* rect,
    const guint8 black[GST_VIDEO_MAX_PLANES][KALDRIX_MAX_SAMPLE_BYTES]) {
  GstVideoRectangle whole = {0, 0, GST_VIDEO_FRAME_WIDTH(frame), GST_VIDEO_FRAME_HEIGHT(frame)};
  for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(frame); p++) {
    PlaneView all = plane_view(frame, p, &whole, KALDRIX_ROWS_ALL);
    PlaneView inner = plane_view(frame, p, rect, KALDRIX_ROWS_ALL);
    gint right = all.width - inner.x - inner.width;
    for (gint y = 0; y < all.height; y++) {
      guint8* row = all.data + (gssize)y * all.stride;
      if (y < inner.y || y >= inner.y + inner.height) {
        fill_samples(row, all.width, black[p], all.sample_bytes);
      } else {
        fill_samples(row, inner.x, black[p], all.sample_bytes);
        fill_samples(row + (gsize)(inner.x + inner.width) * all.sample_bytes, right, black[p],
                     all.sample_bytes);
      }
    }
  }
}
