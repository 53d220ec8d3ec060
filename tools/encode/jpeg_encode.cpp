// JPEG through libjpeg-turbo: baseline, the quality asked for, chroma at 4:2:0 unless
// --chroma 444 (stb's writer decides both by the quality alone).
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include "encode/encode.h"
#include "jpeglib.h"

namespace kscale {

namespace {

// base comes first so that the err pointer libjpeg holds can be cast back to the whole struct in
// OnError.
struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which exits the process. It must not return to the library,
// so it saves the text and jumps back to the setjmp in Run.
void OnError(j_common_ptr cinfo) {
  ErrorManager* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  manager->base.format_message(cinfo, manager->message);
  longjmp(manager->jump, 1);
}

// What must outlive a longjmp out of the encoder.
struct Encode {
  jpeg_compress_struct cinfo;
  ErrorManager errors;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // True once cinfo is initialised; before that the destructor must not hand it to
  // jpeg_destroy_compress.
  bool created = false;
  ~Encode() {
    if (created) jpeg_destroy_compress(&cinfo);
    free(out);
  }
};

bool Run(Encode* e, const Picture& picture, const EncodeOptions& options, std::string* bytes,
         std::string* error) {
  if (setjmp(e->errors.jump)) {
    *error = std::string("cannot encode the picture as JPEG: ") + e->errors.message;
    return false;
  }
  jpeg_create_compress(&e->cinfo);
  e->created = true;
  jpeg_mem_dest(&e->cinfo, &e->out, &e->outSize);
  e->cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  e->cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  e->cinfo.input_components = picture.channels;
  e->cinfo.in_color_space = picture.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Reads in_color_space, so that is set first; it also resets quality and sampling, so those are
  // set after it.
  jpeg_set_defaults(&e->cinfo);
  jpeg_set_quality(&e->cinfo, options.quality, TRUE);
  if (picture.channels == 3) {
    // The factors are relative to chroma's 1x1: 2 gives luma twice the samples each way (4:2:0), 1
    // gives all three components the same (4:4:4).
    const int h = options.chroma444 ? 1 : 2;
    e->cinfo.comp_info[0].h_samp_factor = h;
    e->cinfo.comp_info[0].v_samp_factor = h;
    e->cinfo.comp_info[1].h_samp_factor = e->cinfo.comp_info[1].v_samp_factor = 1;
    e->cinfo.comp_info[2].h_samp_factor = e->cinfo.comp_info[2].v_samp_factor = 1;
  }
  // Huffman tables fitted to the picture: a few per cent smaller for one more pass.
  e->cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&e->cinfo, TRUE);
  while (e->cinfo.next_scanline < e->cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.Row(static_cast<int>(e->cinfo.next_scanline)));
    jpeg_write_scanlines(&e->cinfo, &row, 1);
  }
  // Flushes the last data and sets out and outSize, which are not final before this returns.
  jpeg_finish_compress(&e->cinfo);
  bytes->assign(reinterpret_cast<const char*>(e->out), e->outSize);
  return true;
}

}  // namespace

bool EncodeJpeg(const Picture& picture, const EncodeOptions& options, std::string* bytes,
                std::string* error) {
  if (picture.channels != 1 && picture.channels != 3) {
    *error = "JPEG holds grey or RGB, not alpha";
    return false;
  }
  Encode e;
  // The handlers must be in place before jpeg_create_compress, which can already report an error.
  // jpeg_std_error fills in all of them, so error_exit is replaced after it.
  e.cinfo.err = jpeg_std_error(&e.errors.base);
  e.errors.base.error_exit = OnError;
  e.errors.message[0] = '\0';
  return Run(&e, picture, options, bytes, error);
}

}  // namespace kscale
