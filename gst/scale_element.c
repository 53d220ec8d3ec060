/**
 * SECTION:element-kaldrixscale
 * @title: kaldrixscale
 *
 * Resizes raw video with kaldrix, in videoscale's place: the same caps negotiation (the
 * display aspect ratio kept, borders added when it cannot be), every plane of a frame
 * scaled where it lies by its own stride, the same format in and out.
 *
 * The method property chooses the filter: area (the default), area averaging where a
 * direction is reduced more than 2:1 and rounded blends otherwise; cubic, Keys' cubic
 * convolution (a = -0.5, support 2); lanczos, 3 lobes; exact, the library's own
 * quarter-step arithmetic, bit for bit as kaldrix-scale writes Y4M video with it. Packed
 * 4:2:2 (YUY2, UYVY, YVYU) is scaled as its luma and chroma planes.
 *
 * Video of 10, 12 and 16 bits (GRAY16_LE, I420_10LE, I420_12LE, I422_10LE, I422_12LE,
 * Y444_10LE, Y444_12LE, Y444_16LE, P010_10LE, P016_LE, RGBA64_LE, A420_10LE, A444_10LE)
 * is scaled at its own depth by kaldrix_scale16, every result clamped to the format's
 * range; P010's 10 bits, held in the high bits of 16, are scaled as 16-bit samples and
 * each result rounded to the nearest 10-bit value. exact has no form for them: with
 * method=exact they are scaled with area, and a warning says so. Alpha, at every depth, is
 * scaled as given, like any other channel (straight, not premultiplied).
 *
 * ## Example launch line
 * |[
 * gst-launch-1.0 v4l2src ! video/x-raw,format=YUY2 ! kaldrixscale threads=4 !
 *     video/x-raw,width=1280,height=720 ! autovideosink
 * ]|
 * Scales a camera's YUY2 frames to 1280x720 on four threads, keeping the display aspect
 * ratio with borders where the sink's size does not.
 */
#include "scale_element.h"

#include <kaldrix.h>

#include "frame_planes.h"
#include "packed_422.h"
#include "row_bands.h"
#include "sample_depth.h"
#include "scale_caps.h"

GST_DEBUG_CATEGORY_STATIC(kaldrix_scale_debug);
#define GST_CAT_DEFAULT kaldrix_scale_debug

/* Every 8-bit format whose planes are grids of whole samples, so that each plane is one
   kaldrix plane of 1 to 4 interleaved channels, and packed 4:2:2, scaled through Y42B; then
   the same kinds of plane at 10, 12 and 16 bits, little-endian, scaled by kaldrix_scale16.
   The order chooses nothing: the format is the peers', which list theirs first. */
#define KALDRIX_SCALE_FORMATS                                                               \
  "{ I420, YV12, Y42B, Y444, Y41B, A420, GRAY8, NV12, NV21, NV16, NV24, RGBA, BGRA, ARGB, " \
  "ABGR, RGBx, BGRx, xRGB, xBGR, RGB, BGR, GBR, GBRA, YUY2, UYVY, YVYU, GRAY16_LE, "        \
  "I420_10LE, I420_12LE, I422_10LE, I422_12LE, Y444_10LE, Y444_12LE, Y444_16LE, "           \
  "P010_10LE, P016_LE, RGBA64_LE, A420_10LE, A444_10LE }"

#define DEFAULT_THREADS 1
#define MAX_THREADS KALDRIX_MAX_THREADS
#define DEFAULT_ADD_BORDERS TRUE
#define DEFAULT_METHOD KALDRIX_FILTER_AREA

enum { PROP_0, PROP_THREADS, PROP_ADD_BORDERS, PROP_METHOD };

/* The library's filters, by the names kaldrix-scale gives them. */
#if KALDRIX_VERSION_MAJOR == 1 && KALDRIX_VERSION_MINOR < 2
/* Values of kaldrix_filter from 1.2 on, for a header before them; a module without them
   refuses them at the first frame with KALDRIX_ERROR_FILTER. */
#define KALDRIX_FILTER_CUBIC ((kaldrix_filter)2)
#define KALDRIX_FILTER_LANCZOS ((kaldrix_filter)3)
#endif
#define GST_TYPE_KALDRIX_SCALE_METHOD (gst_kaldrix_scale_method_get_type())
static GType gst_kaldrix_scale_method_get_type(void) {
  static GType type = 0;
  static const GEnumValue methods[] = {
      {KALDRIX_FILTER_EXACT,
       "The library's own quarter-step arithmetic, bit for bit (kaldrix-scale's for Y4M); 8-bit "
       "formats only, deeper ones are scaled with area",
       "exact"},
      {KALDRIX_FILTER_AREA,
       "Area averaging where a direction is reduced more than 2:1, rounded blends "
       "otherwise (the default)",
       "area"},
      {KALDRIX_FILTER_CUBIC, "Keys' cubic convolution, a = -0.5, support 2", "cubic"},
      {KALDRIX_FILTER_LANCZOS, "Lanczos, 3 lobes", "lanczos"},
      {0, NULL, NULL}};
  if (g_once_init_enter(&type)) {
    GType made = g_enum_register_static("GstKaldrixScaleMethod", methods);
    g_once_init_leave(&type, made);
  }
  return type;
}

/* The scalers: one for whole frames, one for each field of an interlaced frame, so that
   each keeps its planes' prepared geometry when a mixed stream alternates between them. */
enum { SCALER_FRAME, SCALER_TOP_FIELD, SCALER_BOTTOM_FIELD, SCALER_COUNT };

struct _GstKaldrixScale {
  GstVideoFilter parent;

  /* Properties, under the object lock. */
  gint threads;
  gboolean add_borders;
  gint method; /* a kaldrix_filter */

  /* Streaming state, set by set_info and used by transform. */
  GstVideoRectangle picture; /* where the scaled picture lies in the output */
  gboolean has_borders;
  gboolean picture_add_borders; /* the add-borders the picture was placed for */
  guint8 black[GST_VIDEO_MAX_PLANES][KALDRIX_MAX_SAMPLE_BYTES];
  KaldrixSampleDepth depth;
  /* method=exact with samples deeper than 8 bits, scaled with area instead: the warning is
     posted when it begins, not at every frame. */
  gboolean exact_replaced;
  kaldrix_scaler* scalers[SCALER_COUNT];
  gint scalers_threads; /* the thread count the scalers were made with */

  /* Packed 4:2:2: each frame split into Y42B planes, scaled, and joined again. */
  gboolean packed;
  GstVideoInfo planar_in_info;
  GstVideoInfo planar_out_info;
  GstBuffer* planar_in;
  GstBuffer* planar_out;
  KaldrixRowBands* bands; /* made with scalers_threads, for the split and the join */

  /* The caps whose refusal was last posted, so that a retry of the same caps by the base
     class does not post it again. */
  GstCaps* refused_in;
  GstCaps* refused_out;
};

G_DEFINE_TYPE(GstKaldrixScale, gst_kaldrix_scale, GST_TYPE_VIDEO_FILTER);
GST_ELEMENT_REGISTER_DEFINE(kaldrixscale, "kaldrixscale", GST_RANK_NONE, GST_TYPE_KALDRIX_SCALE);

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(KALDRIX_SCALE_FORMATS)));
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(KALDRIX_SCALE_FORMATS)));

static void destroy_scalers(GstKaldrixScale* self) {
  for (guint i = 0; i < SCALER_COUNT; i++) {
    kaldrix_scaler_destroy(self->scalers[i]);
    self->scalers[i] = NULL;
  }
}

static void release_stream_state(GstKaldrixScale* self) {
  destroy_scalers(self);
  kaldrix_row_bands_free(self->bands);
  self->bands = NULL;
  gst_clear_buffer(&self->planar_in);
  gst_clear_buffer(&self->planar_out);
  gst_clear_caps(&self->refused_in);
  gst_clear_caps(&self->refused_out);
  self->packed = FALSE;
  self->exact_replaced = FALSE;
}

static void gst_kaldrix_scale_set_property(GObject* object, guint prop_id, const GValue* value,
                                           GParamSpec* pspec) {
  GstKaldrixScale* self = GST_KALDRIX_SCALE(object);
  switch (prop_id) {
    case PROP_THREADS:
      GST_OBJECT_LOCK(self);
      self->threads = g_value_get_int(value);
      GST_OBJECT_UNLOCK(self);
      break;
    case PROP_ADD_BORDERS:
      GST_OBJECT_LOCK(self);
      /* The caps do not depend on it: the next frame places the picture again. */
      self->add_borders = g_value_get_boolean(value);
      GST_OBJECT_UNLOCK(self);
      break;
    case PROP_METHOD:
      GST_OBJECT_LOCK(self);
      self->method = g_value_get_enum(value);
      GST_OBJECT_UNLOCK(self);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

static void gst_kaldrix_scale_get_property(GObject* object, guint prop_id, GValue* value,
                                           GParamSpec* pspec) {
  GstKaldrixScale* self = GST_KALDRIX_SCALE(object);
  GST_OBJECT_LOCK(self);
  switch (prop_id) {
    case PROP_THREADS:
      g_value_set_int(value, self->threads);
      break;
    case PROP_ADD_BORDERS:
      g_value_set_boolean(value, self->add_borders);
      break;
    case PROP_METHOD:
      g_value_set_enum(value, self->method);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  GST_OBJECT_UNLOCK(self);
}

static void gst_kaldrix_scale_finalize(GObject* object) {
  release_stream_state(GST_KALDRIX_SCALE(object));
  G_OBJECT_CLASS(gst_kaldrix_scale_parent_class)->finalize(object);
}

static gboolean gst_kaldrix_scale_stop(GstBaseTransform* trans) {
  /* The scalers' threads and tables, and the planes of packed frames, go with the stream. */
  release_stream_state(GST_KALDRIX_SCALE(trans));
  return TRUE;
}

static GstCaps* gst_kaldrix_scale_transform_caps(GstBaseTransform* trans, GstPadDirection direction,
                                                 GstCaps* caps, GstCaps* filter) {
  GstCaps* result = kaldrix_caps_free_size(caps, filter);
  GST_DEBUG_OBJECT(trans, "%s caps %" GST_PTR_FORMAT " become %" GST_PTR_FORMAT,
                   direction == GST_PAD_SINK ? "sink" : "src", caps, result);
  return result;
}

static GstCaps* gst_kaldrix_scale_fixate_caps(GstBaseTransform* trans, GstPadDirection direction,
                                              GstCaps* caps, GstCaps* othercaps) {
  GstCaps* result = kaldrix_caps_fixate_size(trans, direction, caps, othercaps);
  GST_DEBUG_OBJECT(trans, "fixated to %" GST_PTR_FORMAT, result);
  return result;
}

/* Interlaced, every plane is scaled as two fields, each of which needs a row of its own. */
static gboolean fields_have_rows(const GstVideoInfo* info, const GstVideoRectangle* rect) {
  for (guint c = 0; c < GST_VIDEO_INFO_N_COMPONENTS(info); c++) {
    if (GST_VIDEO_FORMAT_INFO_SCALE_HEIGHT(info->finfo, c, rect->h) < 2) return FALSE;
  }
  return TRUE;
}

static void place_picture(GstKaldrixScale* self, const GstVideoInfo* in_info,
                          const GstVideoInfo* out_info, gboolean add_borders) {
  kaldrix_picture_rectangle(in_info, out_info, add_borders, &self->picture);
  self->has_borders = self->picture.w != GST_VIDEO_INFO_WIDTH(out_info) ||
                      self->picture.h != GST_VIDEO_INFO_HEIGHT(out_info);
  self->picture_add_borders = add_borders;
}

static gboolean gst_kaldrix_scale_set_info(GstVideoFilter* filter, GstCaps* incaps,
                                           GstVideoInfo* in_info, GstCaps* outcaps,
                                           GstVideoInfo* out_info) {
  GstKaldrixScale* self = GST_KALDRIX_SCALE(filter);
  if (GST_VIDEO_INFO_FORMAT(in_info) != GST_VIDEO_INFO_FORMAT(out_info) ||
      GST_VIDEO_INFO_INTERLACE_MODE(in_info) != GST_VIDEO_INFO_INTERLACE_MODE(out_info)) {
    GST_ERROR_OBJECT(self, "the input and output differ in format or interlacing");
    return FALSE;
  }
  GST_OBJECT_LOCK(self);
  gboolean add_borders = self->add_borders;
  GST_OBJECT_UNLOCK(self);

  place_picture(self, in_info, out_info, add_borders);
  kaldrix_black_samples(out_info, self->black);
  self->depth = kaldrix_sample_depth(out_info->finfo);

  if (GST_VIDEO_INFO_IS_INTERLACED(in_info)) {
    GstVideoRectangle whole = {0, 0, GST_VIDEO_INFO_WIDTH(in_info), GST_VIDEO_INFO_HEIGHT(in_info)};
    if (!fields_have_rows(in_info, &whole) || !fields_have_rows(out_info, &self->picture)) {
      /* GstBaseTransform tries the same caps again at the next buffer: one error is posted
         for them, the retries are refused quietly. */
      if (self->refused_in == NULL || !gst_caps_is_equal(self->refused_in, incaps) ||
          !gst_caps_is_equal(self->refused_out, outcaps)) {
        gst_caps_replace(&self->refused_in, incaps);
        gst_caps_replace(&self->refused_out, outcaps);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Cannot scale interlaced video this small"),
                          ("scaling %dx%d to %dx%d field by field leaves a plane of a field "
                           "without rows: every plane needs two rows on both sides",
                           GST_VIDEO_INFO_WIDTH(in_info), GST_VIDEO_INFO_HEIGHT(in_info),
                           self->picture.w, self->picture.h));
      }
      return FALSE;
    }
  }
  gst_clear_caps(&self->refused_in);
  gst_clear_caps(&self->refused_out);

  gboolean same = GST_VIDEO_INFO_WIDTH(in_info) == GST_VIDEO_INFO_WIDTH(out_info) &&
                  GST_VIDEO_INFO_HEIGHT(in_info) == GST_VIDEO_INFO_HEIGHT(out_info) &&
                  !self->has_borders;
  self->packed = kaldrix_is_packed_422(GST_VIDEO_INFO_FORMAT(in_info));
  gst_clear_buffer(&self->planar_in);
  gst_clear_buffer(&self->planar_out);
  /* Passing through, the element never sees a frame. */
  if (self->packed && !same) {
    /* Aligned for the library's vector loads; made once per caps, reused by every frame. */
    GstAllocationParams params = {0, 63, 0, 0, {0}};
    kaldrix_packed_422_planar_info(in_info, &self->planar_in_info);
    kaldrix_packed_422_planar_info(out_info, &self->planar_out_info);
    self->planar_in =
        gst_buffer_new_allocate(NULL, GST_VIDEO_INFO_SIZE(&self->planar_in_info), &params);
    self->planar_out =
        gst_buffer_new_allocate(NULL, GST_VIDEO_INFO_SIZE(&self->planar_out_info), &params);
    if (self->planar_in == NULL || self->planar_out == NULL) {
      GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, (NULL),
                        ("no memory for the planes of %s frames", GST_VIDEO_INFO_NAME(in_info)));
      return FALSE;
    }
    /* Black of the planes the borders are written into. */
    kaldrix_black_samples(&self->planar_out_info, self->black);
  }

  gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), same);
  GST_DEBUG_OBJECT(self, "%dx%d to %dx%d, picture at %d,%d size %dx%d%s",
                   GST_VIDEO_INFO_WIDTH(in_info), GST_VIDEO_INFO_HEIGHT(in_info),
                   GST_VIDEO_INFO_WIDTH(out_info), GST_VIDEO_INFO_HEIGHT(out_info), self->picture.x,
                   self->picture.y, self->picture.w, self->picture.h, same ? " (passthrough)" : "");
  return TRUE;
}

/* The thread count asked for now: a change of the property takes effect at the next frame,
   the scalers and bands of the old count let go. */
static gint current_threads(GstKaldrixScale* self) {
  GST_OBJECT_LOCK(self);
  gint threads = self->threads;
  GST_OBJECT_UNLOCK(self);
  if (threads != self->scalers_threads) {
    destroy_scalers(self);
    kaldrix_row_bands_free(self->bands);
    self->bands = NULL;
    self->scalers_threads = threads;
  }
  return threads;
}

/* The scaler for `slot`, made with the thread count asked for now. */
static kaldrix_scaler* get_scaler(GstKaldrixScale* self, guint slot) {
  gint threads = current_threads(self);
  if (self->scalers[slot] == NULL) {
    kaldrix_status status = kaldrix_scaler_create(&self->scalers[slot], threads);
    if (status != KALDRIX_OK) {
      GST_ELEMENT_ERROR(
          self, LIBRARY, INIT, ("Could not create a kaldrix scaler"),
          ("kaldrix_scaler_create(threads=%d): %s", threads, kaldrix_status_text(status)));
      return NULL;
    }
  }
  return self->scalers[slot];
}

/* The filter for this frame: the method asked for, but area where it is exact and the
   samples are deeper than 8 bits. exact is the library's 8-bit arithmetic, which
   kaldrix_scale16 refuses; a user who chose it for 8-bit video and then plays 10-bit video
   would rather see it scaled, told why, than have the stream end or the caps fall back to 8
   bits. */
static kaldrix_filter frame_filter(GstKaldrixScale* self, const GstVideoFrame* in) {
  GST_OBJECT_LOCK(self);
  kaldrix_filter method = (kaldrix_filter)self->method;
  GST_OBJECT_UNLOCK(self);
  gboolean replaced = self->depth.deep && method == KALDRIX_FILTER_EXACT;
  if (replaced && !self->exact_replaced) {
    gint depth = self->depth.bits - self->depth.low_bits;
    GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                        ("method=exact has no form for %d-bit video: scaling it with area", depth),
                        ("exact is the library's 8-bit arithmetic; %s frames are scaled with area "
                         "until the method or the format changes",
                         GST_VIDEO_FORMAT_INFO_NAME(in->info.finfo)));
  }
  self->exact_replaced = replaced;
  return replaced ? KALDRIX_FILTER_AREA : method;
}

static kaldrix_status scale_planes(GstKaldrixScale* self, kaldrix_scaler* scaler, GstVideoFrame* in,
                                   GstVideoFrame* out, KaldrixRows rows) {
  GstVideoRectangle whole = {0, 0, GST_VIDEO_FRAME_WIDTH(in), GST_VIDEO_FRAME_HEIGHT(in)};
  if (self->depth.deep) {
    kaldrix_src_plane16 src[GST_VIDEO_MAX_PLANES];
    kaldrix_dst_plane16 dst[GST_VIDEO_MAX_PLANES];
    guint n = kaldrix_frame_src_planes16(in, &whole, rows, src);
    kaldrix_frame_dst_planes16(out, &self->picture, rows, dst);
    return kaldrix_scale16(scaler, src, dst, (int32_t)n, self->depth.bits);
  }
  kaldrix_src_plane src[GST_VIDEO_MAX_PLANES];
  kaldrix_dst_plane dst[GST_VIDEO_MAX_PLANES];
  guint n = kaldrix_frame_src_planes(in, &whole, rows, src);
  kaldrix_frame_dst_planes(out, &self->picture, rows, dst);
  return kaldrix_scale(scaler, src, dst, (int32_t)n);
}

static gboolean scale_rows(GstKaldrixScale* self, GstVideoFrame* in, GstVideoFrame* out,
                           KaldrixRows rows, guint slot, kaldrix_filter filter) {
  kaldrix_scaler* scaler = get_scaler(self, slot);
  if (scaler == NULL) return FALSE;
  /* A scaler keeps each filter's plans apart, so a change while playing costs a preparation
     only the first time. */
  kaldrix_status status = kaldrix_scaler_set_filter(scaler, filter);
  if (status == KALDRIX_OK) status = scale_planes(self, scaler, in, out, rows);
  if (status != KALDRIX_OK) {
    GST_ELEMENT_ERROR(
        self, LIBRARY, FAILED, ("Could not scale a frame"),
        ("%s of %s %dx%d into %dx%d%s: %s", self->depth.deep ? "kaldrix_scale16" : "kaldrix_scale",
         GST_VIDEO_FORMAT_INFO_NAME(in->info.finfo), GST_VIDEO_FRAME_WIDTH(in),
         GST_VIDEO_FRAME_HEIGHT(in), self->picture.w, self->picture.h,
         rows == KALDRIX_ROWS_ALL ? "" : " (one field)", kaldrix_status_text(status)));
    return FALSE;
  }
  return TRUE;
}

/* The bands of rows for the element's own work, made with the thread count asked for now;
   NULL for one thread. */
static KaldrixRowBands* row_bands(GstKaldrixScale* self) {
  gint threads = current_threads(self);
  if (self->bands == NULL && threads != 1) self->bands = kaldrix_row_bands_new(threads);
  return self->bands;
}

typedef struct StepRows {
  kaldrix_dst_plane16 plane;
  gint low_bits;
} StepRows;

static void round_rows(gpointer data, gint first, gint end) {
  StepRows* rows = data;
  kaldrix_round_to_steps(&rows->plane, rows->low_bits, first, end);
}

/* The picture of a high-aligned format (P010) to whole steps of its depth; the borders are
   black of whole steps already. */
static void round_picture(GstKaldrixScale* self, GstVideoFrame* out) {
  kaldrix_dst_plane16 planes[GST_VIDEO_MAX_PLANES];
  guint n = kaldrix_frame_dst_planes16(out, &self->picture, KALDRIX_ROWS_ALL, planes);
  KaldrixRowBands* bands = row_bands(self);
  for (guint p = 0; p < n; p++) {
    StepRows rows = {planes[p], self->depth.low_bits};
    kaldrix_row_bands_run(bands, round_rows, &rows, planes[p].height);
  }
}

/* Borders, then the picture: whole, or field by field. */
static gboolean scale_frame(GstKaldrixScale* self, GstVideoFrame* in, GstVideoFrame* out) {
  if (self->has_borders) kaldrix_frame_fill_borders(out, &self->picture, self->black);
  kaldrix_filter filter = frame_filter(self, in);
  gboolean ok;
  if (GST_VIDEO_FRAME_IS_INTERLACED(in)) {
    /* Each field on its own through doubled strides, as the rows were captured. */
    ok = scale_rows(self, in, out, KALDRIX_ROWS_TOP_FIELD, SCALER_TOP_FIELD, filter) &&
         scale_rows(self, in, out, KALDRIX_ROWS_BOTTOM_FIELD, SCALER_BOTTOM_FIELD, filter);
  } else {
    ok = scale_rows(self, in, out, KALDRIX_ROWS_ALL, SCALER_FRAME, filter);
  }
  if (ok && self->depth.low_bits > 0) round_picture(self, out);
  return ok;
}

typedef struct PackedRows {
  GstVideoFrame* packed;
  GstVideoFrame* planar;
} PackedRows;

static void split_rows(gpointer data, gint first, gint end) {
  PackedRows* rows = data;
  kaldrix_packed_422_split(rows->packed, rows->planar, first, end);
}

static void join_rows(gpointer data, gint first, gint end) {
  PackedRows* rows = data;
  kaldrix_packed_422_join(rows->planar, rows->packed, first, end);
}

/* Packed 4:2:2 through Y42B planes of the element's own: split, scaled (borders written
   into the planes), joined into the output whole; the split and the join in bands of rows
   on the element's threads. */
static gboolean scale_packed_frame(GstKaldrixScale* self, GstVideoFrame* in, GstVideoFrame* out) {
  GstVideoFrame planar_in, planar_out;
  if (!gst_video_frame_map(&planar_in, &self->planar_in_info, self->planar_in, GST_MAP_WRITE)) {
    GST_ELEMENT_ERROR(self, CORE, FAILED, (NULL), ("cannot map the input's planes"));
    return FALSE;
  }
  if (!gst_video_frame_map(&planar_out, &self->planar_out_info, self->planar_out,
                           GST_MAP_READWRITE)) {
    gst_video_frame_unmap(&planar_in);
    GST_ELEMENT_ERROR(self, CORE, FAILED, (NULL), ("cannot map the output's planes"));
    return FALSE;
  }
  /* The planes are the element's, not the stream's: they carry the input's field flags. */
  planar_in.flags = in->flags;
  planar_out.flags = out->flags;
  PackedRows split = {in, &planar_in};
  PackedRows join = {out, &planar_out};
  /* Asked for at each use: a change of threads in between lets the old bands go. */
  kaldrix_row_bands_run(row_bands(self), split_rows, &split, GST_VIDEO_FRAME_HEIGHT(in));
  gboolean ok = scale_frame(self, &planar_in, &planar_out);
  if (ok) kaldrix_row_bands_run(row_bands(self), join_rows, &join, GST_VIDEO_FRAME_HEIGHT(out));
  gst_video_frame_unmap(&planar_out);
  gst_video_frame_unmap(&planar_in);
  return ok;
}

static GstFlowReturn gst_kaldrix_scale_transform_frame(GstVideoFilter* filter, GstVideoFrame* in,
                                                       GstVideoFrame* out) {
  GstKaldrixScale* self = GST_KALDRIX_SCALE(filter);
  /* add-borders changed while playing: the caps, and so set_info, may well stay the same. */
  GST_OBJECT_LOCK(self);
  gboolean add_borders = self->add_borders;
  GST_OBJECT_UNLOCK(self);
  if (add_borders != self->picture_add_borders) {
    place_picture(self, &filter->in_info, &filter->out_info, add_borders);
  }
  gboolean ok = self->packed ? scale_packed_frame(self, in, out) : scale_frame(self, in, out);
  return ok ? GST_FLOW_OK : GST_FLOW_ERROR;
}

/* Replaces GstVideoFilter's transform, which only warns about a buffer it cannot map and
   then pushes the output unwritten: here such a buffer ends the stream with a reason. The
   frames, once mapped and checked, go to transform_frame as GstVideoFilter's would. */
static GstFlowReturn gst_kaldrix_scale_transform(GstBaseTransform* trans, GstBuffer* inbuf,
                                                 GstBuffer* outbuf) {
  GstKaldrixScale* self = GST_KALDRIX_SCALE(trans);
  GstVideoFilter* filter = GST_VIDEO_FILTER(trans);
  if (!filter->negotiated) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL), ("a buffer came before the caps"));
    return GST_FLOW_NOT_NEGOTIATED;
  }

  GstVideoFrame in, out;
  gchar why[256];
  if (!gst_video_frame_map(&in, &filter->in_info, inbuf,
                           GST_MAP_READ | GST_VIDEO_FRAME_MAP_FLAG_NO_REF)) {
    GST_ELEMENT_ERROR(
        self, STREAM, FORMAT, ("Bad input buffer"),
        ("a buffer of %" G_GSIZE_FORMAT " bytes cannot be mapped as a %s "
         "%dx%d frame (%" G_GSIZE_FORMAT " bytes, or its video meta)",
         gst_buffer_get_size(inbuf), GST_VIDEO_INFO_NAME(&filter->in_info),
         GST_VIDEO_INFO_WIDTH(&filter->in_info), GST_VIDEO_INFO_HEIGHT(&filter->in_info),
         GST_VIDEO_INFO_SIZE(&filter->in_info)));
    return GST_FLOW_ERROR;
  }
  if (!kaldrix_frame_fits_memory(&in, why, sizeof why)) {
    gst_video_frame_unmap(&in);
    GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("Bad input buffer"), ("input %s", why));
    return GST_FLOW_ERROR;
  }
  if (!gst_video_frame_map(&out, &filter->out_info, outbuf,
                           GST_MAP_WRITE | GST_VIDEO_FRAME_MAP_FLAG_NO_REF)) {
    gst_video_frame_unmap(&in);
    GST_ELEMENT_ERROR(
        self, STREAM, FAILED, ("Bad output buffer"),
        ("a buffer of %" G_GSIZE_FORMAT " bytes cannot be mapped as a %s "
         "%dx%d frame",
         gst_buffer_get_size(outbuf), GST_VIDEO_INFO_NAME(&filter->out_info),
         GST_VIDEO_INFO_WIDTH(&filter->out_info), GST_VIDEO_INFO_HEIGHT(&filter->out_info)));
    return GST_FLOW_ERROR;
  }
  if (!kaldrix_frame_fits_memory(&out, why, sizeof why)) {
    gst_video_frame_unmap(&out);
    gst_video_frame_unmap(&in);
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("Bad output buffer"), ("output %s", why));
    return GST_FLOW_ERROR;
  }

  GstFlowReturn ret = GST_VIDEO_FILTER_GET_CLASS(filter)->transform_frame(filter, &in, &out);
  gst_video_frame_unmap(&out);
  gst_video_frame_unmap(&in);
  return ret;
}

/* A meta is kept when its tags say only that it describes video, its colour space, its
   orientation or its size, all of which scaling keeps or changes as the size does; one
   tagged with its size is transformed by GStreamer's scale rule, its own transform_func,
   which scales it or drops it. A meta with other tags goes to the base class, which keeps
   only those without any. Inside borders the picture is a rectangle of the output: a region
   of interest is scaled to the picture's size and moved to its corner; another meta of the
   size, which cannot be moved, is dropped. */
static gboolean gst_kaldrix_scale_transform_meta(GstBaseTransform* trans, GstBuffer* outbuf,
                                                 GstMeta* meta, GstBuffer* inbuf) {
  static const gchar* const video_tags[] = {
      GST_META_TAG_VIDEO_STR, GST_META_TAG_VIDEO_COLORSPACE_STR, GST_META_TAG_VIDEO_ORIENTATION_STR,
      GST_META_TAG_VIDEO_SIZE_STR, NULL};
  GstKaldrixScale* self = GST_KALDRIX_SCALE(trans);
  GstVideoFilter* filter = GST_VIDEO_FILTER(trans);
  const GstMetaInfo* info = meta->info;
  const gchar* const* tags = gst_meta_api_type_get_tags(info->api);
  if (tags == NULL) return TRUE;
  for (const gchar* const* tag = tags; *tag != NULL; tag++) {
    if (!g_strv_contains(video_tags, *tag)) {
      return GST_BASE_TRANSFORM_CLASS(gst_kaldrix_scale_parent_class)
          ->transform_meta(trans, outbuf, meta, inbuf);
    }
  }
  if (!gst_meta_api_type_has_tag(info->api,
                                 g_quark_from_static_string(GST_META_TAG_VIDEO_SIZE_STR))) {
    return TRUE;
  }
  if (info->transform_func == NULL) return FALSE;
  gboolean roi = info->api == GST_VIDEO_REGION_OF_INTEREST_META_API_TYPE;
  if (self->has_borders && !roi) return FALSE;
  GstVideoInfo picture = filter->out_info;
  GST_VIDEO_INFO_WIDTH(&picture) = self->picture.w;
  GST_VIDEO_INFO_HEIGHT(&picture) = self->picture.h;
  GstVideoMetaTransform scale = {&filter->in_info, &picture};
  if (!info->transform_func(outbuf, meta, inbuf, gst_video_meta_transform_scale_get_quark(),
                            &scale)) {
    return FALSE;
  }
  if (roi && self->has_borders) {
    GstVideoRegionOfInterestMeta* made = gst_buffer_get_video_region_of_interest_meta_id(
        outbuf, ((GstVideoRegionOfInterestMeta*)meta)->id);
    if (made != NULL) {
      made->x += (guint)self->picture.x;
      made->y += (guint)self->picture.y;
    }
  }
  /* Copied or not, transform_func has done the meta's work: nothing is left to copy. */
  return FALSE;
}

/* Pointer positions from downstream are in output samples: map them into the picture's
   place in the input. */
static gboolean gst_kaldrix_scale_src_event(GstBaseTransform* trans, GstEvent* event) {
  GstKaldrixScale* self = GST_KALDRIX_SCALE(trans);
  GstVideoFilter* filter = GST_VIDEO_FILTER(trans);
  gdouble x, y;
  if (GST_EVENT_TYPE(event) == GST_EVENT_NAVIGATION && filter->negotiated && self->picture.w > 0 &&
      self->picture.h > 0 && gst_navigation_event_get_coordinates(event, &x, &y)) {
    event = gst_event_make_writable(event);
    gst_navigation_event_set_coordinates(
        event, (x - self->picture.x) * GST_VIDEO_INFO_WIDTH(&filter->in_info) / self->picture.w,
        (y - self->picture.y) * GST_VIDEO_INFO_HEIGHT(&filter->in_info) / self->picture.h);
  }
  return GST_BASE_TRANSFORM_CLASS(gst_kaldrix_scale_parent_class)->src_event(trans, event);
}

static void gst_kaldrix_scale_class_init(GstKaldrixScaleClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
  GstVideoFilterClass* filter_class = GST_VIDEO_FILTER_CLASS(klass);

  GST_DEBUG_CATEGORY_INIT(kaldrix_scale_debug, "kaldrixscale", 0, "kaldrix video scaler");

  object_class->set_property = GST_DEBUG_FUNCPTR(gst_kaldrix_scale_set_property);
  object_class->get_property = GST_DEBUG_FUNCPTR(gst_kaldrix_scale_get_property);
  object_class->finalize = GST_DEBUG_FUNCPTR(gst_kaldrix_scale_finalize);

  g_object_class_install_property(
      object_class, PROP_THREADS,
      g_param_spec_int("threads", "Threads",
                       "Threads that scale each frame, the streaming thread included "
                       "(0 = the library chooses: at most one per processor; at most 64, "
                       "the library's cap; each frame uses as many as its size is worth)",
                       0, MAX_THREADS, DEFAULT_THREADS,
                       G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));
  g_object_class_install_property(
      object_class, PROP_ADD_BORDERS,
      g_param_spec_boolean("add-borders", "Add borders",
                           "Add black borders if necessary to keep the display aspect ratio",
                           DEFAULT_ADD_BORDERS,
                           G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));
  g_object_class_install_property(
      object_class, PROP_METHOD,
      g_param_spec_enum("method", "Method",
                        "area (the default): area averaging where a direction is reduced more "
                        "than 2:1, rounded blends otherwise; cubic: Keys' cubic, a = -0.5, "
                        "support 2; lanczos: 3 lobes; exact: the library's own quarter-step "
                        "arithmetic, as kaldrix-scale scales Y4M video, 8-bit formats only "
                        "(10- to 16-bit video is scaled with area instead, with a warning)",
                        GST_TYPE_KALDRIX_SCALE_METHOD, DEFAULT_METHOD,
                        G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));
  gst_type_mark_as_plugin_api(GST_TYPE_KALDRIX_SCALE_METHOD, 0);

  gst_element_class_set_static_metadata(
      element_class, "kaldrix video scaler", "Filter/Converter/Video/Scaler",
      "Resizes 8-, 10-, 12- and 16-bit video frames with kaldrix, each plane by its own "
      "stride: area averaging (the default), Keys' cubic, Lanczos (3 lobes) or, at 8 bits, the "
      "library's exact quarter-step arithmetic",
      "the kaldrix developers");
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);

  trans_class->transform_caps = GST_DEBUG_FUNCPTR(gst_kaldrix_scale_transform_caps);
  trans_class->fixate_caps = GST_DEBUG_FUNCPTR(gst_kaldrix_scale_fixate_caps);
  trans_class->transform = GST_DEBUG_FUNCPTR(gst_kaldrix_scale_transform);
  trans_class->transform_meta = GST_DEBUG_FUNCPTR(gst_kaldrix_scale_transform_meta);
  trans_class->src_event = GST_DEBUG_FUNCPTR(gst_kaldrix_scale_src_event);
  trans_class->stop = GST_DEBUG_FUNCPTR(gst_kaldrix_scale_stop);
  filter_class->set_info = GST_DEBUG_FUNCPTR(gst_kaldrix_scale_set_info);
  filter_class->transform_frame = GST_DEBUG_FUNCPTR(gst_kaldrix_scale_transform_frame);
}

static void gst_kaldrix_scale_init(GstKaldrixScale* self) {
  self->threads = DEFAULT_THREADS;
  self->add_borders = DEFAULT_ADD_BORDERS;
  self->method = DEFAULT_METHOD;
  self->scalers_threads = DEFAULT_THREADS;
  gst_base_transform_set_qos_enabled(GST_BASE_TRANSFORM(self), TRUE);
}
