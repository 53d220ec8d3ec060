// PNG, JPEG and GIF on Windows through the system's imaging component (WIC). What WIC does
// not say before it decodes, the tool reads from the headers itself first: the declared
// size (checked before WIC allocates anything), the sample depth, the channels, and for
// JPEG the end marker (WIC fills a truncated JPEG with grey and reports success) and the
// EXIF and ICC segments.
#include <stdio.h>
#include <string.h>
#include <wincodec.h>
#include <windows.h>

#include <vector>

#include "decode/decode.h"
#include "decode/headers.h"
#include "decode/jpeg_scans.h"
#include "memory/memory_budget.h"
#include "picture/wic_com.h"

namespace kscale {

namespace {

std::string WicError(const char* format, const char* step, HRESULT hr) {
  char code[16];
  snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
  const char* meaning = "";
  switch (static_cast<unsigned long>(hr)) {
    case 0x88982f50ul:
      meaning = ", no decoder";
      break;
    case 0x88982f61ul:
      meaning = ", bad header";
      break;
    case 0x88982f60ul:
      meaning = ", bad image";
      break;
    case 0x88982f72ul:
      meaning = ", the file is truncated";
      break;
  }
  return std::string("bad ") + format + ": " + step + " failed (WIC " + code + meaning + ")";
}

// What the headers say that WIC would not: a size past the options' limits, a JPEG too
// short for its blocks, samples deeper than 8 bits (a warning), a file past 32 bits.
bool CheckBeforeDecoding(const char* format, const uint8_t* data, size_t size,
                         const PictureHeader& header, const DecodeOptions& options,
                         DecodedExtras* extras, std::string* error) {
  if (!CheckPictureSize(format, header.width, header.height, options, error)) return false;
  // WIC decodes a JPEG cut short but ended with an end marker, filling in grey: a file too
  // short for the blocks its frame declares is refused first.
  if (header.scanBytes < header.leastScanBytes) {
    *error = std::string("bad ") + format + ": the file is truncated (" +
             std::to_string(header.scanBytes) + " bytes after the frame header, where its " +
             "blocks need at least " + std::to_string(header.leastScanBytes) + ")";
    return false;
  }
  // Every block present, as the Linux build's decoder demands.
  if (strcmp(format, "JPEG") == 0 && !CheckJpegScans(data, size, error)) return false;
  if (header.bits > 8) WarnRounded(format, header.bits, options, extras);
  if (size > 0xffffffffu) {
    *error = std::string(format) + " file too large";
    return false;
  }
  return true;
}

// The file's first frame, which is the only one unless the options ask for the first of an
// animation.
struct WicFrame {
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
};

bool OpenFirstFrame(const char* format, IWICImagingFactory* factory, const uint8_t* data,
                    size_t size, const DecodeOptions& options, WicFrame* f, std::string* error) {
  HRESULT hr = factory->CreateStream(&f->stream.p);
  if (SUCCEEDED(hr)) {
    hr = f->stream.p->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size));
  }
  if (SUCCEEDED(hr)) {
    hr = factory->CreateDecoderFromStream(f->stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                          &f->decoder.p);
  }
  if (FAILED(hr)) {
    *error = WicError(format, "reading the header", hr);
    return false;
  }
  UINT frames = 0;
  f->decoder.p->GetFrameCount(&frames);
  if (frames > 1 && !options.firstFrame) {
    *error = std::string("is an animated ") + format +
             ": add --first-frame to scale its first frame, or split it into pictures first";
    return false;
  }
  hr = f->decoder.p->GetFrame(0, &f->frame.p);
  if (FAILED(hr)) {
    *error = WicError(format, "decoding", hr);
    return false;
  }
  return true;
}

// The frame's ICC profile, when the headers gave none and WIC finds one of a sane size.
void ReadColorProfile(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame,
                      DecodedExtras* extras) {
  if (!extras->icc.empty()) return;
  Com<IWICColorContext> context;
  UINT count = 0;
  if (FAILED(factory->CreateColorContext(&context.p)) ||
      FAILED(frame->GetColorContexts(1, &context.p, &count)) || count < 1) {
    return;
  }
  UINT bytes = 0;
  WICColorContextType type;
  if (SUCCEEDED(context.p->GetType(&type)) && type == WICColorContextProfile &&
      SUCCEEDED(context.p->GetProfileBytes(0, nullptr, &bytes)) && bytes > 0 &&
      bytes < (64u << 20)) {
    std::string profile(bytes, '\0');
    if (SUCCEEDED(
            context.p->GetProfileBytes(bytes, reinterpret_cast<BYTE*>(&profile[0]), &bytes))) {
      extras->icc = profile;
    }
  }
}

// The frame's samples as 8-bit grey (wicChannels 1) or RGBA (4), rows packed.
bool ConvertPixels(const char* format, IWICImagingFactory* factory, IWICBitmapFrameDecode* frame,
                   UINT width, UINT height, int wicChannels, std::vector<uint8_t>* pixels,
                   std::string* error) {
  Com<IWICFormatConverter> converter;
  HRESULT hr = factory->CreateFormatConverter(&converter.p);
  if (SUCCEEDED(hr)) {
    hr = converter.p->Initialize(
        frame, wicChannels == 1 ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat32bppRGBA,
        WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
  }
  if (FAILED(hr)) {
    *error = WicError(format, "converting the pixels", hr);
    return false;
  }
  pixels->resize(static_cast<size_t>(width) * height * wicChannels);
  const UINT stride = width * wicChannels;
  hr = converter.p->CopyPixels(nullptr, stride, static_cast<UINT>(pixels->size()), pixels->data());
  if (FAILED(hr)) {
    *error = WicError(format, "decoding", hr);
    return false;
  }
  return true;
}

// A GIF frame that does not cover its screen, put in its place on a transparent screen.
void PlaceOnScreen(const PictureHeader& header, std::vector<uint8_t>* rgba, UINT* width,
                   UINT* height) {
  if (!header.onScreen ||
      (*width == header.width && *height == header.height && header.left == 0 && header.top == 0)) {
    return;
  }
  std::vector<uint8_t> screen(static_cast<size_t>(header.width) * header.height * 4, 0);
  for (UINT y = 0; y < *height && header.top + y < header.height; ++y) {
    for (UINT x = 0; x < *width && header.left + x < header.width; ++x) {
      memcpy(&screen[((header.top + y) * header.width + header.left + x) * 4],
             &(*rgba)[(static_cast<size_t>(y) * *width + x) * 4], 4);
    }
  }
  rgba->swap(screen);
  *width = static_cast<UINT>(header.width);
  *height = static_cast<UINT>(header.height);
}

// The picture's channels from the decoded samples: as the headers say, or for a GIF (0),
// alpha when any pixel is transparent.
void StorePicture(const PictureHeader& header, const std::vector<uint8_t>& pixels, UINT width,
                  UINT height, int wicChannels, Picture* picture) {
  const UINT rowBytes = width * wicChannels;
  int channels = header.channels;
  if (channels == 0) {
    channels = 3;
    for (size_t i = 3; i < pixels.size(); i += 4) {
      if (pixels[i] != 255) {
        channels = 4;
        break;
      }
    }
  }
  AllocatePicture(picture, static_cast<int>(width), static_cast<int>(height), channels);
  // Which of the decoded samples makes each channel: grey+alpha is taken from RGBA.
  static const int kGreyAlpha[] = {0, 3};
  static const int kDirect[] = {0, 1, 2, 3};
  const int* from = channels == 2 ? kGreyAlpha : kDirect;
  std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
  for (UINT y = 0; y < height; ++y) {
    const uint8_t* src = pixels.data() + static_cast<size_t>(y) * rowBytes;
    for (UINT x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) row[x * channels + c] = src[x * wicChannels + from[c]];
    }
    StoreRow(picture, static_cast<int>(y), row.data());
  }
}

bool Decode(const char* format, const uint8_t* data, size_t size, const PictureHeader& header,
            const DecodeOptions& options, Picture* picture, DecodedExtras* extras,
            std::string* error) {
  if (!CheckBeforeDecoding(format, data, size, header, options, extras, error)) return false;
  ComApartment apartment;
  Com<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&factory.p));
  if (FAILED(hr)) {
    *error = WicError(format, "starting WIC", hr);
    return false;
  }
  WicFrame f;
  if (!OpenFirstFrame(format, factory.p, data, size, options, &f, error)) return false;
  UINT width = 0, height = 0;
  f.frame.p->GetSize(&width, &height);
  if (!CheckPictureSize(format, width, height, options, error)) return false;
  ReadColorProfile(factory.p, f.frame.p, extras);
  // Wine's converter has no 16-bit grey to 8-bit grey; it has 16-bit grey to RGBA, whose
  // first sample is the grey.
  const int wicChannels = header.channels == 1 && header.bits <= 8 ? 1 : 4;
  // WIC takes the whole picture at once, as its header says, before the data can show how
  // much of it there is: the declared size is charged to the budget instead, for WIC's
  // own decoded copy and for this one (and a GIF's screen).
  MemoryCharge decoded(2 * static_cast<size_t>(width) * height * wicChannels);
  std::vector<uint8_t> pixels;
  if (!ConvertPixels(format, factory.p, f.frame.p, width, height, wicChannels, &pixels, error)) {
    return false;
  }
  if (header.onScreen) decoded.Add(static_cast<size_t>(header.width) * header.height * 4);
  PlaceOnScreen(header, &pixels, &width, &height);
  StorePicture(header, pixels, width, height, wicChannels, picture);
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras* extras, std::string* error) {
  PictureHeader header;
  return ReadPngHeader(data, size, &header, error) &&
         Decode("PNG", data, size, header, options, picture, extras, error);
}

bool DecodeJpeg(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
                DecodedExtras* extras, std::string* error) {
  PictureHeader header;
  return ReadJpegHeader(data, size, &header, extras, error) &&
         Decode("JPEG", data, size, header, options, picture, extras, error);
}

bool DecodeGif(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras* extras, std::string* error) {
  PictureHeader header;
  return ReadGifHeader(data, size, options, &header, error) &&
         Decode("GIF", data, size, header, options, picture, extras, error);
}

bool DecodeWebp(const uint8_t*, size_t, const DecodeOptions&, Picture*, DecodedExtras*,
                std::string* error) {
  *error = "WebP pictures cannot be read by the Windows build: convert to PNG first";
  return false;
}

}  // namespace kscale
