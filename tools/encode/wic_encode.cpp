// The Windows build's JPEG through the system's imaging component (WIC): baseline, at the
// quality asked for and with 4:2:0 or 4:4:4 chroma, the encoder's own options. Debian ships
// no Windows libjpeg-turbo or libwebp; WebP output is refused (WIC on Windows has no WebP
// encoder, and Wine's none at all).
#include <ocidl.h>
#include <wincodec.h>
#include <windows.h>

#include <vector>

#include "encode/encode.h"
#include "encode/exif_embed.h"
#include "picture/wic_com.h"

namespace kscale {

namespace {

// Sets one encoder option; an encoder without it keeps its default.
void SetOption(IPropertyBag2* bag, const wchar_t* name, const VARIANT& value) {
  PROPBAG2 option = {};
  option.pstrName = const_cast<LPOLESTR>(name);
  VARIANT copy = value;
  bag->Write(1, &option, &copy);
}

// The encoder's frame: options, size, pixel format and the rows (RGB as WIC's BGR).
HRESULT WriteFrame(IWICBitmapEncoder* encoder, const Picture& picture,
                   const EncodeOptions& options) {
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> bag;
  HRESULT hr = encoder->CreateNewFrame(&frame.p, &bag.p);
  if (FAILED(hr)) return hr;
  VARIANT quality;
  VariantInit(&quality);
  quality.vt = VT_R4;
  quality.fltVal = static_cast<float>(options.quality) / 100.0f;
  SetOption(bag.p, L"ImageQuality", quality);
  VARIANT chroma;
  VariantInit(&chroma);
  chroma.vt = VT_UI1;
  chroma.bVal = static_cast<BYTE>(options.chroma444 ? WICJpegYCrCbSubsampling444
                                                    : WICJpegYCrCbSubsampling420);
  SetOption(bag.p, L"JpegYCrCbSubsampling", chroma);
  hr = frame.p->Initialize(bag.p);
  if (SUCCEEDED(hr)) hr = frame.p->SetSize(picture.width, picture.height);
  const bool grey = picture.channels == 1;
  WICPixelFormatGUID format = grey ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppBGR;
  if (SUCCEEDED(hr)) hr = frame.p->SetPixelFormat(&format);
  if (SUCCEEDED(hr) &&
      !IsEqualGUID(format, grey ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppBGR)) {
    hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  const UINT stride = static_cast<UINT>(picture.stride());
  std::vector<uint8_t> row(stride);
  for (int y = 0; SUCCEEDED(hr) && y < picture.height; ++y) {
    const uint8_t* src = picture.Row(y);
    for (UINT i = 0; i < stride; i += picture.channels) {
      row[i] = src[i + (grey ? 0 : 2)];
      if (!grey) row[i + 1] = src[i + 1], row[i + 2] = src[i];
    }
    hr = frame.p->WritePixels(1, stride, stride, row.data());
  }
  if (SUCCEEDED(hr)) hr = frame.p->Commit();
  return hr;
}

// The bytes a memory stream holds.
bool StreamBytes(IStream* stream, std::string* bytes) {
  STATSTG stat = {};
  LARGE_INTEGER start = {};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) ||
      FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) || stat.cbSize.QuadPart > 0x7fffffff) {
    return false;
  }
  bytes->resize(static_cast<size_t>(stat.cbSize.QuadPart));
  ULONG read = 0;
  return bytes->empty() ||
         (SUCCEEDED(stream->Read(&(*bytes)[0], static_cast<ULONG>(bytes->size()), &read)) &&
          read == bytes->size());
}

}  // namespace

bool EncodeJpeg(const Picture& picture, const EncodeOptions& options, std::string* bytes,
                std::string* error) {
  if (picture.channels != 1 && picture.channels != 3) {
    *error = "JPEG holds grey or RGB, not alpha";
    return false;
  }
  ComApartment apartment;
  Com<IWICImagingFactory> factory;
  Com<IStream> stream;
  Com<IWICBitmapEncoder> encoder;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&factory.p));
  if (SUCCEEDED(hr)) hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream.p);
  if (SUCCEEDED(hr)) hr = factory.p->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder.p);
  if (SUCCEEDED(hr)) hr = encoder.p->Initialize(stream.p, WICBitmapEncoderNoCache);
  if (SUCCEEDED(hr)) hr = WriteFrame(encoder.p, picture, options);
  if (SUCCEEDED(hr)) hr = encoder.p->Commit();
  if (FAILED(hr) || !StreamBytes(stream.p, bytes)) {
    char code[16];
    snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
    *error = std::string("cannot encode the picture as JPEG (WIC ") + code + ")";
    return false;
  }
  return true;
}

bool EncodeWebp(const Picture&, const EncodeOptions&, std::string*, std::string* error) {
  *error =
      "WebP output is not available in the Windows build (WIC has no WebP encoder to "
      "use): write PNG or JPEG";
  return false;
}

// No libpng here: 16-bit samples are rounded as they are read, so none come to be written.
const bool kWritesDeepPng = false;

bool EncodePng16(const Picture&, std::string*, std::string* error) {
  *error = "16-bit PNG output is not available in the Windows build";
  return false;
}

bool AddWebpProfile(const std::string&, std::string*) { return false; }
bool AddWebpExif(const std::string&, std::string*) { return false; }

}  // namespace kscale
