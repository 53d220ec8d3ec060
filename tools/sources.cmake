# The tool's source lists, relative to tools/, shared by tools/CMakeLists.txt and the fuzz
# targets' build (tests/tool/fuzz), which compiles the readers with the sanitizers.

# Pictures, plane layouts and Y4M: what the benchmark and the tool's checks share.
set(KALDRIX_TOOL_PLANES_SOURCES
  memory/bytes.cpp
  memory/memory_budget.cpp
  picture/output_size.cpp
  picture/picture.cpp
  picture/premultiply.cpp
  picture/test_card.cpp
  scale/plane_layout.cpp
  y4m/y4m.cpp
)

# Decoders and encoders of every build: the decoder table, the tool's own readers, EXIF
# orientation, the Windows build's header readers (plain C++, fuzzed on Linux too).
set(KALDRIX_TOOL_CODEC_SOURCES
  decode/bmp.cpp
  decode/bmp_rle.cpp
  decode/cmyk.cpp
  decode/decoders.cpp
  decode/headers.cpp
  decode/jpeg_scans.cpp
  decode/orientation.cpp
  decode/pnm.cpp
  decode/tga.cpp
  encode/encoders.cpp
  encode/container_segments.cpp
  encode/exif_embed.cpp
  encode/exif_rewrite.cpp
  encode/icc_embed.cpp
  encode/stb_encode.cpp
)
# Linux: the system's libpng, libjpeg-turbo, giflib and libwebp.
set(KALDRIX_TOOL_LINUX_CODEC_SOURCES
  decode/gif.cpp
  decode/jpeg.cpp
  decode/png.cpp
  decode/webp.cpp
  encode/jpeg_encode.cpp
  encode/png_encode.cpp
  encode/webp_encode.cpp
)
# Windows: WIC decodes, and encodes JPEG.
set(KALDRIX_TOOL_WINDOWS_CODEC_SOURCES
  decode/wic.cpp
  encode/stb_build.c
  encode/wic_encode.cpp
)
