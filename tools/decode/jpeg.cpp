// JPEG through libjpeg-turbo. Its warnings (premature end, corrupt data) are errors here:
// a picture partly made up by the decoder is not what the file holds.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "decode/cmyk.h"
#include "decode/decode.h"
#include "decode/jpeg_scans.h"
#include "decode/orientation.h"
#include "jerror.h"
#include "jpeglib.h"
#include "memory/memory_budget.h"

namespace kscale {

namespace {

// A progressive file may hold any number of scans, each a pass over the whole picture;
// real encoders write about ten.
constexpr int kMaxScans = 1000;

struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo) {
  ErrorManager* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (manager->message[0] == '\0') manager->base.format_message(cinfo, manager->message);
  longjmp(manager->jump, 1);
}

// A warning means the data is cut short or corrupt and the decoder made up what was
// missing; only stray bytes between segments, common from some cameras, lose nothing.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code != JWRN_EXTRANEOUS_DATA) OnError(cinfo);
}

void OnProgress(j_common_ptr cinfo) {
  j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (cinfo->is_decompressor && decompress->input_scan_number > kMaxScans) {
    ErrorManager* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    snprintf(manager->message, sizeof manager->message, "more than %d scans", kMaxScans);
    longjmp(manager->jump, 1);
  }
}

struct Decode {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  jpeg_progress_mgr progress;
  // A CMYK row before it becomes RGB; here, not in Run, whose frame a decoder's error
  // leaves by longjmp without running destructors.
  std::vector<uint8_t> inks;
  bool created = false;
  MemoryCharge coefficients;  // a file of several scans holds all its coefficients at once
  ~Decode() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

void KeepMarkerText(const jpeg_decompress_struct& cinfo, DecodedExtras* extras) {
  static const char kExif[] = "Exif\0";
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && extras->exif.empty() &&
        memcmp(m->data, kExif, 6) == 0) {
      extras->exif.assign(reinterpret_cast<const char*>(m->data) + 6, m->data_length - 6);
    }
  }
}

bool Run(Decode* d, const uint8_t* data, size_t size, const DecodeOptions& options,
         Picture* picture, DecodedExtras* extras, std::string* error) {
  if (setjmp(d->errors.jump)) {
    *error = "bad JPEG: " + PrintableReason(d->errors.message);
    return false;
  }
  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  // A progressive file holds all its coefficients at once: two bytes a sample, three
  // samples a pixel at most.
  d->cinfo.mem->max_memory_to_use = static_cast<long>((64LL << 20) + options.maxPixels * 6);
  d->progress.progress_monitor = OnProgress;
  d->cinfo.progress = &d->progress;
  jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&d->cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_save_markers(&d->cinfo, JPEG_APP0 + 2, 0xffff);
  jpeg_read_header(&d->cinfo, TRUE);
  if (!CheckPictureSize("JPEG", d->cinfo.image_width, d->cinfo.image_height, options, error)) {
    return false;
  }
  // A sequential file of several scans that ends before a component's scan decodes here
  // without a warning, the missing component left flat; the Windows build refuses it.
  // Refused in both, by the same block walk, which only such rare files pay for.
  if (!d->cinfo.progressive_mode && jpeg_has_multiple_scans(&d->cinfo) &&
      !CheckJpegScans(data, size, error)) {
    return false;
  }
  int channels;
  // CMYK comes out as stored (YCCK turned back into the CMYK it was made from) and is
  // turned into RGB here, by the rule every build shares.
  bool cmyk = false;
  switch (d->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      channels = 1;
      d->cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      channels = 4;
      cmyk = true;
      d->cinfo.out_color_space = JCS_CMYK;
      break;
    default:
      channels = 3;
      d->cinfo.out_color_space = JCS_RGB;
      break;
  }
  if (d->cinfo.data_precision != 8) {
    *error = "has " + std::to_string(d->cinfo.data_precision) +
             "-bit samples (JPEG), which the decoder cannot read: convert to PNG first";
    return false;
  }
  KeepMarkerText(d->cinfo, extras);
  JOCTET* profile = nullptr;
  unsigned int profileSize = 0;
  if (jpeg_read_icc_profile(&d->cinfo, &profile, &profileSize)) {
    extras->icc.assign(reinterpret_cast<const char*>(profile), profileSize);
    free(profile);
  }
  if (cmyk && !extras->icc.empty()) {
    // A CMYK profile describes the inks, not the RGB written out.
    extras->warnings.push_back(CmykProfileWarning(extras->icc.size()));
    extras->icc.clear();
  }
  // Shrink-on-load: the DCT scaled by 1/2, 1/4 or 1/8 costs a fraction of the full
  // decode and is an average of each block's samples, which the scaler then refines.
  const int orientation = ExifOrientation(extras->exif);
  extras->shrink = ShrinkFactor(options, static_cast<int>(d->cinfo.image_width),
                                static_cast<int>(d->cinfo.image_height), orientation >= 5);
  d->cinfo.scale_num = 1;
  d->cinfo.scale_denom = static_cast<unsigned int>(extras->shrink);
  // Scan by scan, libjpeg-turbo keeps every coefficient of the picture (two bytes a sample)
  // from the first scan on, on the header's word: that much is charged to the budget.
  if (jpeg_has_multiple_scans(&d->cinfo)) {
    size_t blocks = 0;
    for (int c = 0; c < d->cinfo.num_components; ++c) {
      const jpeg_component_info& comp = d->cinfo.comp_info[c];
      blocks += static_cast<size_t>(comp.width_in_blocks + comp.h_samp_factor) *
                (comp.height_in_blocks + comp.v_samp_factor);
    }
    d->coefficients.Add(blocks * DCTSIZE2 * sizeof(JCOEF));
  }
  jpeg_start_decompress(&d->cinfo);
  if (d->cinfo.output_components != channels) {
    *error = "bad JPEG: unexpected component count";
    return false;
  }
  const int width = static_cast<int>(d->cinfo.output_width);
  const int height = static_cast<int>(d->cinfo.output_height);
  BeginPicture(picture, width, height, cmyk ? 3 : channels);
  d->inks.assign(cmyk ? static_cast<size_t>(width) * 4 : 0, 0);
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    const int y = static_cast<int>(d->cinfo.output_scanline);
    JSAMPROW rows[1] = {cmyk ? d->inks.data() : picture->Row(y)};
    if (jpeg_read_scanlines(&d->cinfo, rows, 1) != 1) {
      *error = "bad JPEG: the decoder stopped early";
      return false;
    }
    if (cmyk)
      CmykToRgb(d->inks.data(), static_cast<size_t>(width), d->cinfo.saw_Adobe_marker,
                picture->Row(y));
  }
  jpeg_finish_decompress(&d->cinfo);
  return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
                DecodedExtras* extras, std::string* error) {
  Decode d;
  memset(&d.cinfo, 0, sizeof d.cinfo);
  d.cinfo.err = jpeg_std_error(&d.errors.base);
  d.errors.base.error_exit = OnError;
  d.errors.base.emit_message = OnMessage;
  d.errors.message[0] = '\0';
  memset(&d.progress, 0, sizeof d.progress);
  return Run(&d, data, size, options, picture, extras, error);
}

}  // namespace kscale
