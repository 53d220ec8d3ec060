#include "scale_caps.h"

#include "frame_planes.h"

GstCaps* kaldrix_caps_free_size(GstCaps* caps, GstCaps* filter) {
  GstCaps* result = gst_caps_new_empty();
  for (guint i = 0; i < gst_caps_get_size(caps); i++) {
    GstStructure* structure = gst_caps_get_structure(caps, i);
    GstCapsFeatures* features = gst_caps_get_features(caps, i);
    /* Freed of its size, a later structure often says what an earlier one says. */
    if (i > 0 && gst_caps_is_subset_structure_full(result, structure, features)) continue;
    structure = gst_structure_copy(structure);
    gst_structure_set(structure, "width", GST_TYPE_INT_RANGE, 1, G_MAXINT, "height",
                      GST_TYPE_INT_RANGE, 1, G_MAXINT, NULL);
    if (gst_structure_has_field(structure, "pixel-aspect-ratio")) {
      gst_structure_set(structure, "pixel-aspect-ratio", GST_TYPE_FRACTION_RANGE, 1, G_MAXINT,
                        G_MAXINT, 1, NULL);
    }
    gst_caps_append_structure_full(result, structure, gst_caps_features_copy(features));
  }
  if (filter != NULL) {
    GstCaps* intersection = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = intersection;
  }
  return result;
}

typedef struct Fraction {
  gint n;
  gint d;
} Fraction;

/* a × b, reduced; past 32 bits, the nearest fraction that fits. */
static Fraction multiply(Fraction a, Fraction b) {
  Fraction r;
  if (!gst_util_fraction_multiply(a.n, a.d, b.n, b.d, &r.n, &r.d)) {
    gst_util_double_to_fraction(((gdouble)a.n / a.d) * ((gdouble)b.n / b.d), &r.n, &r.d);
  }
  return r;
}

static Fraction inverse(Fraction a) {
  Fraction r = {a.d, a.n};
  return r;
}

static gboolean equal(Fraction a, Fraction b) { return a.n == b.n && a.d == b.d; }

/* value × f rounded to the nearest integer, or -1 when it does not fit a caps field. */
static gint64 scaled(gint value, Fraction f) {
  if (f.n <= 0 || f.d <= 0) return -1;
  guint64 r = gst_util_uint64_scale_int_round((guint64)value, f.n, f.d);
  return r > G_MAXINT ? -1 : (gint64)r;
}

/* What `field` of `outs` becomes when fixated nearest to `target`, leaving `outs` as is. */
static gint nearest_int(const GstStructure* outs, const gchar* field, gint target) {
  GstStructure* probe = gst_structure_copy(outs);
  gint value = 0;
  gst_structure_fixate_field_nearest_int(probe, field, target);
  gst_structure_get_int(probe, field, &value);
  gst_structure_free(probe);
  return value;
}

/* The pixel aspect ratio nearest to `target` that `par` (what the output allows) has. */
static Fraction nearest_par(const GstStructure* outs, const GValue* par, Fraction target) {
  GstStructure* probe = gst_structure_copy(outs);
  Fraction value = {1, 1};
  if (!gst_structure_has_field(probe, "pixel-aspect-ratio")) {
    gst_structure_set_value(probe, "pixel-aspect-ratio", par);
  }
  gst_structure_fixate_field_nearest_fraction(probe, "pixel-aspect-ratio", target.n, target.d);
  gst_structure_get_fraction(probe, "pixel-aspect-ratio", &value.n, &value.d);
  gst_structure_free(probe);
  return value;
}

/* An output that said nothing of its pixel aspect ratio gets one only when it is not 1/1. */
static void set_par(GstStructure* outs, Fraction par) {
  if (gst_structure_has_field(outs, "pixel-aspect-ratio") || par.n != par.d) {
    gst_structure_set(outs, "pixel-aspect-ratio", GST_TYPE_FRACTION, par.n, par.d, NULL);
  }
}

static gboolean fits(GstBaseTransform* trans, gint64 value) {
  if (value >= 0) return TRUE;
  GST_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (NULL),
                    ("the output size that keeps the display aspect ratio does not fit 31 bits"));
  return FALSE;
}

/* One side fixed by the peer (`fixed_is_height`: the height), the other free: keep the
 * display aspect ratio with the input's own length on the free side if the pixel aspect
 * ratio can absorb it, else with the free side's length. */
static void fixate_one_side(GstBaseTransform* trans, GstStructure* outs, const GValue* to_par,
                            Fraction dar, gint from_w, gint from_h, gint fixed,
                            gboolean fixed_is_height) {
  const gchar* free_field = fixed_is_height ? "width" : "height";
  /* free side = fixed side × (w/h or h/w) of the display aspect ratio over the pixel's */
  Fraction per_pixel;
  if (gst_value_is_fixed(to_par)) {
    Fraction par = {gst_value_get_fraction_numerator(to_par),
                    gst_value_get_fraction_denominator(to_par)};
    per_pixel = multiply(dar, inverse(par));
    gint64 length = scaled(fixed, fixed_is_height ? per_pixel : inverse(per_pixel));
    if (fits(trans, length)) gst_structure_fixate_field_nearest_int(outs, free_field, length);
    return;
  }
  gint kept = nearest_int(outs, free_field, fixed_is_height ? from_w : from_h);
  Fraction hw = fixed_is_height ? (Fraction){fixed, kept} : (Fraction){kept, fixed};
  Fraction wanted = multiply(dar, hw);
  Fraction got = nearest_par(outs, to_par, wanted);
  if (equal(got, wanted)) {
    gst_structure_set(outs, free_field, G_TYPE_INT, kept, NULL);
    set_par(outs, got);
    return;
  }
  per_pixel = multiply(dar, inverse(got));
  gint64 length = scaled(fixed, fixed_is_height ? per_pixel : inverse(per_pixel));
  if (!fits(trans, length)) return;
  gst_structure_fixate_field_nearest_int(outs, free_field, length);
  set_par(outs, got);
}

/* The pixel aspect ratio fixed, the size free: keep the input's height and the display
 * aspect ratio, else the input's width and the ratio, else whichever comes closer. */
static void fixate_size_for_par(GstBaseTransform* trans, GstStructure* outs, Fraction dar,
                                Fraction par, gint from_w, gint from_h) {
  Fraction w_per_h = multiply(dar, inverse(par));
  gint first_h = nearest_int(outs, "height", from_h);
  gint64 w = scaled(first_h, w_per_h);
  if (!fits(trans, w)) return;
  gint first_w = nearest_int(outs, "width", (gint)w);
  if (first_w == w) {
    gst_structure_set(outs, "width", G_TYPE_INT, first_w, "height", G_TYPE_INT, first_h, NULL);
    return;
  }
  gint second_w = nearest_int(outs, "width", from_w);
  gint64 h = scaled(second_w, inverse(w_per_h));
  if (!fits(trans, h)) return;
  gint second_h = nearest_int(outs, "height", (gint)h);
  if (second_h == h) {
    gst_structure_set(outs, "width", G_TYPE_INT, second_w, "height", G_TYPE_INT, second_h, NULL);
    return;
  }
  /* Neither keeps the ratio: take the pair whose error, relative to its size, is less. */
  if ((gint64)second_w * ABS(second_h - h) < ABS(first_w - w) * (gint64)first_h) {
    first_w = second_w;
    first_h = second_h;
  }
  gst_structure_set(outs, "width", G_TYPE_INT, first_w, "height", G_TYPE_INT, first_h, NULL);
}

/* Everything free: the input's size with the pixel aspect ratio that keeps the display
 * aspect ratio, or failing that ratio, the size that keeps it with the nearest one. */
static void fixate_all(GstBaseTransform* trans, GstStructure* outs, const GValue* to_par,
                       Fraction dar, gint from_w, gint from_h) {
  gint set_h = nearest_int(outs, "height", from_h);
  gint set_w = nearest_int(outs, "width", from_w);
  Fraction wanted = multiply(dar, (Fraction){set_h, set_w});
  Fraction got = nearest_par(outs, to_par, wanted);
  if (!equal(got, wanted)) {
    Fraction w_per_h = multiply(dar, inverse(got));
    gint64 w = scaled(set_h, w_per_h);
    if (!fits(trans, w)) return;
    if (nearest_int(outs, "width", (gint)w) == w) {
      set_w = (gint)w;
    } else {
      gint64 h = scaled(set_w, inverse(w_per_h));
      if (!fits(trans, h)) return;
      if (nearest_int(outs, "height", (gint)h) == h) set_h = (gint)h;
    }
  }
  gst_structure_set(outs, "width", G_TYPE_INT, set_w, "height", G_TYPE_INT, set_h, NULL);
  set_par(outs, got);
}

GstCaps* kaldrix_caps_fixate_size(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                                  GstCaps* othercaps) {
  othercaps = gst_caps_make_writable(gst_caps_truncate(othercaps));
  GstStructure* ins = gst_caps_get_structure(caps, 0);
  GstStructure* outs = gst_caps_get_structure(othercaps, 0);

  /* A missing pixel aspect ratio means 1/1 on the input. On the output it is free when
     the output is being chosen (fixating from the sink pad), and 1/1 otherwise. */
  Fraction from_par = {1, 1};
  gst_structure_get_fraction(ins, "pixel-aspect-ratio", &from_par.n, &from_par.d);
  GValue to_par = G_VALUE_INIT;
  const GValue* given_par = gst_structure_get_value(outs, "pixel-aspect-ratio");
  if (given_par != NULL) {
    gst_value_init_and_copy(&to_par, given_par);
  } else if (direction == GST_PAD_SINK) {
    g_value_init(&to_par, GST_TYPE_FRACTION_RANGE);
    gst_value_set_fraction_range_full(&to_par, 1, G_MAXINT, G_MAXINT, 1);
  } else {
    g_value_init(&to_par, GST_TYPE_FRACTION);
    gst_value_set_fraction(&to_par, 1, 1);
    gst_structure_set_value(outs, "pixel-aspect-ratio", &to_par);
  }

  gint from_w = 0, from_h = 0, w = 0, h = 0;
  gst_structure_get_int(ins, "width", &from_w);
  gst_structure_get_int(ins, "height", &from_h);
  /* 0 when the peer left the side free (a range or a list). */
  gst_structure_get_int(outs, "width", &w);
  gst_structure_get_int(outs, "height", &h);

  if (from_w > 0 && from_h > 0 && from_par.n > 0 && from_par.d > 0) {
    Fraction dar = multiply((Fraction){from_w, from_h}, from_par);
    if (w != 0 && h != 0) {
      /* The size is the peer's: only a free pixel aspect ratio can still keep the ratio. */
      guint n, d;
      if (!gst_value_is_fixed(&to_par) &&
          gst_video_calculate_display_ratio(&n, &d, from_w, from_h, from_par.n, from_par.d, w, h)) {
        if (gst_structure_has_field(outs, "pixel-aspect-ratio")) {
          gst_structure_fixate_field_nearest_fraction(outs, "pixel-aspect-ratio", n, d);
        } else if (n != d) {
          gst_structure_set(outs, "pixel-aspect-ratio", GST_TYPE_FRACTION, n, d, NULL);
        }
      }
    } else if (h != 0) {
      fixate_one_side(trans, outs, &to_par, dar, from_w, from_h, h, TRUE);
    } else if (w != 0) {
      fixate_one_side(trans, outs, &to_par, dar, from_w, from_h, w, FALSE);
    } else if (gst_value_is_fixed(&to_par)) {
      Fraction par = {gst_value_get_fraction_numerator(&to_par),
                      gst_value_get_fraction_denominator(&to_par)};
      fixate_size_for_par(trans, outs, dar, par, from_w, from_h);
    } else {
      fixate_all(trans, outs, &to_par, dar, from_w, from_h);
    }
  }
  g_value_unset(&to_par);
  return gst_caps_fixate(othercaps);
}

void kaldrix_picture_rectangle(const GstVideoInfo* in, const GstVideoInfo* out,
                               gboolean add_borders, GstVideoRectangle* rect) {
  rect->x = 0;
  rect->y = 0;
  rect->w = GST_VIDEO_INFO_WIDTH(out);
  rect->h = GST_VIDEO_INFO_HEIGHT(out);
  if (!add_borders) return;
  gint from_n, from_d, to_n, to_d, n, d;
  if (!gst_util_fraction_multiply(in->width, in->height, in->par_n, in->par_d, &from_n, &from_d) ||
      !gst_util_fraction_multiply(out->width, out->height, out->par_n, out->par_d, &to_n, &to_d) ||
      (from_n == to_n && from_d == to_d) ||
      !gst_util_fraction_multiply(from_n, from_d, out->par_d, out->par_n, &n, &d)) {
    return;
  }
  /* n/d: the picture's width over its height in output samples. Fit it to the width, or
     where it is then too tall, to the height; the rest is border, split evenly. */
  gint picture_h = (gint)gst_util_uint64_scale_int(out->width, d, n);
  if (picture_h <= out->height) {
    rect->h = picture_h;
  } else {
    rect->w = (gint)gst_util_uint64_scale_int(out->height, n, d);
  }
  guint w_sub, h_sub;
  kaldrix_format_subsampling(out->finfo, &w_sub, &h_sub);
  if (GST_VIDEO_INFO_IS_INTERLACED(out)) h_sub += 1; /* each field keeps whole chroma rows */
  gint x_unit = 1 << w_sub, y_unit = 1 << h_sub;
  /* A picture of a few samples still covers one chroma sample (of each field). */
  rect->w = CLAMP(rect->w, MIN(x_unit, out->width), out->width);
  rect->h = CLAMP(rect->h, MIN(y_unit, out->height), out->height);
  rect->x = ((out->width - rect->w) / 2) & ~(x_unit - 1);
  rect->y = ((out->height - rect->h) / 2) & ~(y_unit - 1);
}
