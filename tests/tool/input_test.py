#!/usr/bin/env python3
"""kaldrix-scale on hostile and unusual inputs: crafted pictures and streams (a table, each
with its exit status, its one-line message and no output left behind), pictures through
pipes, FIFOs and /dev/stdin, and what must not be lost silently: 16-bit samples, animations,
alpha into JPEG, EXIF orientation, ICC profiles."""

import os
import re
import struct
import subprocess
import sys
import threading
import unittest
import zlib

import hostile_files as hf
import tool_test
from tool_test import TempDir, tool

WINDOWS = False


def raw(path, kind="rgb"):
    """A picture's samples as ImageMagick decodes them (rgb, rgba or gray)."""
    return subprocess.run(["convert", path, "-depth", "8", f"{kind}:-"], check=True,
                          capture_output=True).stdout


def size_of(path):
    out = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                         capture_output=True, text=True).stdout
    return tuple(map(int, out.split()))


def icc_profile():
    """A small well-formed RGB display profile: a header and one tag, the white point."""
    head = struct.pack(">I4sI4s4s4s12s4s4sI4s4sQI12s4s16s28s", 164, b"kdrx", 0x02100000,
                       b"mntr", b"RGB ", b"XYZ ", b"\0" * 12, b"acsp", b"APPL", 0, b"none",
                       b"none", 0, 0, struct.pack(">iii", 0xF6D6, 0x10000, 0xD32D), b"kdrx",
                       b"\0" * 16, b"\0" * 28)
    white = b"XYZ \0\0\0\0" + struct.pack(">iii", 0xF6D6, 0x10000, 0xD32D)
    return head + struct.pack(">I4sII", 1, b"wtpt", 144, len(white)) + white


def png_profile(data):
    """The decompressed iCCP profile of a PNG, or None."""
    body = tool_test.png_chunk(data, b"iCCP")
    return None if body is None else zlib.decompress(body[body.index(b"\0") + 2:])


def webp_profile(data):
    """The ICCP chunk of a WebP container, or None."""
    return tool_test.webp_chunk(data, b"ICCP")


def jpeg_profile(data):
    """The ICC profile of a JPEG's APP2 segments, or None."""
    parts = [body[14:] for marker, body in tool_test.jpeg_segments(data)
             if marker == 0xe2 and body.startswith(b"ICC_PROFILE\0")]
    return b"".join(parts) or None


class HostileInputs(TempDir):
    def cases(self):
        """(name, input bytes, extra options, output name, exit status, message after
        'kaldrix-scale: IN: ' or, starting with '--', after 'kaldrix-scale: ')."""
        jpeg = hf.jpeg()
        # The ceiling that follows is the build's: 2^27 on x86, 2^28 on x86-64.
        limit = "more than 134217728 pixels: raise --max-pixels (up to "
        return [
            ("PNG chunk length wrapping", hf.png_wrapping_chunk(), (), "out.png", 1,
             "bad PNG: "),
            ("PNG size bomb", hf.png_size_bomb(), (), "out.png", 1,
             f"PNG size 32768x8192 is {limit}"),
            ("PNG size bomb within the limit", hf.png_size_bomb(32768, 4096), (), "out.png", 1,
             "bad PNG: "),
            ("PNG escape bytes", hf.png_escape_chunk(), (), "out.png", 1, "bad PNG: "),
            ("PNG truncated", hf.png(8, 8)[:60], (), "out.png", 1, "bad PNG: "),
            ("JPEG size bomb", hf.jpeg_size_bomb(), (), "out.png", 1,
             f"JPEG size 30000x30000 is {limit}"),
            # Within the limit, but far too short for its blocks (WIC would fill in grey).
            ("JPEG declaring 5792x5792", hf.jpeg_size_bomb(5792, 5792), (), "out.png", 1,
             "bad JPEG: "),
            # Cut short and closed with an end marker (WIC would fill in grey).
            ("JPEG cut short with an end marker", jpeg[:len(jpeg) * 2 // 3] + b"\xff\xd9", (),
             "out.png", 1, "bad JPEG: "),
            ("JPEG truncated", jpeg[:len(jpeg) * 2 // 3], (), "out.png", 1,
             "bad JPEG: Premature end of JPEG file"),
            ("GIF screen too wide", hf.gif(1, 1, screen=(65535, 2)), (), "out.png", 1,
             "GIF size 65535x2 is too large (at most 32768 on a side)"),
            ("GIF animated", hf.gif(3, 2, frames=3), (), "out.png", 1,
             "is an animated GIF: add --first-frame"),
            ("TGA corrupt", hf.tga_corrupt(), (), "out.png", 1, "bad TGA: the file is truncated"),
            ("BMP truncated", hf.bmp(3000, 2000, data=b"\0" * 20), (), "out.png", 1,
             "bad BMP: the file is truncated"),
            ("BMP compressed", hf.bmp(4, 4)[:30] + b"\1" + hf.bmp(4, 4)[31:], (), "out.png", 1,
             "compressed BMP (method 1) is not supported"),
            ("PNM truncated", hf.pnm("P6", 300, 200, data=b"\0" * 10), (), "out.png", 1,
             "bad PNM: the file is truncated"),
            ("alpha into JPEG", hf.gif(3, 2, transparent=0), (), "out.jpg", 1,
             "has alpha, which JPEG cannot hold: add --background RRGGBB"),
            ("PSD", b"8BPS" + b"\0" * 40, (), "out.png", 1,
             "PSD pictures are not supported: convert to PNG first"),
            ("Y4M size bomb", b"YUV4MPEG2 W32768 H8192 C444alpha\nFRAME\n", (), "out.y4m", 1,
             "frame size 32768x8192 is "),  # too large for the header on x86, past the limit on x86-64
            ("bad background colour", hf.png(2, 2), ("--background", "white"), "out.jpg", 2,
             "--background: "),
        ]

    def test_each_hostile_input_fails_cleanly(self):
        for name, data, extra, out_name, status, message in self.cases():
            with self.subTest(case=name):
                case_dir = self.path(name.replace(" ", "-").replace(",", ""))
                os.mkdir(case_dir)
                src = os.path.join(case_dir, "in.bin")
                with open(src, "wb") as f:
                    f.write(data)
                out = os.path.join(case_dir, out_name)
                size = () if "--size" in extra else ("--scale", "1")
                proc = tool(*size, *extra, src, out, check=False)
                err = proc.stderr.decode("ascii", "replace")
                self.assertEqual(proc.returncode, status, err)
                lines = err.splitlines()
                self.assertGreaterEqual(len(lines), 1, err)
                if status == 1:
                    self.assertEqual(len(lines), 1, err)
                self.assertTrue(all(0x20 <= ord(c) < 0x7f for c in lines[0]), repr(lines[0]))
                want = ("kaldrix-scale: " + message if message.startswith("--")
                        else f"kaldrix-scale: {src}: {message}")
                self.assertTrue(lines[0].startswith(want), f"{lines[0]!r} !~ {want!r}")
                self.assertEqual(os.listdir(case_dir), ["in.bin"], "output left behind")


class DecodersAgree(TempDir):
    """Each lossless layout the tool reads, written by ffmpeg (or ImageMagick) and decoded
    by the tool and by ffmpeg: the same samples."""

    # (name, file suffix, ffmpeg output options, or None for a convert command; the raw
    # layout compared)
    CASES = [
        ("BMP 24-bit", ".bmp", ("-pix_fmt", "bgr24"), "rgb24"),
        ("BMP 32-bit with alpha", ".bmp", ("-pix_fmt", "bgra"), "rgba"),
        ("BMP 16-bit 565 bit fields", ".bmp", ("-pix_fmt", "rgb565le"), "rgb24"),
        ("BMP 16-bit 555", ".bmp", ("-pix_fmt", "rgb555le"), "rgb24"),
        ("BMP 8-bit palette", ".bmp", ("-pix_fmt", "pal8"), "rgb24"),
        ("BMP 8-bit grey", ".bmp", ("-pix_fmt", "gray"), "rgb24"),
        ("BMP 1-bit", ".bmp", ("-pix_fmt", "monob"), "rgb24"),
        ("TGA 24-bit run-length", ".tga", ("-pix_fmt", "bgr24"), "rgb24"),
        ("TGA 24-bit raw", ".tga", ("-pix_fmt", "bgr24", "-rle", "0"), "rgb24"),
        ("TGA 32-bit with alpha", ".tga", ("-pix_fmt", "bgra"), "rgba"),
        ("TGA 16-bit 555", ".tga", ("-pix_fmt", "rgb555le"), "rgb24"),
        ("TGA grey run-length", ".tga", ("-pix_fmt", "gray"), "gray"),
        ("TGA colour-mapped", ".tga", ("-pix_fmt", "pal8", "-rle", "0"), "rgb24"),
        ("PGM", ".pgm", ("-pix_fmt", "gray"), "gray"),
        ("PPM", ".ppm", ("-pix_fmt", "rgb24"), "rgb24"),
        ("PNG palette", ".png", ("-pix_fmt", "pal8"), "rgba"),
        ("PNG grey+alpha", ".png", ("-pix_fmt", "ya8"), "ya8"),
        ("PNG interlaced", ".png", None, "rgb24"),
        ("GIF", ".gif", (), "rgb24"),
        ("WebP lossless with alpha", ".webp", ("-c:v", "libwebp", "-lossless", "1",
                                               "-pix_fmt", "bgra"), "rgba"),
    ]

    def decoded(self, path, pix_fmt):
        return subprocess.run([tool_test.ARGS.ffmpeg if hasattr(tool_test.ARGS, "ffmpeg")
                               else "ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo",
                               "-pix_fmt", pix_fmt, "-"], check=True,
                              capture_output=True).stdout

    def test_decoders_agree_with_ffmpeg(self):
        card = self.path("card.png")
        tool("-q", "--test-card", "37x23", "--scale", "1", card)
        alpha = self.path("alpha.png")
        subprocess.run(["convert", card, "-alpha", "set", "-channel", "A", "-fx", "i/w",
                        "+channel", alpha], check=True)
        for name, suffix, options, pix_fmt in self.CASES:
            with self.subTest(case=name):
                if WINDOWS and suffix == ".webp":
                    continue
                src = self.path(name.replace(" ", "-").replace("+", "") + suffix)
                base = alpha if pix_fmt in ("rgba", "ya8") else card
                if options is None:
                    subprocess.run(["convert", base, "-interlace", "PNG", src], check=True)
                else:
                    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", base, *options, src],
                                   check=True)
                out = self.path("out.png")
                tool("-q", "-x", "1", src, out)
                self.assertEqual(self.decoded(out, pix_fmt), self.decoded(src, pix_fmt))


class SeedCorpus(TempDir):
    def test_seed_corpus_replayed(self):
        """Every fuzz seed ends in success or in one printable line, never in a signal."""
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
        for folder, out_name in (("picture", "out.png"), ("y4m", "out.y4m")):
            for name in sorted(os.listdir(os.path.join(root, folder))):
                with self.subTest(seed=f"{folder}/{name}"):
                    out = self.path(out_name)
                    proc = tool("-q", "-x", "1", os.path.join(root, folder, name), out,
                                check=False)
                    err = proc.stderr.decode("ascii", "replace")
                    self.assertIn(proc.returncode, (0, 1), err)
                    if proc.returncode == 1:
                        self.assertEqual(len(err.splitlines()), 1, err)
                        self.assertTrue(err.rstrip("\r\n").isprintable(), repr(err))
                        self.assertFalse(os.path.exists(out))
                    elif os.path.exists(out):
                        os.remove(out)


    def test_sequential_jpeg_missing_a_components_scan_refused(self):
        """A JPEG of several sequential scans that ends before one component's scan: the
        Linux decoder would leave that component flat without a warning; both builds refuse
        it."""
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
        proc = tool("-q", "-x", "1", os.path.join(root, "picture", "jpeg-component-without-scan"),
                    self.path("out.png"), check=False)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("bad JPEG: ", proc.stderr.decode("ascii", "replace"))


class UnusualSources(TempDir):
    """A picture read from a pipe, a FIFO, /dev/stdin or <(...) gives the same bytes as
    from its file (the Windows build: a pipe only)."""

    def setUp(self):
        super().setUp()
        self.command = [*tool_test.WRAPPER, tool_test.ARGS.tool]

    def test_pictures_through_pipes_and_fifos(self):
        src = self.path("in.png")
        tool("-q", "--test-card", "40x30", "--scale", "1", src)
        want_path = self.path("want.png")
        tool("-q", "-x", "0.5", src, want_path)
        with open(want_path, "rb") as f:
            want = f.read()
        fifo = self.path("fifo")
        os.mkfifo(fifo)

        def feed_fifo():
            with open(fifo, "wb") as w, open(src, "rb") as r:
                w.write(r.read())

        command = " ".join(f"'{part}'" for part in self.command)
        runs = {
            "pipe as -": lambda out: subprocess.run(
                f"cat '{src}' | {command} -q -x 0.5 - '{out}'", shell=True),
            "/dev/stdin": lambda out: subprocess.run(
                [*self.command, "-q", "-x", "0.5", "/dev/stdin", out], stdin=open(src, "rb")),
            "process substitution": lambda out: subprocess.run(
                ["bash", "-c", f"{command} -q -x 0.5 <(cat '{src}') '{out}'"]),
            "FIFO": lambda out: subprocess.run(
                [*self.command, "-q", "-x", "0.5", fifo, out], timeout=60),
        }
        for name, run in runs.items():
            if WINDOWS and name != "pipe as -":
                continue
            with self.subTest(source=name):
                out = self.path(name.replace(" ", "-").replace("/", "") + ".png")
                feeder = threading.Thread(target=feed_fifo) if name == "FIFO" else None
                if feeder:
                    feeder.start()
                self.assertEqual(run(out).returncode, 0)
                if feeder:
                    feeder.join()
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), want)

    def test_y4m_through_a_fifo(self):
        if WINDOWS:
            self.skipTest("Wine opens a FIFO as a file")
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        stream = hf.y4m(16, 8, 3)
        feeder = threading.Thread(target=lambda: open(fifo, "wb").write(stream))
        feeder.start()
        out = self.path("out.y4m")
        proc = tool("-q", "--size", "8x4", fifo, out)
        feeder.join()
        self.assertEqual(proc.returncode, 0)
        with open(out, "rb") as f:
            self.assertEqual(f.read().count(b"FRAME"), 3)


class NoSilentLoss(TempDir):
    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_16_bit_samples_kept_or_rounded_with_a_warning(self):
        samples = [0, 128, 257, 32767, 32768, 65279, 65280, 65535, 1000]
        rounded = bytes((v * 255 + 32767) // 65535 for v in samples)
        packed = struct.pack(">9H", *samples)
        # The Windows build reads and writes PNG as 8-bit samples, whatever the output.
        kept = not WINDOWS
        for name, data, kind, kind_name in (
                ("in.png", hf.png(3, 1, depth=16, colour=2, rows=b"\0" + packed), "rgb", "PNG"),
                ("in.pgm", hf.pnm("P5", 3, 3, maxval=65535, data=packed), "gray", "PNM")):
            src = self.write(name, data)
            warning = (rf"^kaldrix-scale: .*: warning: has 16-bit samples \({kind_name}\), "
                       r"rounded to 8 bits{}\r?\n$")
            # (options, output, 16-bit output, the warning's reason or None for no warning);
            # -q hides no warning.
            for options, out_name, deep, why in (
                    ((), "out.png", kept, None if kept else
                     ": the Windows build writes 8-bit PNG only"),
                    (("--to-8bit",), "out.png", False, None),
                    ((), "out.bmp", False, ""),
                    (("--filter", "exact"), "out.png", False,
                     ": --filter exact works on 8-bit samples only" if kept else
                     ": the Windows build writes 8-bit PNG only"),
            ):
                with self.subTest(source=name, options=options, output=out_name):
                    out = self.path(name + out_name)
                    proc = tool("-q", *options, "-x", "1", src, out)
                    err = proc.stderr.decode()
                    if why is None:
                        self.assertEqual(err, "")
                    else:
                        self.assertRegex(err, warning.format(re.escape(why)))
                    if deep:
                        got = subprocess.run(["convert", out, "-depth", "16", "-endian", "MSB",
                                              f"{kind}:-"],
                                             check=True, capture_output=True).stdout
                        self.assertEqual(struct.unpack(f">{len(got) // 2}H", got),
                                         tuple(samples))
                        continue
                    got = raw(out, kind)
                    # WIC's conversion may truncate where libpng rounds.
                    self.assertLessEqual(max(abs(a - b) for a, b in zip(got, rounded)),
                                         1 if WINDOWS else 0,
                                         (list(got), list(rounded)))
                    self.assertEqual(len(got), len(rounded))

    def test_animated_gif_first_frame_when_asked(self):
        out = self.path("out.png")
        tool("-q", "--first-frame", "-x", "1", self.write("in.gif", hf.gif(3, 2, frames=3)), out)
        self.assertEqual(raw(out), b"\0" * 18)  # frame 1 is colour 0, black; frame 2 white

    def test_alpha_flattened_onto_the_background_asked_for(self):
        # A 3x2 frame of the transparent colour on a 5x4 screen: transparent everywhere.
        src = self.write("in.gif", hf.gif(3, 2, transparent=0, screen=(5, 4)))
        out = self.path("out.jpg")
        tool("-q", "--background", "#ff0000", "-x", "1", src, out)
        pixels = raw(out)
        self.assertEqual(len(pixels), 5 * 4 * 3)
        for i in range(0, len(pixels), 3):
            self.assertTrue(pixels[i] > 240 and pixels[i + 1] < 16 and pixels[i + 2] < 16)

    def test_exif_orientation_applied_as_auto_orient(self):
        for orientation, name in enumerate(("TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                            "LeftTop", "RightTop", "RightBottom",
                                            "LeftBottom"), 1):
            with self.subTest(orientation=orientation):
                src = self.path(f"{name}.jpg")
                subprocess.run(["convert", "rose:", "-orient", name, src], check=True)
                want = self.path(f"{name}-want.png")
                subprocess.run(["convert", src, "-auto-orient", want], check=True)
                out = self.path(f"{name}.png")
                tool("-q", "-x", "1", src, out)
                self.assertEqual(size_of(out), size_of(want))
                got, expected = raw(out), raw(want)
                self.assertLessEqual(max(abs(a - b) for a, b in zip(got, expected)), 2)

    def test_exif_orientation_moves_16_bit_pixels_whole(self):
        # Samples that are multiples of 257 round to 8 bits exactly: the 16-bit picture
        # turned upright matches the 8-bit one (--to-8bit), which the test above holds to
        # ImageMagick.
        if WINDOWS:
            self.skipTest("the Windows build reads 16-bit samples as 8")
        values = [v * 257 for v in range(1, 19)]
        rows = b"".join(b"\0" + struct.pack(">9H", *values[y * 9:y * 9 + 9]) for y in range(2))
        for orientation in range(1, 9):
            with self.subTest(orientation=orientation):
                exif = hf.png_chunk(b"eXIf", hf.exif_orientation(orientation))
                src = self.write(f"o{orientation}.png",
                                 hf.png(3, 2, depth=16, colour=2, rows=rows, extra=exif))
                deep = self.path(f"o{orientation}-16.png")
                narrow = self.path(f"o{orientation}-8.png")
                tool("-q", "-x", "1", src, deep)
                tool("-q", "--to-8bit", "-x", "1", src, narrow)
                self.assertEqual(size_of(deep), size_of(narrow))
                got = subprocess.run(["convert", deep, "-depth", "16", "-endian", "MSB", "rgb:-"],
                                     check=True, capture_output=True).stdout
                wide = struct.unpack(f">{len(got) // 2}H", got)
                self.assertEqual(bytes(v // 257 for v in wide), raw(narrow))

    def test_icc_profile_kept(self):
        profile = icc_profile()
        png = self.write("in.png", hf.png(4, 3, extra=hf.png_chunk(
            b"iCCP", b"ICC Profile\0\0" + zlib.compress(profile))))
        jpeg = self.write("in.jpg", hf.jpeg_with_segment(
            hf.jpeg(), 0xe2, b"ICC_PROFILE\0\x01\x01" + profile))
        # A 16-bit PNG keeps its profile through libpng's writer as through stb's.
        deep_rows = b"".join(b"\0" + struct.pack(">12H", *range(y, y + 12)) for y in range(3))
        deep = self.write("deep.png", hf.png(4, 3, depth=16, rows=deep_rows, extra=hf.png_chunk(
            b"iCCP", b"ICC Profile\0\0" + zlib.compress(profile))))
        sources = [png, jpeg, deep]
        if not WINDOWS:  # no WebP decoder there
            webp = self.write("profile.icc", profile)[:-len(".icc")] + ".webp"
            subprocess.run(["convert", "rose:", "-profile", self.path("profile.icc"), webp],
                           check=True)
            sources.append(webp)
        for src in sources:
            outputs = [("out.png", png_profile), ("out.jpg", jpeg_profile)]
            if not WINDOWS:
                outputs.append(("out.webp", webp_profile))
            for out_name, read in outputs:
                with self.subTest(source=os.path.basename(src), output=out_name):
                    out = self.path(out_name)
                    tool("-q", "-x", "2", src, out)
                    with open(out, "rb") as f:
                        self.assertEqual(read(f.read()), profile)


def main():
    global WINDOWS  # pylint: disable=global-statement
    rest = tool_test.parse_tool_arguments()
    WINDOWS = bool(tool_test.WRAPPER)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
