// GIF through giflib, record by record: the first frame composited on the logical screen
// (transparent where it does not cover it), and a refusal of animations unless asked.
#include <gif_lib.h>
#include <string.h>

#include <vector>

#include "decode/decode.h"

namespace kscale {

namespace {

// Decodes a GIF held in memory into a picture of its first frame on the logical screen. DecodeGif
// walks the records: an extension may set the transparent index, which applies to the frame that
// follows, and ReadFrame paints that frame onto an RGBA canvas that starts as zero. The canvas is
// then copied out as RGB if fully opaque, else as RGBA. giflib pulls its input through ReadBytes,
// whose position lives in a Reader that must stay alive while giflib reads.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// pos never passes size, so the subtraction cannot wrap. Near the end fewer bytes than asked are
// copied, and the short count tells giflib that the read failed: with 10 bytes left, a request for
// 255 returns 10.
int ReadBytes(GifFileType* gif, GifByteType* out, int length) {
  Reader* reader = static_cast<Reader*>(gif->UserData);
  size_t n = length < 0 ? 0 : static_cast<size_t>(length);
  if (n > reader->size - reader->pos) n = reader->size - reader->pos;
  memcpy(out, reader->data + reader->pos, n);
  reader->pos += n;
  return static_cast<int>(n);
}

// Closes the handle on each way out of DecodeGif, early error returns included; after a failed
// open there is none to close.
struct File {
  GifFileType* gif = nullptr;
  ~File() {
    if (gif != nullptr) DGifCloseFile(gif, nullptr);
  }
};

std::string Reason(int code) {
  const char* text = GifErrorString(code);
  return "bad GIF: " + PrintableReason(text != nullptr ? text : "unknown error");
}

// Reads an extension to its end; a graphics control sets the transparent index (-1: none).
bool ReadExtension(GifFileType* gif, int* transparent) {
  int code;
  GifByteType* block;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  // block[0] is the sub-block's length, so its data starts at block[1]: flags, two bytes of delay,
  // then the index. A block of 4, 1, 10, 0, 5 makes index 5 transparent; with the low flag bit
  // clear, an earlier index is dropped.
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    *transparent = (block[1] & 1) != 0 ? block[4] : -1;
  }
  // The remaining sub-blocks have to be read even when unused, since the next record starts after
  // them.
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

bool ReadFrame(GifFileType* gif, int transparent, const DecodeOptions& options, int screenWidth,
               int screenHeight, Bytes* canvas, std::string* error) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) {
    *error = Reason(gif->Error);
    return false;
  }
  const GifImageDesc& desc = gif->Image;
  if (!CheckPictureSize("GIF frame", desc.Width, desc.Height, options, error)) return false;
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr) {
    *error = "bad GIF: no colour table";
    return false;
  }
  std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
  // An interlaced frame comes as rows 0, 8, 16 ...; 4, 12 ...; 2, 6 ...; 1, 3 ...
  static const int kStart[] = {0, 4, 2, 1};
  static const int kStep[] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  // For an interlaced frame 10 rows high the passes give rows 0 and 8, then 4, then 2 and 6, then
  // 1, 3, 5, 7 and 9.
  for (int pass = 0; pass < passes; ++pass) {
    const int start = desc.Interlace ? kStart[pass] : 0;
    const int step = desc.Interlace ? kStep[pass] : 1;
    for (int row = start; row < desc.Height; row += step) {
      // A line is decoded even when it falls below the screen, because the compressed data can
      // only be read in order.
      if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
        *error = Reason(gif->Error);
        return false;
      }
      const int y = desc.Top + row;
      if (y >= screenHeight) continue;
      const size_t rowBytes = static_cast<size_t>(screenWidth) * 4;
      // The canvas is only reserved at first, so a row's memory is committed before its pixels are
      // written.
      canvas->Commit(rowBytes * y, rowBytes * (y + 1));
      for (int x = 0; x < desc.Width && desc.Left + x < screenWidth; ++x) {
        const int index = line[x];
        // A skipped pixel keeps alpha 0. A transparent index of -1 matches nothing, as pixel
        // values run from 0 to 255.
        if (index == transparent) continue;
        uint8_t* px = canvas->data() + (static_cast<size_t>(y) * screenWidth + desc.Left + x) * 4;
        if (index < map->ColorCount) {
          px[0] = map->Colors[index].Red;
          px[1] = map->Colors[index].Green;
          px[2] = map->Colors[index].Blue;
        } else {
          px[0] = px[1] = px[2] = 0;
        }
        px[3] = 255;
      }
    }
  }
  return true;
}

}  // namespace

bool DecodeGif(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras*, std::string* error) {
  Reader reader{data, size, 0};
  int code = 0;
  File file;
  file.gif = DGifOpen(&reader, ReadBytes, &code);
  if (file.gif == nullptr) {
    *error = Reason(code);
    return false;
  }
  GifFileType* gif = file.gif;
  const int width = gif->SWidth;
  const int height = gif->SHeight;
  if (!CheckPictureSize("GIF", width, height, options, error)) return false;
  // The logical screen, taken row by row as the frame's rows arrive.
  Bytes canvas;
  canvas.Reserve(static_cast<size_t>(width) * height * 4);
  int transparent = -1;
  bool haveFrame = false;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
      // A file cut short after its first frame still holds that frame whole.
      if (haveFrame && gif->Error == D_GIF_ERR_READ_FAILED) break;
      *error = Reason(gif->Error);
      return false;
    }
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      if (!ReadExtension(gif, &transparent)) {
        if (haveFrame && gif->Error == D_GIF_ERR_READ_FAILED) break;
        *error = Reason(gif->Error);
        return false;
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (haveFrame) {
      if (options.firstFrame) break;
      *error =
          "is an animated GIF: add --first-frame to scale its first frame, or split it into "
          "pictures first (e.g. convert in.gif -coalesce frame-%d.png)";
      return false;
    }
    if (!ReadFrame(gif, transparent, options, width, height, &canvas, error)) return false;
    haveFrame = true;
  }
  if (!haveFrame) {
    *error = "bad GIF: no frame";
    return false;
  }
  // Rows the frame did not reach are read below too, so the whole canvas has to be committed
  // first.
  canvas.CommitAll();
  bool opaque = true;
  for (size_t i = 3; i < canvas.size() && opaque; i += 4) opaque = canvas[i] == 255;
  const int channels = opaque ? 3 : 4;
  AllocatePicture(picture, width, height, channels);
  std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = canvas.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      memcpy(&row[static_cast<size_t>(x) * channels], src + x * 4, channels);
    }
    StoreRow(picture, y, row.data());
  }
  return true;
}

}  // namespace kscale
