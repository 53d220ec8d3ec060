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

gint kaldrix_plane_channels(const GstVideoFormatInfo* finfo, guint plane) {
  gint c = first_component(finfo, plane);
  if (c < 0) return 0;
  gint pstride = GST_VIDEO_FORMAT_INFO_PSTRIDE(finfo, c);
  /* A sample must be whole bytes at one position: 4:2:2 packed formats put two luma
     samples in one pixel group, which a plane of channels cannot describe. */
  if (pstride < 1 || pstride > 4 || GST_VIDEO_FORMAT_INFO_BITS(finfo) != 8) return 0;
  for (guint k = 0; k < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(finfo); k++) {
    if (GST_VIDEO_FORMAT_INFO_PLANE(finfo, k) != plane) continue;
    if (GST_VIDEO_FORMAT_INFO_PSTRIDE(finfo, k) != pstride) return 0;
    if (GST_VIDEO_FORMAT_INFO_POFFSET(finfo, k) >= (guint)pstride) return 0;
  }
  return pstride;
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
} PlaneView;

static PlaneView plane_view(const GstVideoFrame* frame, guint plane, const GstVideoRectangle* rect,
                            KaldrixRows rows) {
  const GstVideoFormatInfo* finfo = frame->info.finfo;
  gint c = first_component(finfo, plane);
  PlaneView view;
  view.channels = kaldrix_plane_channels(finfo, plane);
  view.stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, plane);
  /* The rectangle's corner is a whole chroma sample away from the origin, so its chroma
     position is exact; its far side rounds up as the plane's own size does. */
  view.x = GST_VIDEO_FORMAT_INFO_SCALE_WIDTH(finfo, c, rect->x);
  view.y = GST_VIDEO_FORMAT_INFO_SCALE_HEIGHT(finfo, c, rect->y);
  view.width = GST_VIDEO_FORMAT_INFO_SCALE_WIDTH(finfo, c, rect->w);
  view.height = GST_VIDEO_FORMAT_INFO_SCALE_HEIGHT(finfo, c, rect->h);
  view.data = (guint8*)GST_VIDEO_FRAME_PLANE_DATA(frame, plane) + (gssize)view.y * view.stride +
              (gssize)view.x * view.channels;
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
    gint64 row_bytes = view.channels > 0 ? (gint64)view.width * view.channels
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

void kaldrix_black_samples(const GstVideoInfo* info, guint8 black[GST_VIDEO_MAX_PLANES][4]) {
  const GstVideoFormatInfo* finfo = info->finfo;
  gboolean yuv = GST_VIDEO_FORMAT_INFO_IS_YUV(finfo) || GST_VIDEO_FORMAT_INFO_IS_GRAY(finfo);
  guint8 luma = info->colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255 ? 0 : 16;
  memset(black, 0xff, GST_VIDEO_MAX_PLANES * 4);
  for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(finfo); c++) {
    guint8 value;
    if (c == GST_VIDEO_COMP_A) {
      value = 0xff;
    } else if (yuv) {
      value = c == GST_VIDEO_COMP_Y ? luma : 128;
    } else {
      value = 0; /* R, G, B */
    }
    guint offset = GST_VIDEO_FORMAT_INFO_POFFSET(finfo, c);
    if (offset < 4) black[GST_VIDEO_FORMAT_INFO_PLANE(finfo, c)][offset] = value;
  }
}

static void fill_samples(guint8* row, gint count, const guint8* sample, gint channels) {
  if (count <= 0) return;
  if (channels == 1) {
    memset(row, sample[0], (gsize)count);
    return;
  }
  for (gint i = 0; i < count; i++) memcpy(row + (gsize)i * channels, sample, (gsize)channels);
}

void kaldrix_frame_fill_borders(GstVideoFrame* frame, const GstVideoRectangle* rect,
                                const guint8 black[GST_VIDEO_MAX_PLANES][4]) {
  GstVideoRectangle whole = {0, 0, GST_VIDEO_FRAME_WIDTH(frame), GST_VIDEO_FRAME_HEIGHT(frame)};
  for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(frame); p++) {
    PlaneView all = plane_view(frame, p, &whole, KALDRIX_ROWS_ALL);
    PlaneView inner = plane_view(frame, p, rect, KALDRIX_ROWS_ALL);
    gint right = all.width - inner.x - inner.width;
    for (gint y = 0; y < all.height; y++) {
      guint8* row = all.data + (gssize)y * all.stride;
      if (y < inner.y || y >= inner.y + inner.height) {
        fill_samples(row, all.width, black[p], all.channels);
      } else {
        fill_samples(row, inner.x, black[p], all.channels);
        fill_samples(row + (gsize)(inner.x + inner.width) * all.channels, right, black[p],
                     all.channels);
      }
    }
  }
}
