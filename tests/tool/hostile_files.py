#!/usr/bin/env python3
"""Crafted inputs for kaldrix-scale's readers: the input test's table and the fuzz targets'
seed corpus both come from here. `hostile_files.py DIR` writes the corpus: DIR/picture/*
and DIR/y4m/*. JPEG and WebP bases are made by ImageMagick's convert."""

import os
import struct
import subprocess
import sys
import tempfile
import zlib


def png_chunk(kind, body, length=None):
    crc = zlib.crc32(kind + body) & 0xffffffff
    return struct.pack(">I", len(body) if length is None else length) + kind + body + \
        struct.pack(">I", crc)


def png(width, height, depth=8, colour=2, rows=None, extra=b"", idat=None, ihdr_size=None):
    """A PNG; rows default to a grey ramp of the right size, idat overrides the data."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    w, h = ihdr_size or (width, height)
    if idat is None:
        row_bytes = (width * channels * depth + 7) // 8
        raw = b"".join(b"\0" + bytes((x * 7 + y * 3) & 255 for x in range(row_bytes))
                       for y in range(height)) if rows is None else rows
        idat = zlib.compress(raw)
    return (b"\x89PNG\r\n\x1a\n" +
            png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0)) +
            extra + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))


def png_wrapping_chunk():
    """A chunk whose length, added to a 32-bit read position, wraps past 4 GiB."""
    good = png(4, 4)
    at = good.index(b"IDAT") - 4
    return good[:at] + struct.pack(">I", 0xfffffff8) + b"tEXt" + b"kaldrix\0" + good[at:]


def png_size_bomb(width=32768, height=8192):
    """32768x8192 declared (2^28 pixels, past the default limit), a few bytes of data."""
    return png(1, 1, idat=zlib.compress(b"\0" * 64), ihdr_size=(width, height))


def png_escape_chunk():
    """An unknown critical chunk named ESC [ 2 J."""
    good = png(2, 2)
    at = good.index(b"IDAT") - 4
    return good[:at] + png_chunk(b"\x1b[2J", b"x") + good[at:]


def png_icc(profile):
    return png(4, 3, extra=png_chunk(b"iCCP", b"ICC Profile\0\0" + zlib.compress(profile)))


def gif(width, height, frames=1, transparent=None, screen=None):
    """A GIF of flat frames with a 2-colour table."""
    sw, sh = screen or (width, height)
    data = b"GIF89a" + struct.pack("<HHBBB", sw, sh, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
    for i in range(frames):
        if transparent is not None or frames > 1:
            flags = 1 if transparent is not None else 0
            data += b"\x21\xf9\x04" + bytes([flags, 10, 0, transparent or 0, 0])
        data += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        # LZW, 2-bit codes: clear, then pixels (index i % 2 everywhere), then end.
        pixels = bytes([i % 2]) * (width * height)
        data += b"\x02" + _gif_lzw(pixels) + b"\0"
    return data + b"\x3b"


def _gif_lzw(pixels):
    """Uncompressed LZW (a clear code every few codes keeps the width at 3 bits)."""
    bits, nbits, out, codes = 0, 0, bytearray(), [4]
    for i, p in enumerate(pixels):
        codes.append(p)
        if i % 2 == 1:
            codes.append(4)
    codes.append(5)
    for code in codes:
        bits |= code << nbits
        nbits += 3
        while nbits >= 8:
            out.append(bits & 255)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 255)
    blocks = b""
    for i in range(0, len(out), 255):
        part = bytes(out[i:i + 255])
        blocks += bytes([len(part)]) + part
    return blocks


def bmp(width, height, bits=24, data=None):
    stride = (width * bits + 31) // 32 * 4
    pixels = data if data is not None else bytes((i * 5) & 255 for i in range(stride * height))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(pixels), 0, 0, 54) + header + pixels


def tga(width, height, image_type=2, bits=24, data=None, descriptor=0x20):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, image_type, 0, 0, 0, 0, 0, width, height, bits,
                         descriptor)
    if data is None:
        data = bytes((i * 3) & 255 for i in range(width * height * bits // 8))
    return header + data


def tga_corrupt():
    """57 bytes declaring 7000x4000 run-length pixels."""
    return tga(7000, 4000, image_type=10, data=b"\x7f" + b"\x10" * 38)


def pnm(kind, width, height, maxval=255, data=None):
    channels = 3 if kind == "P6" else 1
    size = width * height * channels * (2 if maxval > 255 else 1)
    body = data if data is not None else bytes((i * 11) & 255 for i in range(size))
    return f"{kind}\n# comment\n{width} {height}\n{maxval}\n".encode() + body


def y4m(width, height, frames, chroma="420jpeg", sample=b"\x80"):
    """A 4:2:0 (or 4:4:4 with alpha, the first planes' size) stream of one sample value;
    `sample` two bytes for a deep colour space."""
    size = width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)
    return f"YUV4MPEG2 W{width} H{height} F25:1 C{chroma}\n".encode() + \
        (b"FRAME\n" + sample * size) * frames


def exif_orientation(value, big_endian=False):
    """A TIFF block with one IFD entry: orientation."""
    if big_endian:
        return b"MM\0*" + struct.pack(">IHHHIHHI", 8, 1, 0x112, 3, 1, value, 0, 0)
    return b"II*\0" + struct.pack("<IHHHIHHI", 8, 1, 0x112, 3, 1, value, 0, 0)


def jpeg_with_segment(jpeg, marker, body):
    """Inserts a segment right after SOI."""
    return jpeg[:2] + bytes([0xff, marker]) + struct.pack(">H", len(body) + 2) + body + jpeg[2:]


# A 16-colour palette, BGRA entries as BMP stores them.
PALETTE = [(i * 16, 255 - i * 16, (i * 97) & 255) for i in range(16)]


def rle_bmp(width, height, bits, stream, top_down=False):
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE[:1 << bits])
    header = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits,
                         1 if bits == 8 else 2, len(stream), 0, 0, 16, 0)
    at = 14 + 40 + len(palette)
    return b"BM" + struct.pack("<IHHI", at + len(stream), 0, 0, at) + header + palette + stream


def encode_ops(bits, ops):
    """RLE bytes for ('run', n, a, b) (n pixels alternating a and b, one index in RLE8),
    ('abs', [indices]), ('eol',), ('eob',) and ('delta', dx, dy)."""
    out = bytearray()
    for op in ops:
        if op[0] == "run":
            out += bytes((op[1], op[2] if bits == 8 else op[2] << 4 | op[3]))
        elif op[0] == "abs":
            pixels = op[1]
            body = bytes(pixels) if bits == 8 else bytes(
                (pixels[i] << 4) | (pixels[i + 1] if i + 1 < len(pixels) else 0)
                for i in range(0, len(pixels), 2))
            out += bytes((0, len(pixels))) + body + (b"\0" if len(body) % 2 else b"")
        elif op[0] == "eol":
            out += b"\0\0"
        elif op[0] == "eob":
            out += b"\0\1"
        else:
            out += bytes((0, 2, op[1], op[2]))
    return bytes(out)


def tiff_block(ifds, little=True):
    """A TIFF block of IFDs given as lists of (tag, type, count, value bytes), laid out one
    after another; a value of ('ifd', n) is the offset of IFD n, ('next', n) on an IFD's
    list links IFD n after it. The last IFD may be followed by raw bytes ('tail', b)."""
    e = "<" if little else ">"
    sizes = []
    for ifd in ifds:
        tags = [t for t in ifd if t[0] not in ("next", "tail")]
        extra = sum(len(t[3]) + len(t[3]) % 2 for t in tags
                    if not isinstance(t[3], tuple) and len(t[3]) > 4)
        sizes.append(2 + 12 * len(tags) + 4 + extra)
    offsets = [8]
    for size in sizes[:-1]:
        offsets.append(offsets[-1] + size)
    out = bytearray(b"II*\0" if little else b"MM\0*") + struct.pack(e + "I", 8)
    tail_at = offsets[-1] + sizes[-1]
    for ifd, at in zip(ifds, offsets):
        tags = [t for t in ifd if t[0] not in ("next", "tail")]
        nxt = next((offsets[t[1]] for t in ifd if t[0] == "next"), 0)
        data_at = at + 2 + 12 * len(tags) + 4
        body, data = bytearray(struct.pack(e + "H", len(tags))), bytearray()
        for tag, kind, count, value in tags:
            if isinstance(value, tuple):
                value = struct.pack(e + "I", tail_at if value[0] == "tail" else offsets[value[1]])
            body += struct.pack(e + "HHI", tag, kind, count)
            if len(value) <= 4:
                body += value + b"\0" * (4 - len(value))
            else:
                body += struct.pack(e + "I", data_at + len(data))
                data += value + b"\0" * (len(value) % 2)
        out += body + struct.pack(e + "I", nxt) + data
    for ifd in ifds:
        for t in ifd:
            if t[0] == "tail":
                out += t[1]
    return bytes(out)


THUMBNAIL = b"\xff\xd8 the uncropped original \xff\xd9"
LATITUDE = struct.pack("<6I", 48, 1, 12, 1, 5, 1)


def camera_exif(orientation=6):
    """IFD0 (make, orientation, pointers), EXIF (old pixel sizes), GPS, IFD1 with its
    thumbnail."""
    short = lambda v: struct.pack("<H", v)
    return tiff_block([
        [(0x010f, 2, 16, b"kaldrix camera\0\0"), (0x0112, 3, 1, short(orientation)),
         (0x8769, 4, 1, ("ifd", 1)), (0x8825, 4, 1, ("ifd", 2)), ("next", 3)],
        [(0xa002, 3, 1, short(4000)), (0xa003, 3, 1, short(3000))],
        [(0x0001, 2, 2, b"N\0"), (0x0002, 5, 3, LATITUDE)],
        [(0x0201, 4, 1, ("tail",)), (0x0202, 4, 1, struct.pack("<I", len(THUMBNAIL))),
         ("tail", THUMBNAIL)],
    ])


# A stretch, a run, a move and early ends of line and bitmap, for the RLE seeds.
RLE_SEED_OPS = [("run", 3, 1, 2), ("abs", [3, 4, 5, 6]), ("eol",), ("delta", 2, 1),
                ("run", 2, 7, 8), ("eol",), ("abs", [9, 10, 11]), ("eob",)]


def convert(args, suffix):
    """Runs ImageMagick's convert into a temporary file and returns its bytes."""
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "out" + suffix)
        subprocess.run(["convert", *args, out], check=True)
        with open(out, "rb") as f:
            return f.read()


def jpeg(size="24x16"):
    return convert(["-size", size, "gradient:red-blue"], ".jpg")


def jpeg_size_bomb(width=30000, height=30000):
    """A JPEG whose frame header says 30000x30000 (or the size given), with the few
    hundred bytes of a small picture's scans and its end marker."""
    data = bytearray(jpeg())
    sof = data.index(b"\xff\xc0")
    data[sof + 5:sof + 9] = struct.pack(">HH", height, width)
    return bytes(data)


def corpus():
    """(name, bytes) of the picture seeds, of the Y4M seeds and of the EXIF blocks."""
    base_jpeg = jpeg()
    pictures = [
        ("png-rgb", png(5, 3)),
        ("png-palette-trns", png(4, 2, colour=3, extra=png_chunk(b"PLTE", b"\0\0\0\xff\0\0") +
                                 png_chunk(b"tRNS", b"\0"))),
        ("png-grey16", png(3, 3, depth=16, colour=0)),
        ("png-wrapping-chunk", png_wrapping_chunk()),
        ("png-size-bomb", png_size_bomb()),
        ("png-escape-chunk", png_escape_chunk()),
        ("png-icc", png_icc(b"profile bytes" * 20)),
        ("png-truncated", png(8, 8)[:60]),
        ("jpeg", base_jpeg),
        ("jpeg-truncated", base_jpeg[:len(base_jpeg) * 2 // 3]),
        ("jpeg-size-bomb", jpeg_size_bomb()),
        ("jpeg-exif", jpeg_with_segment(base_jpeg, 0xe1, b"Exif\0\0" + exif_orientation(6))),
        ("jpeg-exif-camera", jpeg_with_segment(base_jpeg, 0xe1, b"Exif\0\0" + camera_exif(6))),
        ("jpeg-cmyk", convert(["-size", "8x6", "gradient:red-blue", "-colorspace", "CMYK"],
                              ".jpg")),
        ("jpeg-icc", jpeg_with_segment(base_jpeg, 0xe2, b"ICC_PROFILE\0\x01\x01" + b"p" * 64)),
        ("gif", gif(3, 2)),
        ("gif-animated", gif(3, 2, frames=3)),
        ("gif-transparent", gif(3, 2, transparent=0, screen=(5, 4))),
        ("gif-size-bomb", gif(1, 1, screen=(65535, 65535))),
        ("webp", convert(["-size", "6x4", "gradient:red-blue"], ".webp")),
        ("bmp", bmp(3, 2)),
        ("bmp-palette", bmp(5, 2, bits=8)[:54] + b"\0\0\0\0" * 256 + b"\1" * 16),
        ("bmp-truncated", bmp(3000, 2000, data=b"\0" * 20)),
        ("bmp-rle8", rle_bmp(7, 5, 8, encode_ops(8, RLE_SEED_OPS))),
        ("bmp-rle4", rle_bmp(7, 5, 4, encode_ops(4, RLE_SEED_OPS))),
        ("bmp-rle8-run-past-row", rle_bmp(5, 3, 8, encode_ops(8, [("run", 9, 1, 1)]))),
        ("bmp-rle4-no-end", rle_bmp(5, 3, 4, encode_ops(4, [("run", 5, 1, 2), ("eol",)] * 3))),
        ("tga", tga(3, 2)),
        ("tga-rle", tga(4, 2, image_type=10, data=b"\x83\1\2\3\x03" + b"\4\5\6" * 4)),
        ("tga-corrupt", tga_corrupt()),
        ("pgm", pnm("P5", 3, 2)),
        ("ppm16", pnm("P6", 2, 2, maxval=65535)),
        ("pnm-truncated", pnm("P6", 300, 200, data=b"\0" * 10)),
    ]
    streams = [
        ("y4m", y4m(4, 2, 2)),
        ("y4m-444alpha", y4m(3, 3, 1, "444alpha")[:40] + b"\1" * 60),
        ("y4m-size-bomb", b"YUV4MPEG2 W32768 H4096 C444alpha\nFRAME\n"),
        ("y4m-truncated", y4m(8, 4, 2)[:-5]),
        ("y4m-escape", b"YUV4MPEG2 W2 H2 X\x1b[2J\nFRAME\n" + b"\0" * 6),
        ("y4m-420p10", y4m(6, 4, 2, "420p10", b"\xff\x03")),
        ("y4m-420p10-past-depth", y4m(5, 3, 1, "420p10", b"\xff\xff")),
        ("y4m-mono16-truncated", b"YUV4MPEG2 W4 H2 Cmono16\nFRAME\n" + b"\1\2" * 7),
    ]
    exif = [("camera-ii", camera_exif(6)), ("orientation-mm", exif_orientation(8, True))]
    return pictures, streams, exif


def main():
    root = sys.argv[1]
    pictures, streams, exif = corpus()
    for folder, items in (("picture", pictures), ("y4m", streams), ("exif", exif)):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        for name, data in items:
            with open(os.path.join(root, folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
