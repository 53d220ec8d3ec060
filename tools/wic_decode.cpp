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

#include "picture_decode.h"

namespace kscale {

namespace {

// Both readers take big-endian bytes, the order PNG and JPEG use, and check no bounds, so the
// caller must have 2 or 4 bytes left at p.
uint32_t Be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }

// Filled by one of the three header readers and then handed to Decode, which trusts channels and
// bits over what WIC reports. Width and height are wide enough for a PNG's unsigned 32-bit sides,
// so CheckPictureSize sees the declared value before anything narrows it.
struct Header {
  long long width = 0;
  long long height = 0;
  int channels = 0;  // 0: 3 or 4 by whether any pixel is transparent
  // Depth in the file, not of the decoded samples: WIC's output is converted to 8 bits whatever
  // this says. A value above 8 only makes Decode refuse the picture unless options.to8bit is set.
  int bits = 8;
  // GIF: WIC gives the first frame alone, which lies at (left, top) on the logical screen
  // of width x height.
  bool onScreen = false;
  int left = 0;
  int top = 0;
};

// The logical screen, where the first frame lies on it, and every frame's size: WIC may
// decode all frames when it opens the file, so an animation is refused (or its frames'
// sizes checked) before that.
bool ReadGifHeader(const uint8_t* data, size_t size, const DecodeOptions& options, Header* header,
                   std::string* error) {
  // The fixed part of the file is 13 bytes: a 6-byte signature and a 7-byte screen descriptor. The
  // reads of data[6] to data[10] below rely on this.
  if (size < 13) {
    *error = "bad GIF: the file is truncated";
    return false;
  }
  header->width = data[6] | (data[7] << 8);
  header->height = data[8] | (data[9] << 8);
  header->onScreen = true;
  if (!CheckPictureSize("GIF", header->width, header->height, options, error)) return false;
  // On a truncated file the result can lie past size. The outer loop tests at < size before it
  // computes size - at, so that subtraction cannot wrap.
  auto skipBlocks = [&](size_t at) {  // sub-blocks up to and past the empty one
    while (at < size && data[at] != 0) at += 1 + data[at];
    return at + 1;
  };
  // The low three bits of the flags give the colour table's length as 2^(n+1) entries of 3 bytes.
  // With data[10] = 0xf7, n is 7, the table takes 3 << 8 = 768 bytes and the first block starts at
  // 781.
  size_t at = 13 + ((data[10] & 0x80) != 0 ? 3u << ((data[10] & 7) + 1) : 0);
  long long frames = 0, pixels = 0;
  while (at < size && data[at] != 0x3b) {
    if (data[at] == 0x21) {
      // An extension is its introducer, a label byte and then sub-blocks, hence the skip of two.
      at = skipBlocks(at + 2);
    } else if (data[at] == 0x2c && size - at >= 10) {
      const int left = data[at + 1] | (data[at + 2] << 8);
      const int top = data[at + 3] | (data[at + 4] << 8);
      const int width = data[at + 5] | (data[at + 6] << 8);
      const int height = data[at + 7] | (data[at + 8] << 8);
      if (!CheckPictureSize("GIF frame", width, height, options, error)) return false;
      // Only the first frame's position is kept, as that is the frame Decode asks WIC for. Later
      // frames are still walked under firstFrame, so that their sizes are checked and counted.
      if (++frames == 1) {
        header->left = left;
        header->top = top;
      } else if (!options.firstFrame) {
        *error =
            "is an animated GIF: add --first-frame to scale its first frame, or split it "
            "into pictures first";
        return false;
      }
      // Each frame may pass the size check by itself while hundreds of them add up, so the sum is
      // held to four times the limit for one picture.
      pixels += static_cast<long long>(width) * height;
      if (pixels > 4 * options.maxPixels) {
        *error = "the frames of this GIF hold more than " + std::to_string(4 * options.maxPixels) +
                 " pixels in all: raise --max-pixels to read it";
        return false;
      }
      const int flags = data[at + 9];
      // A frame's own colour table follows its 10-byte descriptor, sized by the same rule as the
      // global one. The one byte after it must be skipped too, or it would be taken for the length
      // of the first sub-block.
      at += 10 + ((flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0) + 1;  // + LZW code size
      at = skipBlocks(at);
    } else {
      // An unknown byte or a cut descriptor ends the walk without an error of its own. The file is
      // then accepted if a frame was found before it, and WIC judges the rest.
      break;
    }
  }
  if (frames == 0) {
    *error = "bad GIF: no frame";
    return false;
  }
  return true;
}

// IHDR, and whether a tRNS chunk (transparency, hence alpha) comes before the pixels.
bool ReadPngHeader(const uint8_t* data, size_t size, Header* header, std::string* error) {
  // 33 bytes are the 8-byte signature and the whole IHDR chunk: length, name, 13 bytes of data and
  // checksum. Every fixed offset read below lies inside them.
  if (size < 33 || memcmp(data + 12, "IHDR", 4) != 0) {
    *error = "bad PNG: no IHDR chunk";
    return false;
  }
  header->width = Be32(data + 16);
  header->height = Be32(data + 20);
  header->bits = data[24];
  // Indexed by colour type, with 0 for the types PNG does not define (1 and 5). Type 3 is a
  // palette, which counts as the 3 channels its entries expand to.
  static const int kChannels[] = {1, 0, 3, 3, 2, 0, 4};
  const int type = data[25];
  header->channels = type <= 6 ? kChannels[type] : 0;
  if (header->channels == 0) {
    *error = "bad PNG: colour type " + std::to_string(type);
    return false;
  }
  // Each chunk takes 12 bytes besides its data: length, name and checksum. The length test before
  // the step keeps at no greater than size, so size - at never wraps.
  for (size_t at = 8; size - at >= 12;) {
    const uint32_t length = Be32(data + at);
    if (memcmp(data + at + 4, "IDAT", 4) == 0) break;
    // Grey, RGB and palette pictures gain one channel here, making 2, 4 and 4. Types 4 and 6
    // already carry alpha, so the chunk is ignored for them.
    if (memcmp(data + at + 4, "tRNS", 4) == 0 && (type == 0 || type == 2 || type == 3)) {
      ++header->channels;
      break;
    }
    if (length > size - at - 12) break;
    at += 12 + length;
  }
  return true;
}

// The frame header, the EXIF block and the ICC profile (its APP2 parts in order), and the
// end-of-image marker.
bool ReadJpegHeader(const uint8_t* data, size_t size, Header* header, DecodedExtras* extras,
                    std::string* error) {
  // Indexed by sequence number less one, so the profile is joined in numbered order even when the
  // segments are stored in another.
  std::vector<std::string> iccParts;
  bool haveFrame = false;
  // Starts after the two-byte start-of-image marker and stops at the frame header. EXIF and ICC
  // segments placed later are not collected here; for ICC, Decode can still ask WIC.
  for (size_t at = 2; size - at >= 4 && !haveFrame;) {
    if (data[at] != 0xff) {
      *error = "bad JPEG: a marker was expected";
      return false;
    }
    const int marker = data[at + 1];
    // A marker may be preceded by extra 0xff fill bytes, so this moves on by one and looks again.
    if (marker == 0xff) {
      ++at;
      continue;
    }
    const uint32_t length = Be16(data + at + 2);
    // The length counts its own two bytes but not the marker. A smaller value would make bodySize
    // wrap, and a larger one than what is left would read past the data.
    if (length < 2 || length > size - at - 2) break;
    const uint8_t* body = data + at + 4;
    const size_t bodySize = length - 2;
    // The first EXIF block wins. Its 6-byte prefix is dropped, so extras->exif begins with the
    // data after it.
    if (marker == 0xe1 && bodySize > 6 && memcmp(body, "Exif\0", 6) == 0 && extras->exif.empty()) {
      extras->exif.assign(reinterpret_cast<const char*>(body) + 6, bodySize - 6);
    } else if (marker == 0xe2 && bodySize > 14 && memcmp(body, "ICC_PROFILE\0", 12) == 0) {
      const size_t seq = body[12];
      if (seq >= 1 && seq <= 255) {
        if (iccParts.size() < seq) iccParts.resize(seq);
        iccParts[seq - 1].assign(reinterpret_cast<const char*>(body) + 14, bodySize - 14);
      }
    } else if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
               marker != 0xcc && bodySize >= 6) {
      header->bits = body[0];
      header->height = Be16(body + 1);
      header->width = Be16(body + 3);
      header->channels = body[5];
      haveFrame = true;
    }
    at += 2 + length;
  }
  if (!haveFrame) {
    *error = "bad JPEG: the file is truncated before its frame header";
    return false;
  }
  if (header->channels == 4) {
    *error = "CMYK JPEG pictures are not supported: convert to RGB first";
    return false;
  }
  if (header->channels != 1 && header->channels != 3) {
    *error = "bad JPEG: " + std::to_string(header->channels) + " components";
    return false;
  }
  // Zero bytes at the tail are passed over before the end marker is looked for: a file ending ff
  // d9 00 00 is accepted, one ending in picture data is not.
  size_t end = size;
  while (end > 2 && data[end - 1] == 0) --end;  // padding some writers leave
  if (end < 4 || data[end - 2] != 0xff || data[end - 1] != 0xd9) {
    *error = "bad JPEG: Premature end of JPEG file";
    return false;
  }
  for (const std::string& part : iccParts) extras->icc += part;
  return true;
}

// Owns one COM reference and releases it at the end of the scope, so the early returns in Decode
// need no clean-up. A creation call may write to &p only while p is null, since an earlier pointer
// would not be released.
template <typename T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p != nullptr) p->Release();
  }
};

// CoUninitialize must balance each successful CoInitializeEx, including one that finds COM already
// started on this thread. If the thread is already in another kind of apartment the call fails,
// and nothing is undone here.
struct ComApartment {
  bool ok;
  ComApartment() : ok(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComApartment() {
    if (ok) CoUninitialize();
  }
};

// Keeps the numeric code in the text, so a failure without a wording in the switch can still be
// looked up.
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

// Runs the shared path for all three formats: refuse by the header, open with WIC, convert to grey
// or RGBA, place a GIF frame on its screen, then store rows with the channels wanted. The header
// must come from the matching reader.
bool Decode(const char* format, const uint8_t* data, size_t size, const Header& header,
            const DecodeOptions& options, Picture* picture, DecodedExtras* extras,
            std::string* error) {
  if (!CheckPictureSize(format, header.width, header.height, options, error)) return false;
  if (header.bits > 8 && !options.to8bit) {
    *error = DeepSamplesRefusal(format, header.bits);
    return false;
  }
  // InitializeFromMemory takes a 32-bit size, so a longer file would be cut by the cast below.
  if (size > 0xffffffffu) {
    *error = std::string(format) + " file too large";
    return false;
  }
  // Declared ahead of the COM pointers because locals are destroyed in reverse order: every
  // interface has to be released before CoUninitialize runs.
  ComApartment apartment;
  Com<IWICImagingFactory> factory;
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICFormatConverter> converter;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&factory.p));
  if (FAILED(hr)) {
    *error = WicError(format, "starting WIC", hr);
    return false;
  }
  hr = factory.p->CreateStream(&stream.p);
  if (SUCCEEDED(hr)) {
    // The stream refers to the caller's bytes and does not copy them, so data must stay valid
    // until the decoder and frame are released at the end of this function.
    hr = stream.p->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size));
  }
  if (SUCCEEDED(hr)) {
    hr = factory.p->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                            &decoder.p);
  }
  if (FAILED(hr)) {
    *error = WicError(format, "reading the header", hr);
    return false;
  }
  UINT frames = 0;
  decoder.p->GetFrameCount(&frames);
  if (frames > 1 && !options.firstFrame) {
    *error = std::string("is an animated ") + format +
             ": add --first-frame to scale its first frame, or split it into pictures first";
    return false;
  }
  hr = decoder.p->GetFrame(0, &frame.p);
  if (FAILED(hr)) {
    *error = WicError(format, "decoding", hr);
    return false;
  }
  UINT width = 0, height = 0;
  frame.p->GetSize(&width, &height);
  // The buffer below is sized from WIC's width and height, not from the header's, so these pass
  // the same check before they are used.
  if (!CheckPictureSize(format, width, height, options, error)) return false;
  // A profile already joined from JPEG segments is kept; otherwise WIC is asked. Any failure in
  // here leaves icc empty and the picture is decoded all the same.
  if (extras->icc.empty()) {
    Com<IWICColorContext> context;
    UINT count = 0;
    if (SUCCEEDED(factory.p->CreateColorContext(&context.p)) &&
        SUCCEEDED(frame.p->GetColorContexts(1, &context.p, &count)) && count >= 1) {
      UINT bytes = 0;
      WICColorContextType type;
      // The first GetProfileBytes call has no buffer and only yields the size. Profiles of 64 MiB
      // or more are passed over rather than allocated.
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
  }
  const bool grey = header.channels <= 2;
  // Only plain grey is fetched as one sample per pixel. Grey with alpha, colour and GIF (channels
  // 0) all come as RGBA, and the row loop below picks the channels out.
  const int wicChannels = grey && header.channels == 1 ? 1 : 4;
  hr = factory.p->CreateFormatConverter(&converter.p);
  if (SUCCEEDED(hr)) {
    hr = converter.p->Initialize(
        frame.p, wicChannels == 1 ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat32bppRGBA,
        WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
  }
  if (FAILED(hr)) {
    *error = WicError(format, "converting the pixels", hr);
    return false;
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * wicChannels);
  const UINT stride = width * wicChannels;
  hr = converter.p->CopyPixels(nullptr, stride, static_cast<UINT>(rgba.size()), rgba.data());
  if (FAILED(hr)) {
    *error = WicError(format, "decoding", hr);
    return false;
  }
  // Applies to GIF only, whose pixels are RGBA here, which is why 4 is used throughout. A frame
  // that fills the screen exactly is used as it is.
  if (header.onScreen &&
      (width != header.width || height != header.height || header.left != 0 || header.top != 0)) {
    // Transparent where the frame does not cover the screen.
    std::vector<uint8_t> screen(static_cast<size_t>(header.width) * header.height * 4, 0);
    // The frame is clipped at the screen's edges: on a screen 10 wide with left = 8, only columns
    // 0 and 1 of a 5-wide frame are copied.
    for (UINT y = 0; y < height && header.top + y < header.height; ++y) {
      for (UINT x = 0; x < width && header.left + x < header.width; ++x) {
        memcpy(&screen[((header.top + y) * header.width + header.left + x) * 4],
               &rgba[(static_cast<size_t>(y) * width + x) * 4], 4);
      }
    }
    rgba.swap(screen);
    width = static_cast<UINT>(header.width);
    height = static_cast<UINT>(header.height);
  }
  // Computed afresh because width may now be the screen's rather than the frame's.
  const UINT rowBytes = width * wicChannels;
  int channels = header.channels;
  // Must follow the placing on the screen: any area the frame leaves uncovered has alpha 0 and so
  // makes the picture 4 channels.
  if (channels == 0) {  // GIF: alpha when any pixel is transparent
    channels = 3;
    for (size_t i = 3; i < rgba.size(); i += 4) {
      if (rgba[i] != 255) {
        channels = 4;
        break;
      }
    }
  }
  AllocatePicture(picture, static_cast<int>(width), static_cast<int>(height), channels);
  // Which of the decoded samples makes each channel: grey+alpha is taken from RGBA.
  static const int kGreyAlpha[] = {0, 3};
  static const int kDirect[] = {0, 1, 2, 3};
  // Converted grey has equal red, green and blue, so sample 0 stands for the grey and sample 3 is
  // the alpha. With 3 channels the direct order just leaves the alpha out.
  const int* from = channels == 2 ? kGreyAlpha : kDirect;
  std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
  for (UINT y = 0; y < height; ++y) {
    const uint8_t* src = rgba.data() + static_cast<size_t>(y) * rowBytes;
    for (UINT x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) row[x * channels + c] = src[x * wicChannels + from[c]];
    }
    StoreRow(picture, static_cast<int>(y), row.data());
  }
  return true;
}

}  // namespace

// The header is read first and && stops at its failure, so WIC never sees a file whose header was
// refused. The same holds for JPEG and GIF.
bool DecodePng(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras* extras, std::string* error) {
  Header header;
  return ReadPngHeader(data, size, &header, error) &&
         Decode("PNG", data, size, header, options, picture, extras, error);
}

// The header reader also fills extras, so these may hold EXIF or ICC data even when the decoding
// then fails.
bool DecodeJpeg(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
                DecodedExtras* extras, std::string* error) {
  Header header;
  return ReadJpegHeader(data, size, &header, extras, error) &&
         Decode("JPEG", data, size, header, options, picture, extras, error);
}

bool DecodeGif(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras* extras, std::string* error) {
  Header header;
  return ReadGifHeader(data, size, options, &header, error) &&
         Decode("GIF", data, size, header, options, picture, extras, error);
}

// Always fails, with the same signature as the other decoders, and touches neither picture nor
// extras.
bool DecodeWebp(const uint8_t*, size_t, const DecodeOptions&, Picture*, DecodedExtras*,
                std::string* error) {
  *error = "WebP pictures cannot be read by the Windows build: convert to PNG first";
  return false;
}

}  // namespace kscale
