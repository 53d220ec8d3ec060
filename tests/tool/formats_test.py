#!/usr/bin/env python3
"""kaldrix-scale on the picture kinds people meet that need more than a plain decode: CMYK
and YCCK JPEGs turned into RGB by the manual's rule, run-length BMPs (RLE8 and RLE4, with
deltas, early ends of line and bitmap, and every malformed run refused), EXIF carried
into the outputs rewritten (or dropped by --strip), and every decoder's input cut at the
exact boundaries: whole, one byte short of its pixel data, one row short. Under the sanitizer preset the tool is built with ASan, which sees a read past
the data."""

import os
import struct
import subprocess
import sys
import unittest
import zlib

import hostile_files as hf
import tool_test
from tool_test import TempDir, tool

WINDOWS = False


def raw(path, kind="rgb"):
    return subprocess.run(["convert", path, "-depth", "8", f"{kind}:-"], check=True,
                          capture_output=True).stdout


def without_segment(jpeg, marker):
    """The JPEG with every segment of the marker (0xee: Adobe APP14) taken out."""
    out, at = bytearray(jpeg[:2]), 2
    while at + 4 <= len(jpeg) and jpeg[at] == 0xff and jpeg[at + 1] != 0xda:
        length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        if jpeg[at + 1] != marker:
            out += jpeg[at:at + 2 + length]
        at += 2 + length
    return bytes(out + jpeg[at:])


class CmykJpeg(TempDir):
    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def cmyk_jpeg(self, transform):
        """A CMYK JPEG as ImageMagick writes it (with Adobe's marker, samples inverted, coded
        as YCCK), its marker's transform set to 2 (YCCK) or 0 (CMYK stored as it is), and
        the samples ImageMagick reads back from it (ink amounts, 0 for none)."""
        src = self.path("src.jpg")
        subprocess.run(["convert", "-size", "21x13", "plasma:fractal", "-colorspace", "CMYK",
                        "-quality", "100", src], check=True)
        with open(src, "rb") as f:
            data = bytearray(f.read())
        at = data.index(b"\xff\xee\0\x0eAdobe") + 4
        data[at + 11] = transform
        with open(src, "wb") as f:
            f.write(data)
        return bytes(data), raw(src, "cmyk")

    def expect_rgb(self, path, inks, rule):
        got = raw(path)
        self.assertEqual(len(got), len(inks) // 4 * 3)
        worst = 0
        for i in range(len(inks) // 4):
            c, m, y, k = inks[4 * i:4 * i + 4]
            for j, ink in enumerate((c, m, y)):
                worst = max(worst, abs(got[3 * i + j] - rule(ink, k)))
        # The same decoder library on both sides; a sample's rounding may differ by one.
        self.assertLessEqual(worst, 1)

    def test_adobe_and_plain_cmyk(self):
        # With the marker the stored samples are 255 - ink: R = c * k / 255 on the stored
        # values is (255 - ink) * (255 - black) / 255. Without it the stored values are
        # taken as ink amounts: (255 - stored) * (255 - stored black) / 255 = ink * black.
        inverted = lambda ink, k: ((255 - ink) * (255 - k) + 127) // 255
        ycck, ycck_inks = self.cmyk_jpeg(2)
        cmyk, cmyk_inks = self.cmyk_jpeg(0)
        cases = [("ycck.jpg", ycck, ycck_inks, inverted), ("adobe.jpg", cmyk, cmyk_inks, inverted),
                 ("plain.jpg", without_segment(cmyk, 0xee), cmyk_inks,
                  lambda ink, k: (ink * k + 127) // 255)]
        for name, body, inks, rule in cases:
            with self.subTest(case=name):
                src = self.write(name, body)
                out = self.path(name + ".png")
                proc = tool("-q", "-W", "21", src, out, check=False)
                if WINDOWS:
                    self.assertEqual(proc.returncode, 1)
                    self.assertIn(b"CMYK JPEG pictures are not read by the Windows build",
                                  proc.stderr)
                    continue
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.expect_rgb(out, inks, rule)

    def test_cmyk_profile_not_applied_with_a_warning(self):
        if WINDOWS:
            self.skipTest("CMYK JPEGs are refused by the Windows build")
        data, inks = self.cmyk_jpeg(2)
        profile = b"\0" * 128 + b"acsp" + b"\0" * 100
        src = self.write("profiled.jpg", hf.jpeg_with_segment(
            data, 0xe2, b"ICC_PROFILE\0\x01\x01" + profile))
        out = self.path("out.png")
        proc = tool("-W", "21", src, out)
        self.assertIn(f"{src}: warning: is CMYK (JPEG): converted to RGB by the plain formula; its CMYK "
                      f"ICC profile ({len(profile)} bytes) is not applied".encode(), proc.stderr)
        with open(out, "rb") as f:
            self.assertNotIn(b"iCCP", f.read())
        self.expect_rgb(out, inks, lambda ink, k: ((255 - ink) * (255 - k) + 127) // 255)


def apply_ops(width, height, bits, ops):
    """The picture the ops describe, top row first, RGB: what a move or an early end skips
    is palette entry 0."""
    grid = [[0] * width for _ in range(height)]
    x = y = 0
    for op in ops:
        if op[0] == "run":
            for i in range(op[1]):
                if x + i < width:
                    grid[y][x + i] = op[2] if bits == 8 or i % 2 == 0 else op[3]
            x += op[1]
        elif op[0] == "abs":
            for i, p in enumerate(op[1]):
                if x + i < width:
                    grid[y][x + i] = p
            x += len(op[1])
        elif op[0] == "eol":
            x, y = 0, y + 1
        elif op[0] == "eob":
            break
        else:
            x, y = x + op[1], y + op[2]
    return b"".join(bytes(hf.PALETTE[i]) for row in reversed(grid) for i in row)


class RleBmp(TempDir):
    def run_tool(self, data, width):
        src = self.path("in.bmp")
        with open(src, "wb") as f:
            f.write(data)
        out = self.path("out.png")
        if os.path.exists(out):
            os.unlink(out)
        return src, out, tool("-q", "-W", str(width), src, out, check=False)

    def test_imagemagick_rle8_as_it_writes_it(self):
        src = self.path("im.bmp")
        # A width whose rows are padded: ImageMagick encodes the padding's pixels too.
        subprocess.run(["convert", "-size", "37x23", "plasma:fractal", "-colors", "12", "-type",
                        "palette", "-compress", "RLE", f"bmp3:{src}"], check=True)
        with open(src, "rb") as f:
            self.assertEqual(struct.unpack("<I", f.read()[30:34])[0], 1)
        out = self.path("im.png")
        tool("-q", "-W", "37", src, out)
        self.assertEqual(raw(out), raw(src))

    def test_runs_stretches_moves_and_early_ends(self):
        w, h = 7, 5
        layouts = {
            "full rows": [("run", 3, 1, 2), ("abs", [3, 4, 5, 6]), ("eol",),
                          ("abs", [7, 8, 9]), ("run", 4, 10, 11), ("eol",),
                          ("run", 7, 12, 13), ("eol",), ("run", 7, 14, 15), ("eol",),
                          ("abs", [1, 2, 3, 4, 5, 6, 7]), ("eol",), ("eob",)],
            "moves and early ends": [("run", 2, 5, 6), ("delta", 3, 1), ("run", 2, 7, 8),
                                     ("eol",), ("abs", [9, 10, 11]), ("eol",),
                                     ("delta", 6, 1), ("run", 1, 12, 12), ("eob",)],
            "a run into the padding": [("run", 8, 3, 4), ("eol",), ("eob",)],
            "nothing but the end": [("eob",)],
        }
        for bits in (8, 4):
            for name, ops in layouts.items():
                with self.subTest(bits=bits, layout=name):
                    _, out, proc = self.run_tool(hf.rle_bmp(w, h, bits, hf.encode_ops(bits, ops)), w)
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    self.assertEqual(raw(out), apply_ops(w, h, bits, ops))

    def test_malformed_streams_refused(self):
        w, h = 5, 3
        good = [("run", 5, 1, 2), ("eol",), ("run", 5, 3, 4), ("eol",), ("run", 5, 5, 6),
                ("eol",)]
        for bits in (8, 4):
            # Rows padded to 4 bytes: 8 pixels in RLE4, 8 in RLE8 for a width of 5.
            cases = [
                ("a run past the row's padding", hf.encode_ops(bits, [("run", 9, 1, 1)]),
                 "a run past the end of a row"),
                ("a stretch past the row's padding",
                 hf.encode_ops(bits, [("run", 4, 1, 1), ("abs", [1, 2, 3, 4, 5])]),
                 "a run past the end of a row"),
                ("a move past the bitmap", hf.encode_ops(bits, [("delta", 0, 4)]),
                 "a move past the end of the bitmap"),
                ("a run after the last row", hf.encode_ops(bits, good + [("run", 1, 1, 1)]),
                 "a run past the end of the bitmap"),
                ("no end of bitmap", hf.encode_ops(bits, good), "the file is truncated"),
                ("cut inside the end mark", hf.encode_ops(bits, good + [("eob",)])[:-1],
                 "the file is truncated"),
                ("cut inside a stretch", hf.encode_ops(bits, [("abs", [1, 2, 3, 4, 5])])[:4],
                 "the file is truncated"),
                ("cut inside a move", hf.encode_ops(bits, [("delta", 1, 1)])[:3],
                 "the file is truncated"),
            ]
            for name, stream, message in cases:
                with self.subTest(bits=bits, case=name):
                    src, out, proc = self.run_tool(hf.rle_bmp(w, h, bits, stream), w)
                    self.assertEqual(proc.returncode, 1, proc.stderr)
                    self.assertIn(f"{src}: bad BMP: {message}".encode(), proc.stderr)
                    self.assertFalse(os.path.exists(out))
        src, out, proc = self.run_tool(hf.rle_bmp(w, h, 8, hf.encode_ops(8, good + [("eob",)]),
                                               top_down=True), w)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"run-length picture stored top to bottom", proc.stderr)


def read_tiff(block):
    """{ifd name: {tag: value bytes}} for IFD0, EXIF and GPS, and IFD0's next offset."""
    e = "<" if block[:2] == b"II" else ">"
    units = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 7: 1, 9: 4, 10: 8}

    def ifd(at):
        tags = {}
        for i in range(struct.unpack(e + "H", block[at:at + 2])[0]):
            tag, kind, count = struct.unpack(e + "HHI", block[at + 2 + 12 * i:at + 10 + 12 * i])
            size = units[kind] * count
            where = at + 10 + 12 * i if size <= 4 else struct.unpack(
                e + "I", block[at + 10 + 12 * i:at + 14 + 12 * i])[0]
            tags[tag] = (kind, block[where:where + size])
        return tags, struct.unpack(e + "I", block[at + 2 + 12 * len(tags):at + 6 + 12 * len(tags)])[0]

    first = struct.unpack(e + "I", block[4:8])[0]
    ifd0, nxt = ifd(first)
    out = {"ifd0": ifd0, "next": nxt}
    for name, tag in (("exif", 0x8769), ("gps", 0x8825)):
        if tag in ifd0:
            out[name] = ifd(struct.unpack(e + "I", ifd0[tag][1])[0])[0]
    return out


def exif_in(data):
    """The EXIF block of a JPEG (APP1), PNG (eXIf) or WebP (EXIF) file, or None."""
    if data[:2] == b"\xff\xd8":
        for marker, body in tool_test.jpeg_segments(data):
            if marker == 0xe1 and body[:6] == b"Exif\0\0":
                return body[6:]
        return None
    if data[:4] == b"\x89PNG":
        return tool_test.png_chunk(data, b"eXIf")
    return tool_test.webp_chunk(data, b"EXIF")


class Exif(TempDir):
    def source(self, exif):
        src = self.path("in.jpg")
        with open(src, "wb") as f:
            f.write(hf.jpeg_with_segment(hf.jpeg("40x30"), 0xe1, b"Exif\0\0" + exif))
        return src

    def test_kept_rewritten_for_the_output(self):
        src = self.source(hf.camera_exif(6))
        outputs = ["out.jpg", "out.png"] + ([] if WINDOWS else ["out.webp"])
        for name in outputs:
            with self.subTest(output=name):
                out = self.path(name)
                # Turned by the orientation: 30x40 upright, scaled to 15x20.
                tool("-q", "-W", "15", src, out)
                with open(out, "rb") as f:
                    data = f.read()
                block = exif_in(data)
                self.assertIsNotNone(block, "no EXIF")
                tiff = read_tiff(block)
                self.assertEqual(tiff["ifd0"][0x0112][1], struct.pack("<H", 1))
                self.assertEqual(tiff["ifd0"][0x010f][1], b"kaldrix camera\0\0")
                self.assertEqual(tiff["exif"][0xa002], (4, struct.pack("<I", 15)))
                self.assertEqual(tiff["exif"][0xa003], (4, struct.pack("<I", 20)))
                self.assertEqual(tiff["gps"][0x0002][1], hf.LATITUDE)
                self.assertEqual(tiff["next"], 0, "IFD1 still linked")
                self.assertNotIn(b"uncropped", data)

    def test_strip_drops_exif_and_keeps_the_profile(self):
        profile = b"\0" * 128 + b"acsp" + b"\0" * 100
        src = self.path("in.jpg")
        with open(src, "wb") as f:
            f.write(hf.jpeg_with_segment(
                hf.jpeg_with_segment(hf.jpeg("40x30"), 0xe2, b"ICC_PROFILE\0\x01\x01" + profile),
                0xe1, b"Exif\0\0" + hf.camera_exif(1)))
        for name in ["out.jpg", "out.png"] + ([] if WINDOWS else ["out.webp"]):
            with self.subTest(output=name):
                out = self.path(name)
                tool("-q", "--strip", "-W", "20", src, out)
                with open(out, "rb") as f:
                    data = f.read()
                self.assertIsNone(exif_in(data))
                self.assertNotIn(b"kaldrix camera", data)
                self.assertIn(b"ICC" if name != "out.png" else b"iCCP", data)

    def test_unreadable_or_unplaceable_exif_left_out_with_a_warning(self):
        bad = self.source(b"II*\0" + struct.pack("<I", 0xffff))
        out = self.path("out.png")
        proc = tool("-W", "20", bad, out)
        self.assertIn(b"warning: the EXIF block (8 bytes) is left out: its first IFD lies "
                      b"outside it", proc.stderr)
        with open(out, "rb") as f:
            self.assertIsNone(exif_in(f.read()))
        good = self.source(hf.camera_exif(1))
        proc = tool("-W", "20", good, self.path("out.bmp"))
        self.assertIn(b"is left out: this format has no place for one", proc.stderr)


def png_rows(width, height, rows):
    raw_rows = b"".join(b"\0" + bytes((x * 7 + y * 3) & 255 for x in range(width * 3))
                        for y in range(rows))
    return hf.png(width, height, rows=raw_rows)


def png_cut_in_idat(data, cut):
    """The PNG up to `cut` bytes before the end of its IDAT's data (no CRC, no IEND)."""
    at = data.index(b"IDAT")
    length = struct.unpack(">I", data[at - 4:at])[0]
    return data[:at + 4 + length - cut]


class CutInputs(TempDir):
    """Each decoder with its input whole (read), one byte short of its pixel data and one
    row short (refused as truncated or corrupt, nothing written)."""

    def cases(self):
        w, h = 5, 4
        bmp = hf.bmp(w, h)
        stride = (w * 3 + 3) // 4 * 4
        bmp8 = hf.rle_bmp(w, h, 8, hf.encode_ops(8, [("run", w, 1, 1), ("eol",)] * h + [("eob",)]))
        tga = hf.tga(w, h)
        pnm = hf.pnm("P6", w, h)
        pgm = hf.pnm("P5", w, h)
        png = png_rows(w, h, h)
        jpeg = hf.jpeg("16x16")
        gif = hf.gif(w, h)
        cases = [
            ("BMP", bmp, bmp[:-1], bmp[:-stride], "bad BMP: the file is truncated"),
            ("BMP RLE8", bmp8, bmp8[:-1], bmp8[:-(4 + 2)], "bad BMP: the file is truncated"),
            ("TGA", tga, tga[:-1], tga[:-w * 3], "bad TGA: the file is truncated"),
            ("PNM P6", pnm, pnm[:-1], pnm[:-w * 3], "bad PNM: the file is truncated"),
            ("PNM P5", pgm, pgm[:-1], pgm[:-w], "bad PNM: the file is truncated"),
            ("PNG", png, png_cut_in_idat(png, 1), png_rows(w, h, h - 1), "bad PNG: "),
            # JPEG's last bytes are its end marker: without its second byte the decoder would
            # make one up; its last row of blocks is the scan's end.
            ("JPEG", jpeg, jpeg[:-1], jpeg[:len(jpeg) - 40], "bad JPEG: "),
            # GIF ends in a block terminator and the trailer: the last byte of its data is
            # three from the end.
            ("GIF", gif, gif[:-3], gif[:len(gif) - 6], "bad GIF: "),
        ]
        if not WINDOWS:
            webp = hf.convert(["-size", "16x16", "gradient:red-blue", "-quality", "90"], ".webp")
            cases.append(("WebP", webp, webp[:-1], webp[:len(webp) * 3 // 4], "bad WebP: "))
        return cases

    def test_whole_one_byte_short_one_row_short(self):
        for name, whole, byte_short, row_short, message in self.cases():
            for cut, data in (("whole", whole), ("one byte short", byte_short),
                              ("one row short", row_short)):
                with self.subTest(format=name, cut=cut):
                    case_dir = self.path(f"{name}-{cut}".replace(" ", "-"))
                    os.mkdir(case_dir)
                    src = os.path.join(case_dir, "in.bin")
                    with open(src, "wb") as f:
                        f.write(data)
                    out = os.path.join(case_dir, "out.png")
                    proc = tool("-q", "--scale", "1", src, out, check=False)
                    if cut == "whole":
                        self.assertEqual(proc.returncode, 0, proc.stderr)
                        continue
                    self.assertEqual(proc.returncode, 1, proc.stderr)
                    self.assertIn(f"{src}: {message}".encode(), proc.stderr)
                    self.assertEqual(os.listdir(case_dir), ["in.bin"], "output left behind")


def main():
    global WINDOWS  # pylint: disable=global-statement
    rest = tool_test.parse_tool_arguments()
    WINDOWS = bool(tool_test.WRAPPER)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
