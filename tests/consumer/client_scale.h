/* What both test clients do with the installed library: halve a three-plane ramp, where
 * every destination sample is exactly one source sample, and count the samples that are
 * not the one they should be. */
#ifndef CLIENT_SCALE_H
#define CLIENT_SCALE_H

#include "kaldrix.h"

enum { kWidth = 32, kHeight = 8, kSamples = 3 * (kWidth / 2) * (kHeight / 2) };

static uint8_t Ramp(int plane, int x, int y) { return (uint8_t)(plane * 64 + x + y * 3); }

/* The samples wrong, or -1 when no context could be made; *rows gets ScalerResize's
 * result. */
static int ScaleRamp(int32_t* rows) {
  static uint8_t src[3][kWidth * kHeight];
  static uint8_t dst[3][kWidth * kHeight / 4];
  ImageDesc in, out;
  ScalerContext* context;
  int plane, x, y, wrong = 0;

  for (plane = 0; plane < 3; ++plane)
    for (y = 0; y < kHeight; ++y)
      for (x = 0; x < kWidth; ++x) src[plane][y * kWidth + x] = Ramp(plane, x, y);
  in.width0 = in.width1 = in.width2 = kWidth;
  in.height0 = in.height1 = in.height2 = kHeight;
  in.data0 = src[0];
  in.data1 = src[1];
  in.data2 = src[2];
  out.width0 = out.width1 = out.width2 = kWidth / 2;
  out.height0 = out.height1 = out.height2 = kHeight / 2;
  out.data0 = dst[0];
  out.data1 = dst[1];
  out.data2 = dst[2];

  context = ScalerCreate();
  if (context == NULL) return -1;
  *rows = ScalerResize(context, &in, &out);
  ScalerDestroy(context);

  /* Destination position j of D lies at j x S / D: here source sample 2j of row 2i. */
  for (plane = 0; plane < 3; ++plane)
    for (y = 0; y < kHeight / 2; ++y)
      for (x = 0; x < kWidth / 2; ++x)
        if (dst[plane][y * (kWidth / 2) + x] != Ramp(plane, 2 * x, 2 * y)) ++wrong;
  return wrong;
}

/* The same ramp through the frames interface, each plane as one channel of an interleaved
 * three-channel picture with padded rows: the samples wrong, or -1 when it refused. */
static int ScaleRampFrames(void) {
  enum { kStride = 3 * kWidth + 5, kOutStride = 3 * (kWidth / 2) + 1 };
  static uint8_t src[kHeight * kStride];
  static uint8_t dst[(kHeight / 2) * kOutStride];
  kaldrix_src_plane in;
  kaldrix_dst_plane out;
  kaldrix_scaler* scaler = NULL;
  int plane, x, y, wrong = 0;
  kaldrix_status status;

  for (plane = 0; plane < 3; ++plane)
    for (y = 0; y < kHeight; ++y)
      for (x = 0; x < kWidth; ++x) src[y * kStride + 3 * x + plane] = Ramp(plane, x, y);
  in.data = src;
  in.stride = kStride;
  in.width = kWidth;
  in.height = kHeight;
  in.channels = 3;
  out.data = dst;
  out.stride = kOutStride;
  out.width = kWidth / 2;
  out.height = kHeight / 2;
  out.channels = 3;
  if (kaldrix_scaler_create(&scaler, 1) != KALDRIX_OK) return -1;
  /* An unknown filter is refused and the exact one kept. */
  if (kaldrix_scaler_set_filter(scaler, (kaldrix_filter)7) != KALDRIX_ERROR_FILTER) ++wrong;
  status = kaldrix_scale(scaler, &in, &out, 1);
  kaldrix_scaler_destroy(scaler);
  if (status != KALDRIX_OK || kaldrix_status_text(status) == NULL) return -1;
  for (plane = 0; plane < 3; ++plane)
    for (y = 0; y < kHeight / 2; ++y)
      for (x = 0; x < kWidth / 2; ++x)
        if (dst[y * kOutStride + 3 * x + plane] != Ramp(plane, 2 * x, 2 * y)) ++wrong;
  return wrong;
}

/* 16-bit samples (since 1.3): the exact filter refused, then a Lanczos copy at 1:1, where
 * every value is its own, clamped to 10 bits: the values wrong, or -1 when it refused. */
static int ScaleRamp16(void) {
  static uint16_t src[kHeight * kWidth * 2];
  static uint16_t dst[kHeight * kWidth * 2];
  kaldrix_src_plane16 in;
  kaldrix_dst_plane16 out;
  kaldrix_scaler* scaler = NULL;
  int i, wrong = 0;
  kaldrix_status status;

  for (i = 0; i < kHeight * kWidth * 2; ++i) src[i] = (uint16_t)(i * 67);
  in.data = src;
  in.stride = kWidth * 2 * 2;
  in.width = kWidth;
  in.height = kHeight;
  in.channels = 2;
  out.data = dst;
  out.stride = in.stride;
  out.width = kWidth;
  out.height = kHeight;
  out.channels = 2;
  if (kaldrix_scaler_create(&scaler, 1) != KALDRIX_OK) return -1;
  if (kaldrix_scale16(scaler, &in, &out, 1, 10) != KALDRIX_ERROR_FILTER) ++wrong;
  if (kaldrix_scaler_set_filter(scaler, KALDRIX_FILTER_LANCZOS) != KALDRIX_OK) ++wrong;
  if (kaldrix_scale16(scaler, &in, &out, 1, 8) != KALDRIX_ERROR_DEPTH) ++wrong;
  status = kaldrix_scale16(scaler, &in, &out, 1, 10);
  kaldrix_scaler_destroy(scaler);
  if (status != KALDRIX_OK) return -1;
  for (i = 0; i < kHeight * kWidth * 2; ++i)
    if (dst[i] != (src[i] < 1023 ? src[i] : 1023)) ++wrong;
  return wrong;
}

#endif /* CLIENT_SCALE_H */
