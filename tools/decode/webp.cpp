// WebP through libwebp: the container through its demuxer (frames, ICC and EXIF chunks),
// the first frame's bitstream through the decoder.
#include <string.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "decode/decode.h"
#include "decode/orientation.h"

namespace kscale {

namespace {

// Turns a libwebp status into the words put after "bad WebP: ". The two statuses that mean more
// input is needed both read as a truncated file.
const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "corrupt bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the file is truncated";
    default:
      return "cannot decode";
  }
}

// Owns the demuxer and its frame iterator, so that every early return in DecodeWebp frees them.
// The iterator is released before the demuxer it came from, and only if haveFrame says it was
// filled.
struct Demux {
  WebPDemuxer* demux = nullptr;
  WebPIterator frame{};
  bool haveFrame = false;
  ~Demux() {
    if (haveFrame) WebPDemuxReleaseIterator(&frame);
    WebPDemuxDelete(demux);
  }
};

// Copies the first chunk with this four-letter name, since the iterator's bytes are not to be used
// after its release. Empty when the file has no such chunk.
std::string Chunk(WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator chunk;
  std::string bytes;
  if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) {
    bytes.assign(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return bytes;
}

}  // namespace

bool DecodeWebp(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
                DecodedExtras* extras, std::string* error) {
  WebPData whole = {data, size};
  Demux d;
  WebPDemuxState state;
  // The partial form reports how far parsing got, which lets a truncated file be told from a
  // corrupt one. The demuxer points into data without copying it, so data must outlive d.
  d.demux = WebPDemuxPartial(&whole, &state);
  if (d.demux == nullptr || state != WEBP_DEMUX_DONE) {
    *error = state == WEBP_DEMUX_PARSE_ERROR || d.demux == nullptr
                 ? "bad WebP: the container is corrupt"
                 : "bad WebP: the file is truncated";
    return false;
  }
  const uint32_t canvasWidth = WebPDemuxGetI(d.demux, WEBP_FF_CANVAS_WIDTH);
  const uint32_t canvasHeight = WebPDemuxGetI(d.demux, WEBP_FF_CANVAS_HEIGHT);
  if (!CheckPictureSize("WebP", canvasWidth, canvasHeight, options, error)) return false;
  if (WebPDemuxGetI(d.demux, WEBP_FF_FRAME_COUNT) > 1 && !options.firstFrame) {
    *error =
        "is an animated WebP: add --first-frame to scale its first frame, or split it into "
        "pictures first";
    return false;
  }
  // Frames count from 1; 0 would ask for the last one.
  if (!WebPDemuxGetFrame(d.demux, 1, &d.frame)) {
    *error = "bad WebP: no frame";
    return false;
  }
  d.haveFrame = true;
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(d.frame.fragment.bytes, d.frame.fragment.size, &features);
  if (status != VP8_STATUS_OK) {
    *error = std::string("bad WebP: ") + StatusText(status);
    return false;
  }
  // The bitstream carries its own size, apart from the canvas size in the container. The buffer is
  // sized from this one, so it is checked as well.
  if (!CheckPictureSize("WebP", features.width, features.height, options, error)) return false;
  // The chunks are read before the pixels because the EXIF orientation takes part in choosing the
  // shrink factor: values of 5 and above swap the sides.
  extras->icc = Chunk(d.demux, "ICCP");
  extras->exif = Chunk(d.demux, "EXIF");
  // EXIF in WebP sometimes keeps the JPEG APP1 prefix.
  if (extras->exif.compare(0, 6, std::string("Exif\0\0", 6)) == 0) extras->exif.erase(0, 6);
  // A frame of an animation may be smaller than the canvas; the first one is taken as it
  // is. Shrink-on-load: libwebp's scaled decoding, to 1/2, 1/4 or 1/8 of the size.
  const int shrink =
      ShrinkFactor(options, features.width, features.height, ExifOrientation(extras->exif) >= 5);
  // Rounded up, so a partial block at the edge keeps its pixel: 1001 wide at a shrink of 4 gives
  // (1001 + 3) / 4 = 251.
  const int width = (features.width + shrink - 1) / shrink;
  const int height = (features.height + shrink - 1) / shrink;
  const int channels = features.has_alpha ? 4 : 3;
  AllocatePicture(picture, width, height, channels);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) {
    *error = "the WebP decoder is not the version the tool was built with";
    return false;
  }
  if (shrink > 1) {
    config.options.use_scaling = 1;
    config.options.scaled_width = width;
    config.options.scaled_height = height;
  }
  // The sample order must agree with the channel count the picture was allocated with, or rows
  // would not fit the stride.
  config.output.colorspace = channels == 4 ? MODE_RGBA : MODE_RGB;
  // libwebp writes straight into the picture's own pixels, so the picture must be allocated before
  // this and not resized until decoding ends.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = picture->pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(picture->stride());
  config.output.u.RGBA.size = picture->pixels.size();
  status = WebPDecode(d.frame.fragment.bytes, d.frame.fragment.size, &config);
  // Runs on failure too. Being marked external, the pixels are not freed here and stay with the
  // picture.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) {
    *error = std::string("bad WebP: ") + StatusText(status);
    return false;
  }
  // Set only once decoding has succeeded.
  extras->shrink = shrink;
  return true;
}

}  // namespace kscale
