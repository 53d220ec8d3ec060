#!/usr/bin/env python3
"""kaldrix-scale end to end: ffmpeg writes the inputs and reads the outputs back,
tool_check compares every plane with the reference model, and a table of bad inputs
checks the message, the exit status and that nothing is left behind."""

import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import hostile_files as hf

ARGS = None
WRAPPER = []  # e.g. wine, for the Windows build


def windows_build():
    """Whether the tool under test is the Windows build (run under Wine)."""
    return ARGS.tool.lower().endswith(".exe")


def tool(*args, stdin=None, check=True):
    """Runs kaldrix-scale; returns the completed process (stdout as bytes)."""
    proc = subprocess.run([*WRAPPER, ARGS.tool, *map(str, args)], stdin=stdin,
                          capture_output=True)
    if check and proc.returncode != 0:
        raise AssertionError(f"kaldrix-scale {' '.join(map(str, args))} failed: "
                             f"{proc.stderr.decode()}")
    return proc


def png_chunk(data, kind):
    """The data of a PNG's first chunk of type `kind` (bytes), or None."""
    at = 8
    while at < len(data):
        length, found = struct.unpack(">I4s", data[at:at + 8])
        if found == kind:
            return data[at + 8:at + 8 + length]
        at += 12 + length
    return None


def webp_chunk(data, kind):
    """The data of a WebP container's first chunk of type `kind` (bytes), or None."""
    at = 12
    while at + 8 <= len(data):
        found, length = struct.unpack("<4sI", data[at:at + 8])
        if found == kind:
            return data[at + 8:at + 8 + length]
        at += 8 + length + (length & 1)
    return None


def jpeg_segments(data):
    """A JPEG's marker segments before its first scan, as (marker byte, segment data)."""
    at = 2
    while at + 4 <= len(data) and data[at] == 0xff and data[at + 1] != 0xda:
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        yield data[at + 1], data[at + 4:at + 2 + length]
        at += 2 + length


def ffmpeg(*args, stdout=None):
    subprocess.run([ARGS.ffmpeg, "-v", "error", "-y", *map(str, args)], check=True, stdout=stdout)


def probe(path):
    """(frames, width, height, pix_fmt) as ffprobe reads them."""
    out = subprocess.run(
        [ARGS.ffprobe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-of",
         "default=nw=1", "-show_entries", "stream=width,height,pix_fmt,nb_read_frames", path],
        check=True, capture_output=True, text=True).stdout
    fields = dict(line.split("=", 1) for line in out.split())
    return (int(fields["nb_read_frames"]), int(fields["width"]), int(fields["height"]),
            fields["pix_fmt"])


def check_planes(mode, source, result):
    proc = subprocess.run([*WRAPPER, ARGS.check, mode, source, result], capture_output=True,
                          text=True)
    if proc.returncode != 0:
        raise AssertionError(f"{result} differs from the reference model: {proc.stderr}")


def header(path):
    with open(path, "rb") as f:
        return f.readline().decode().split()


class TempDir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kaldrix-tool-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def make_testsrc(self, name, size, frames, pix_fmt, extra=()):
        """ffmpeg's testsrc2 as Y4M; odd sizes come from a crop of the next even one."""
        path = self.path(name)
        w, h = map(int, size.split("x"))
        ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={w + w % 2}x{h + h % 2}:rate=30000/1001",
               "-frames:v", frames, "-vf", f"crop={w}:{h}:0:0:exact=1", "-pix_fmt", pix_fmt,
               *extra, "-f", "yuv4mpegpipe", path)
        return path


def retag(path, old, new):
    """Rewrites one header field, e.g. C420jpeg -> C420, for tags ffmpeg does not write."""
    with open(path, "rb") as f:
        data = f.read()
    eol = data.index(b"\n")
    fields = [new.encode() if fld == old.encode() else fld for fld in data[:eol].split(b" ")]
    with open(path, "wb") as f:
        f.write(b" ".join(fields) + data[eol:])


class Y4mRoundTrip(TempDir):
    # (tag in the header, ffmpeg pixel format, ffmpeg options, tag to write instead)
    COLOUR_SPACES = [
        ("420jpeg", "yuv420p", (), None),
        ("420paldv", "yuv420p", ("-chroma_sample_location", "topleft"), None),
        ("420mpeg2", "yuv420p", ("-chroma_sample_location", "left"), None),
        ("420", "yuv420p", (), "C420"),
        ("422", "yuv422p", (), None),
        ("444", "yuv444p", (), None),
        ("411", "yuv411p", (), None),
        ("mono", "gray", (), None),
        ("444alpha", "yuva444p", ("-strict", "-1"), None),
    ]

    def test_colour_spaces_from_files_and_through_pipes(self):
        # Odd sizes on both sides, one reduced and one enlarged, so that every plane's
        # rounding and both directions are exercised.
        for tag, pix_fmt, extra, rewrite in self.COLOUR_SPACES:
            with self.subTest(colour_space=tag):
                src = self.make_testsrc(f"{tag}.y4m", "175x97", 4, pix_fmt, extra)
                if rewrite:
                    retag(src, "C420jpeg", rewrite)
                self.assertIn("C" + tag, header(src))
                out = self.path(f"{tag}-out.y4m")
                tool("--size", "101x211", "--quiet", src, out)
                self.assertEqual(probe(out), (4, 101, 211, pix_fmt))
                self.assertIn("C" + tag, header(out))
                check_planes("y4m", src, out)  # the area filter, the default for streams
                exact = self.path(f"{tag}-exact.y4m")
                tool("--filter", "exact", "--size", "101x211", "--quiet", src, exact)
                check_planes("y4m-exact", src, exact)

                # The same frames through pipes: from ffmpeg (or cat, for the tag ffmpeg
                # does not write) into the tool, and out of it.
                writer = subprocess.Popen(
                    ["cat", src] if rewrite else
                    [ARGS.ffmpeg, "-v", "error", "-i", src, "-pix_fmt", pix_fmt, *extra, "-f",
                     "yuv4mpegpipe", "-"], stdout=subprocess.PIPE)
                piped = tool("-q", "--size", "101x211", "-", "-", stdin=writer.stdout, check=False)
                writer.stdout.close()
                self.assertEqual(writer.wait(), 0)
                self.assertEqual(piped.returncode, 0, piped.stderr)
                with open(out, "rb") as f:
                    self.assertEqual(piped.stdout, f.read())

    # Colour spaces of 9 to 16 bits as ffmpeg writes them (with -strict -1): the tag, its
    # pixel format.
    DEEP_COLOUR_SPACES = [
        ("420p10", "yuv420p10le"), ("422p10", "yuv422p10le"), ("444p10", "yuv444p10le"),
        ("420p12", "yuv420p12le"), ("444p12", "yuv444p12le"), ("420p16", "yuv420p16le"),
        ("mono16", "gray16le"), ("420p9", "yuv420p9le"), ("422p14", "yuv422p14le"),
        ("mono10", "gray10le"),
    ]

    def test_deep_colour_spaces_from_files_and_through_pipes(self):
        # Each filter that has a 16-bit form, held to its definition within 1 (tool_check);
        # ffmpeg reads every output back. Widths are even: ffmpeg 5.1 writes and reads a
        # subsampled chroma row of 2-byte samples as ceil(2 x width / 2) bytes, half a sample
        # short where the width is odd.
        for tag, pix_fmt in self.DEEP_COLOUR_SPACES:
            src = self.make_testsrc(f"{tag}.y4m", "176x97", 3, pix_fmt, ("-strict", "-1"))
            self.assertIn("C" + tag, header(src))
            for filter_name, size in (("area", "102x211"), ("lanczos", "62x41"),
                                      ("cubic", "200x97")):
                with self.subTest(colour_space=tag, filter=filter_name):
                    out = self.path(f"{tag}-{filter_name}.y4m")
                    tool("-q", "--filter", filter_name, "--size", size, src, out)
                    w, h = map(int, size.split("x"))
                    self.assertEqual(probe(out), (3, w, h, pix_fmt))
                    self.assertIn("C" + tag, header(out))
                    check_planes("y4m-" + filter_name, src, out)
            with self.subTest(colour_space=tag, through="pipes"):
                writer = subprocess.Popen(
                    [ARGS.ffmpeg, "-v", "error", "-i", src, "-pix_fmt", pix_fmt, "-strict", "-1",
                     "-f", "yuv4mpegpipe", "-"], stdout=subprocess.PIPE)
                piped = tool("-q", "--filter", "area", "--size", "102x211", "-", "-",
                             stdin=writer.stdout, check=False)
                writer.stdout.close()
                self.assertEqual(writer.wait(), 0)
                self.assertEqual(piped.returncode, 0, piped.stderr)
                with open(self.path(f"{tag}-area.y4m"), "rb") as f:
                    self.assertEqual(piped.stdout, f.read())

    def test_deep_fields_and_samples_past_their_depth(self):
        src = self.make_testsrc("in.y4m", "64x48", 2, "yuv420p10le", ("-strict", "-1"))
        retag(src, "Ip", "It")
        out = self.path("fields.y4m")
        tool("-q", "--filter", "lanczos", "--size", "40x90", src, out)
        check_planes("fields-lanczos", src, out)
        # Samples are taken as given, and every output lies within the depth: a flat 10-bit
        # frame stays flat, one whose samples pass 1023 comes out at 1023.
        w, h = 16, 8
        count = w * h + 2 * (w // 2) * (h // 2)
        for value, want in ((1023, 1023), (0, 0), (512, 512), (4000, 1023), (65535, 1023)):
            with self.subTest(value=value):
                flat = self.path(f"flat-{value}.y4m")
                with open(flat, "wb") as f:
                    f.write(f"YUV4MPEG2 W{w} H{h} F25:1 C420p10\n".encode() + b"FRAME\n" +
                            struct.pack(f"<{count}H", *[value] * count))
                for filter_name in ("area", "cubic", "lanczos"):
                    out = self.path(f"flat-{value}-{filter_name}.y4m")
                    tool("-q", "--filter", filter_name, "--size", "10x22", flat, out)
                    with open(out, "rb") as f:
                        data = f.read()
                    body = data[data.index(b"FRAME\n") + 6:]
                    samples = struct.unpack(f"<{len(body) // 2}H", body)
                    self.assertEqual(len(samples), 10 * 22 + 2 * 5 * 11)
                    self.assertEqual(set(samples), {want}, filter_name)

    def test_header_fields_and_frame_parameters_are_carried_over(self):
        src = self.make_testsrc("in.y4m", "64x48", 3, "yuv420p")
        with open(src, "rb") as f:
            data = f.read()
        eol = data.index(b"\n")
        head = data[:eol].replace(b" Ip ", b" It ").replace(b" A1:1 ", b" A4:3 ")
        head += b" XCOMMENT=kept"
        body = data[eol:].replace(b"FRAME\n", b"FRAME Ib XFRAME=1\n", 1)
        with open(src, "wb") as f:
            f.write(head + body)
        out = self.path("out.y4m")
        tool("-q", "--scale", "2", src, out)
        self.assertEqual(header(out), ["YUV4MPEG2", "W128", "H96", "F30000:1001", "It", "A4:3",
                                       "C420jpeg", "XYSCSS=420JPEG", "XCOMMENT=kept"])
        with open(out, "rb") as f:
            data = f.read()
        self.assertEqual(data.count(b"FRAME Ib XFRAME=1\n"), 1)
        self.assertEqual(data.count(b"FRAME\n"), 2)
        self.assertEqual(probe(out), (3, 128, 96, "yuv420p"))
        check_planes("fields", src, out)  # interlaced: each field scaled on its own


class Pictures(TempDir):
    # (name, ffmpeg pixel format of the PNG, filter making it). Alpha that is not all opaque
    # is scaled premultiplied by every filter but exact, and tool_check holds it to that;
    # an opaque RGBA picture is held to the straight reference byte for byte.
    KINDS = [
        ("rgb24", "rgb24", "format=rgb24"),
        ("gray", "gray", "format=gray"),
        ("rgba", "rgba", "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*255/W'"),
        ("ya8", "ya8", "format=rgba,geq=r='r(X,Y)':g='r(X,Y)':b='r(X,Y)':a='Y*255/H',format=ya8"),
        ("rgba-opaque", "rgba", "format=rgba"),
    ]

    def test_png_in_and_out(self):
        for name, pix_fmt, vf in self.KINDS:
            with self.subTest(kind=name):
                src = self.path(f"{name}.png")
                ffmpeg("-f", "lavfi", "-i", "testsrc2=size=123x77", "-frames:v", 1, "-vf", vf,
                       src)
                self.assertEqual(probe(src)[3], pix_fmt)
                for size in ("50x31", "250x160"):
                    # Lanczos by default (tool_check's "picture"), each other filter when
                    # asked.
                    for filter_args, mode in (((), "picture"),
                                              (("--filter", "exact"), "picture-exact"),
                                              (("--filter", "area"), "picture-area"),
                                              (("--filter", "cubic"), "picture-cubic")):
                        out = self.path(f"{name}-{size}-{mode}.png")
                        tool("-q", *filter_args, "--size", size, src, out)
                        w, h = map(int, size.split("x"))
                        self.assertEqual(probe(out), (1, w, h, pix_fmt))
                        check_planes(mode, src, out)

    def test_other_formats_in_and_out(self):
        jpeg = self.path("in.jpg")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=96x64", "-frames:v", 1, jpeg)
        for name in ("out.bmp", "out.tga", "out.PNG"):
            out = self.path(name)
            tool("-q", "--scale", "0.75", jpeg, out)
            check_planes("picture", jpeg, out)

    # 16-bit PNG colour types: (PNG colour type, channels, ffmpeg's name for the result).
    DEEP_KINDS = [(0, 1, "gray16be"), (2, 3, "rgb48be"), (4, 2, "ya16be"), (6, 4, "rgba64be")]

    def deep_png(self, name, colour, channels, width=123, height=77):
        """A 16-bit PNG of ramps and noise in every channel, alpha from 0 to 65535."""
        rows = []
        seed = 12345
        for y in range(height):
            row = []
            for x in range(width):
                for c in range(channels):
                    seed = (seed * 1103515245 + 12345) & 0x7fffffff
                    if c == channels - 1 and channels in (2, 4):
                        row.append(min(65535, x * 65535 // (width - 1) + (y % 3) * 7))
                    else:
                        row.append((x * 400 + y * 300 * (c + 1) + (seed >> 16) % 4000) & 0xffff)
            rows.append(b"\0" + struct.pack(f">{len(row)}H", *row))
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(hf.png(width, height, depth=16, colour=colour, rows=b"".join(rows)))
        return path

    def test_16_bit_png_stays_16_bit(self):
        if windows_build():
            self.skipTest("the Windows build reads and writes 8-bit samples only")
        for colour, channels, pix_fmt in self.DEEP_KINDS:
            src = self.deep_png(f"deep-{colour}.png", colour, channels)
            for size in ("50x31", "250x160"):
                for filter_args, mode in (((), "picture"), (("--filter", "area"), "picture-area"),
                                          (("--filter", "cubic"), "picture-cubic")):
                    with self.subTest(kind=pix_fmt, size=size, filter=mode):
                        out = self.path(f"deep-{colour}-{size}-{mode}.png")
                        proc = tool("-q", *filter_args, "--size", size, src, out)
                        self.assertEqual(proc.stderr, b"")
                        w, h = map(int, size.split("x"))
                        self.assertEqual(probe(out), (1, w, h, pix_fmt))
                        check_planes(mode, src, out)

    def test_16_bit_crop_is_the_cropped_picture_scaled(self):
        # A crop is a view: scaled, it gives the bytes of the crop kept at its size (a copy)
        # and then scaled.
        if windows_build():
            self.skipTest("the Windows build reads and writes 8-bit samples only")
        for colour, channels, pix_fmt in self.DEEP_KINDS:
            with self.subTest(kind=pix_fmt):
                src = self.deep_png(f"deep-{colour}.png", colour, channels)
                view, kept, scaled = (self.path(f"{name}-{colour}.png")
                                      for name in ("view", "kept", "scaled"))
                tool("-q", "--crop", "40x30+7+5", "--size", "20x17", src, view)
                tool("-q", "--crop", "40x30+7+5", src, kept)
                tool("-q", "--size", "20x17", kept, scaled)
                self.assertEqual(probe(view)[3], pix_fmt)
                with open(view, "rb") as a, open(scaled, "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def test_16_bit_png_rounded_where_asked_or_needed(self):
        # (options, output, what follows "rounded to 8 bits" in the warning, or None for no
        # warning); each output 8-bit, held to the 8-bit reference of the rounded source.
        cases = []
        if windows_build():
            cases.append(((), "out.png", ": the Windows build writes 8-bit PNG only"))
        cases += [
            (("--to-8bit",), "out.png", None),
            ((), "out.bmp", ""),
            ((), "out.tga", ""),
            (("--filter", "exact"), "out.png",
             ": the Windows build writes 8-bit PNG only" if windows_build() else
             ": --filter exact works on 8-bit samples only"),
            (("--to-8bit", "--filter", "exact"), "out.png", None),
        ]
        src = self.deep_png("deep.png", 2, 3)
        for options, out_name, note in cases:
            with self.subTest(options=options, output=out_name):
                out = self.path(out_name)
                proc = tool("-q", *options, "--size", "50x31", src, out)
                warning = "" if note is None else (
                    f"kaldrix-scale: {src}: warning: has 16-bit samples (PNG), rounded to 8 "
                    f"bits{note}\n")
                self.assertEqual(proc.stderr.decode().replace("\r\n", "\n"), warning)
                mode = "picture-exact" if "exact" in options else "picture"
                check_planes(mode, src, out)
                if out_name.endswith(".png"):
                    self.assertEqual(probe(out)[3], "rgb24")

    def stripes(self, name, depth):
        """Opaque green and transparent red columns, alternating, 32x4."""
        top = 255 if depth == 8 else 65535
        green, red = (0, top, 0, top), (top, 0, 0, 0)
        pixels = [green if x % 2 == 0 else red for x in range(32)]
        form = "B" if depth == 8 else "H"
        row = b"\0" + struct.pack(f">{32 * 4}{form}", *[v for p in pixels for v in p])
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(hf.png(32, 4, depth=depth, colour=6, rows=row * 4))
        return path

    def test_alpha_is_scaled_premultiplied(self):
        # Reduced 4:1, the transparent red shows nowhere: green, half transparent, where a
        # straight scaling gives olive.
        for depth in (8, 16):
            src = self.stripes(f"stripes-{depth}.png", depth)
            if windows_build():
                depth = 8  # the Windows build reads 16-bit samples as 8
            top = 255 if depth == 8 else 65535
            # The kernels' edges leave the outer pixels' alpha some way off half.
            for filter_name, spread in (("area", 1), ("cubic", 0.05), ("lanczos", 0.05)):
                with self.subTest(depth=depth, filter=filter_name):
                    out = self.path(f"stripes-{depth}-{filter_name}.png")
                    tool("-q", "--filter", filter_name, "--size", "8x1", src, out)
                    kind = "rgba" if depth == 8 else "rgba64be"
                    self.assertEqual(probe(out)[3], kind)
                    data = subprocess.run(["convert", out, "-depth", str(depth), "-endian", "MSB",
                                           "rgba:-"], check=True, capture_output=True).stdout
                    form = "B" if depth == 8 else "H"
                    samples = struct.unpack(f">{len(data) // (depth // 8)}{form}", data)
                    for x in range(8):
                        r, g, b, a = samples[4 * x:4 * x + 4]
                        self.assertEqual((r, g, b), (0, top, 0), (x, samples))
                        self.assertLessEqual(abs(a - top / 2), max(1, spread * top), (x, a))
            with self.subTest(depth=depth, filter="exact"):
                # The exact filter has no 16-bit form and scales straight (a 16-bit source
                # rounded to 8 bits first).
                out = self.path(f"stripes-{depth}-exact.png")
                tool("-q", "--filter", "exact", "--size", "8x1", src, out)
                check_planes("picture-exact", src, out)

    def test_test_card(self):
        for card, option in (("97x61", ("--scale", "1.7")), ("320x240", ("--size", "100x75"))):
            with self.subTest(card=card):
                out = self.path(f"card-{card}.png")
                tool("-q", "--test-card", card, *option, out)
                check_planes("card", card, out)


class Sizes(TempDir):
    def test_size_options(self):
        src = self.make_testsrc("in.y4m", "175x97", 1, "yuv420p")
        cases = [
            (("--size", "64x32"), (64, 32)),
            (("--size", "64X32"), (64, 32)),
            (("--width", "100"), (100, 56)),  # 97 * 100 / 175 = 55.4, even for 4:2:0
            (("--height", "50"), (90, 50)),  # 175 * 50 / 97 = 90.2
            (("--width", "30", "--height", "300"), (30, 300)),
            (("--scale", "0.5"), (88, 49)),  # 87.5 and 48.5 round up
            (("--scale", "0.001"), (1, 1)),  # never below one sample
            (("-x", "3"), (525, 291)),
        ]
        for options, (w, h) in cases:
            with self.subTest(options=options):
                out = self.path("out.y4m")
                tool("-q", *options, src, out)
                self.assertEqual(header(out)[1:3], [f"W{w}", f"H{h}"])
                check_planes("y4m", src, out)


def frame_bytes(width, height):
    """Bytes of one 4:2:0 frame."""
    return width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)


def frame_stream(width, height, frames, body=b"\x80"):
    """A hand-made 4:2:0 stream."""
    size = frame_bytes(width, height)
    head = f"YUV4MPEG2 W{width} H{height} F25:1 C420jpeg\n".encode()
    return head + (b"FRAME\n" + (body * size)[:size]) * frames


class BadInputs(TempDir):
    KEPT = b"an existing output, to be left as it was"

    def cases(self):
        good = frame_stream(16, 8, 3)
        frame = frame_bytes(16, 8)
        deep = good.replace(b"C420jpeg", b"C420p10").replace(b"\x80" * frame, b"\0\2" * frame)
        second_marker_broken = good.replace(b"FRAME", b"FRAMX", 2).replace(b"FRAMX", b"FRAME", 1)
        return [
            # (name, input bytes or None for no file, extra args, output name,
            #  message after "kaldrix-scale: "); each exits with status 1
            ("missing input", None, (), "out.y4m", "{in}: cannot open: No such file"),
            ("empty stream", b"", (), "out.y4m", "{in}: is empty"),
            ("not a stream", b"YUV4MPEG2X W1 H1\n", (), "out.y4m",
             "{in}: not a YUV4MPEG2 stream"),
            ("no width", b"YUV4MPEG2 H8 C420\nFRAME\n", (), "out.y4m",
             "{in}: the header has no width (W)"),
            ("bad height", b"YUV4MPEG2 W8 H8x\n", (), "out.y4m", "{in}: bad height '8x'"),
            ("zero size", b"YUV4MPEG2 W0 H8\n", (), "out.y4m", "{in}: frame size 0x8 is empty"),
            ("absurd size", b"YUV4MPEG2 W100000 H100000\n", (), "out.y4m",
             "{in}: frame size 100000x100000 is too large"),
            ("10-bit 4:1:1", b"YUV4MPEG2 W8 H8 C411p10\n", (), "out.y4m",
             "{in}: colour space C411p10 has 10-bit samples in a layout the tool does not scale"),
            ("11-bit samples", b"YUV4MPEG2 W8 H8 C420p11\n", (), "out.y4m",
             "{in}: colour space C420p11 has 11-bit samples in a layout"),
            ("8-bit named by its size", b"YUV4MPEG2 W8 H8 C420p8\n", (), "out.y4m",
             "{in}: colour space C420p8 is not a name the tool reads"),
            # A 10-bit frame cut where an 8-bit one would end, and one cut inside a sample.
            ("deep frame cut at the 8-bit size", deep[:len(deep) - frame], ("--strict",),
             "out.y4m", f"{{in}}: frame 3 is truncated ({frame} of {2 * frame} bytes)"),
            ("deep frame cut in a sample", deep[:-1], ("--strict",), "out.y4m",
             f"{{in}}: frame 3 is truncated ({2 * frame - 1} of {2 * frame} bytes)"),
            ("deep samples through exact", deep, ("--filter", "exact"), "out.y4m",
             "{in}: has 10-bit samples, which --filter exact cannot scale"),
            ("unknown colour space", b"YUV4MPEG2 W8 H8 C420xyz\n", (), "out.y4m",
             "{in}: unsupported colour space C420xyz"),
            ("header cut short", b"YUV4MPEG2 W8 H8", (), "out.y4m",
             "{in}: the header is truncated"),
            ("no frames", b"YUV4MPEG2 W8 H8\n", (), "out.y4m",
             "{in}: has a header but no frames"),
            ("truncated frame", good[:-10], ("--strict",), "out.y4m",
             f"{{in}}: frame 3 is truncated ({frame - 10} of {frame} bytes)"),
            ("bad frame marker", second_marker_broken, ("--strict",), "out.y4m",
             "{in}: frame 2 does not start with FRAME"),
            ("frame line cut short", good + b"FRA", ("--strict",), "out.y4m",
             "{in}: frame 4 is truncated in its FRAME line"),
            ("not a picture", b"plain text", (), "out.png",
             "{in}: not a picture that can be read"),
            ("corrupt PNG", b"\x89PNG\r\n\x1a\n" + b"\0" * 40, (), "out.png",
             "{in}: bad PNG: "),
            ("input is a directory", "dir", (), "out.png", "{in}: cannot "),
            ("output directory missing", good, (), "no/such/dir/out.y4m",
             "{out}: cannot write: No such file or directory"),
            ("output is a directory", good, (), "sub.y4m/",
             "{out}: cannot write: it is a directory"),
            ("stream to picture", good, (), "out.png",
             "{out}: a Y4M stream is written as Y4M"),
            ("picture to stream", "card", (), "out.y4m",
             "{out}: a picture is written as a picture"),
            ("output area too large", good, ("--scale", "2000"), "out.y4m",
             "{in}: size 32000x16000 is too large"),
        ]

    def test_each_bad_input_fails_cleanly(self):
        for name, data, extra, out_name, message in self.cases():
            with self.subTest(case=name):
                case_dir = self.path(name.replace(" ", "-"))
                os.mkdir(case_dir)
                if data == "card":
                    src = os.path.join(case_dir, "card.png")
                    tool("-q", "--test-card", "16x8", "--scale", "1", src)
                elif data == "dir":
                    src = os.path.join(case_dir, "sub")
                    os.mkdir(src)
                else:
                    src = os.path.join(case_dir, "in.y4m" if out_name != "out.png" else "in.png")
                    if data is not None:
                        with open(src, "wb") as f:
                            f.write(data)
                out = os.path.join(case_dir, out_name.rstrip("/"))
                if out_name.endswith("/"):
                    os.mkdir(out)
                elif os.path.isdir(os.path.dirname(out)) and not os.path.isdir(out):
                    with open(out, "wb") as f:
                        f.write(self.KEPT)
                before = sorted(os.listdir(case_dir))
                size = ("--size", "8x4") if "--size" not in extra and "--scale" not in extra else ()
                inputs = () if "--test-card" in extra else (src,)
                proc = tool(*size, *extra, *inputs, out, check=False)
                err = proc.stderr.decode()
                self.assertEqual(proc.returncode, 1, err)
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, err)
                want = "kaldrix-scale: " + message.replace("{in}", src).replace("{out}", out)
                self.assertTrue(lines[0].startswith(want), f"{lines[0]!r} !~ {want!r}")
                self.assertEqual(sorted(os.listdir(case_dir)), before, "output left behind")
                if os.path.isfile(out):
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), self.KEPT)
                self.assertEqual(proc.stdout, b"")

    def test_failure_on_standard_output_names_it(self):
        with open(self.path("in.y4m"), "wb") as f:
            f.write(frame_stream(16, 8, 2)[:-1])
        with open(self.path("in.y4m"), "rb") as f:
            proc = tool("--strict", "--size", "8x4", "-", "-", stdin=f, check=False)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr.decode().replace("\r\n", "\n"),
                         "kaldrix-scale: standard input: frame 2 is truncated (191 of 192 bytes)\n")

    @unittest.skipIf(os.environ.get("KALDRIX_TOOL_NO_MEMORY_LIMIT"),
                     "the sanitizers reserve more address space than the limit")
    def test_out_of_memory_is_reported(self):
        if WRAPPER:
            self.skipTest("a memory limit applies to the program started directly")
        import resource  # pylint: disable=import-outside-toplevel

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))

        out = self.path("big.png")
        proc = subprocess.run([ARGS.tool, "--max-memory", "3G", "--test-card", "8000x8000",
                               "--size", "16000x8000",
                               out], capture_output=True, preexec_fn=limit)
        self.assertEqual(proc.returncode, 1)
        self.assertRegex(proc.stderr.decode(), r"^kaldrix-scale: test card: out of memory")
        self.assertEqual(os.listdir(self.dir), [])


class LibraryRefusal(TempDir):
    """Where the system refuses executable memory the library scales without generated code,
    with the same bytes; any other failure to get it still stops the tool."""

    def inputs(self):
        # 64 to 8 columns: a reduction whose rows run the generated routine at every level.
        stream = self.path("in.y4m")
        with open(stream, "wb") as f:
            f.write(frame_stream(64, 8, 3))
        picture = self.path("in.png")
        tool("-q", "--test-card", "64x8", "--scale", "1", picture)
        return ((stream, "out.y4m", 4, f"{stream}: frame 1: the library could not scale 64x8 "
                 "to 8x4"),
                (picture, "out.png", 1, None))

    def run_tool(self, env, *args):
        # The exact filter, the one that runs generated code, for pictures too.
        return subprocess.run([*WRAPPER, ARGS.tool, "--filter", "exact", *args],
                              capture_output=True, env=dict(os.environ, **env))

    def test_refusal_by_policy_scales_the_same_bytes(self):
        if not ARGS.refuse_exec:
            self.skipTest("no preloadable refusal in this build")
        for src, out_name, threads, _ in self.inputs():
            with self.subTest(input=os.path.basename(src)):
                want, got = self.path("want-" + out_name), self.path(out_name)
                self.run_tool({}, "-q", "--threads", str(threads), "--size", "8x4", src, want)
                proc = self.run_tool({"LD_PRELOAD": ARGS.refuse_exec}, "-q", "--threads",
                                     str(threads), "--size", "8x4", src, got)
                self.assertEqual(proc.returncode, 0, proc.stderr.decode())
                self.assertEqual(proc.stderr, b"")
                with open(want, "rb") as a, open(got, "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def test_no_jit_never_asks_for_executable_memory(self):
        # Executable memory fails as a shortage would, so a run that asked for it would stop:
        # with --no-jit nothing asks.
        for src, out_name, threads, _ in self.inputs():
            with self.subTest(input=os.path.basename(src)):
                want, got = self.path("want-" + out_name), self.path(out_name)
                self.run_tool({}, "-q", "--size", "8x4", src, want)
                env = {"KALDRIX_REFUSE_ERRNO": "ENOMEM"}
                if ARGS.refuse_exec:
                    env["LD_PRELOAD"] = ARGS.refuse_exec
                proc = self.run_tool(env, "-q", "--no-jit", "--threads", str(threads), "--size",
                                     "8x4", src, got)
                self.assertEqual(proc.returncode, 0, proc.stderr.decode())
                with open(want, "rb") as a, open(got, "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def test_an_older_module_without_the_filter_is_named(self):
        if not ARGS.older_module:
            self.skipTest("no preloadable older module in this build")
        env = dict(os.environ, LD_PRELOAD=ARGS.older_module)
        for src, out_name, _, _ in self.inputs():
            for filters in ((), ("--filter", "cubic")):
                if not filters and src.endswith(".y4m"):
                    continue  # streams default to the area filter, which 1.1 has
                with self.subTest(input=os.path.basename(src), filters=filters):
                    out = self.path(out_name)
                    proc = subprocess.run([*WRAPPER, ARGS.tool, *filters, "--size", "8x4", src,
                                           out], capture_output=True, env=env)
                    self.assertEqual(proc.returncode, 1)
                    name = filters[1] if filters else "lanczos"
                    self.assertEqual(proc.stderr.decode(),
                                     f"kaldrix-scale: {src}: the kaldrix library 1.1.0 has no "
                                     f"{name} filter (1.2.0 has it): choose another with "
                                     "--filter\n")
                    self.assertFalse(os.path.exists(out))
        # What 1.1 has still works.
        src = self.inputs()[1][0]
        proc = subprocess.run([*WRAPPER, ARGS.tool, "-q", "--filter", "area", "--size", "8x4",
                               src, self.path("area.png")], capture_output=True, env=env)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())

    def test_other_failure_is_reported_and_nothing_is_written(self):
        if not ARGS.refuse_exec:
            self.skipTest("no preloadable refusal in this build")
        env = {"LD_PRELOAD": ARGS.refuse_exec, "KALDRIX_REFUSE_ERRNO": "ENOMEM"}
        for src, out_name, threads, message in self.inputs():
            if message is None:
                continue  # interleaved rows never run the routine, so never ask for it
            with self.subTest(input=os.path.basename(src)):
                out = self.path(out_name)
                with open(out, "wb") as f:
                    f.write(b"kept")
                before = sorted(os.listdir(self.dir))
                proc = self.run_tool(env, "--threads", str(threads), "--size", "8x4", src, out)
                self.assertEqual(proc.returncode, 1)
                # The library's own reason follows.
                self.assertRegex(proc.stderr.decode(),
                                 "^" + re.escape(f"kaldrix-scale: {message}: ") + r"[a-z].*\n$")
                self.assertEqual(sorted(os.listdir(self.dir)), before)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"kept")


class SlowStream:
    """Feeds a Y4M stream to a child's standard input a frame at a time, slowly."""

    def __init__(self, pipe, frames, delay):
        import threading  # pylint: disable=import-outside-toplevel
        data = frame_stream(64, 48, frames)
        head = data.index(b"\n") + 1
        frame = (len(data) - head) // frames
        chunks = [data[:head]] + [data[head + i * frame:head + (i + 1) * frame]
                                  for i in range(frames)]

        def feed():
            try:
                for chunk in chunks:
                    pipe.write(chunk)
                    pipe.flush()
                    time.sleep(delay)
                pipe.close()
            except (BrokenPipeError, ValueError):
                pass

        self.thread = threading.Thread(target=feed)
        self.thread.start()

    def join(self):
        self.thread.join()


class Progress(TempDir):
    def run_slowly(self, *options, stderr_tty):
        """Runs the tool on a stream that takes about a second; returns (status, stderr)."""
        import pty  # pylint: disable=import-outside-toplevel
        out = self.path("out.y4m")
        if stderr_tty:
            master, slave = pty.openpty()
            stderr = slave
        else:
            stderr = subprocess.PIPE
        proc = subprocess.Popen([*WRAPPER, ARGS.tool, *options, "--size", "32x24", "-", out],
                                stdin=subprocess.PIPE, stderr=stderr)
        feeder = SlowStream(proc.stdin, 10, 0.1)
        if stderr_tty:
            os.close(slave)
            text = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal is gone once the tool has exited
                    break
                if not chunk:
                    break
                text += chunk
            os.close(master)
            status = proc.wait()
        else:
            text = proc.stderr.read()  # communicate() would close stdin under the feeder
            proc.stderr.close()
            status = proc.wait()
        feeder.join()
        return status, text.decode()

    def test_progress_only_on_a_terminal(self):
        status, text = self.run_slowly(stderr_tty=True)
        self.assertEqual(status, 0, text)
        # Frames are written as they come, not held back to fill the threads' queue.
        shown = [int(n) for n in re.findall(r"\r(\d+) frames  [\d.]+ fps  [\d.]+ s", text)]
        self.assertGreaterEqual(len(shown), 2, text)
        self.assertLess(shown[0], 5, text)
        self.assertIn("kaldrix-scale: 10 frames 64x48 -> 32x24", text)

        status, text = self.run_slowly(stderr_tty=False)
        self.assertEqual(status, 0, text)
        self.assertNotIn("\r", text.replace("\r\n", "\n"))
        self.assertRegex(text, r"^kaldrix-scale: 10 frames 64x48 -> 32x24 in [\d.]+ s")

        status, text = self.run_slowly("--quiet", stderr_tty=True)
        self.assertEqual((status, text), (0, ""))

    def test_interrupted_run_leaves_nothing(self):
        if WRAPPER:
            self.skipTest("signals go to the wrapper")
        out = self.path("out.y4m")
        with open(out, "wb") as f:
            f.write(b"kept")
        proc = subprocess.Popen([ARGS.tool, "-q", "--size", "32x24", "-", out],
                                stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        feeder = SlowStream(proc.stdin, 20, 0.05)
        time.sleep(0.4)
        proc.send_signal(signal.SIGINT)
        proc.wait()
        feeder.join()
        self.assertEqual(os.listdir(self.dir), ["out.y4m"])
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"kept")


class Threads(TempDir):
    def test_thread_counts_give_identical_bytes(self):
        for pix_fmt in ("yuv420p", "yuv420p10le"):
            with self.subTest(pix_fmt=pix_fmt):
                src = self.make_testsrc(f"{pix_fmt}.y4m", "320x240", 24, pix_fmt, ("-strict", "-1"))
                outputs = []
                for threads in (1, 8, 3):
                    out = self.path(f"{pix_fmt}-{threads}.y4m")
                    proc = tool("--threads", threads, "--size", "203x150", src, out)
                    self.assertIn(f"24 frames 320x240 -> 203x150", proc.stderr.decode())
                    with open(out, "rb") as f:
                        outputs.append(f.read())
                self.assertEqual(outputs[0], outputs[1])
                self.assertEqual(outputs[0], outputs[2])
                check_planes("y4m", src, self.path(f"{pix_fmt}-8.y4m"))

    def test_one_picture_in_bands(self):
        # 300x225 RGB is 202 KB out: bands of rows on several threads.
        outputs = []
        for threads in (1, 8, 3):
            out = self.path(f"card-{threads}.png")
            tool("-q", "--threads", threads, "--test-card", "480x360", "--size", "300x225", out)
            with open(out, "rb") as f:
                outputs.append(f.read())
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[0], outputs[2])
        check_planes("card", "480x360", self.path("card-8.png"))


class Usage(unittest.TestCase):
    def test_help_and_version(self):
        proc = tool("--help")
        text = proc.stdout.decode()
        for option in ("--size", "--width", "--height", "--scale", "--threads", "--test-card",
                       "--quiet", "--version", "INPUT", "OUTPUT"):
            self.assertIn(option, text)
        self.assertRegex(tool("--version").stdout.decode(), r"^kaldrix-scale \d+\.\d+\.\d+\r?\n$")

    def test_usage_errors(self):
        cases = [
            ((), "give INPUT and OUTPUT"),
            (("in.y4m",), "give OUTPUT too"),
            (("--size", "8x8", "--scale", "2", "a.y4m", "b.y4m"), "excludes"),
            (("--threads", "-1", "a.y4m", "b.y4m"), "--threads"),
            (("--test-card", "8x8", "a.png", "b.png"), "with --test-card give only OUTPUT"),
            (("--bogus", "a.y4m", "b.y4m"), "--bogus"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                proc = tool(*args, check=False)
                self.assertEqual(proc.returncode, 2)
                self.assertIn(message, proc.stderr.decode())


def parse_tool_arguments():
    """--tool and --wrapper, for the tool's suites that need nothing else of the build; sets
    ARGS and WRAPPER and returns the rest of the command line, unittest's."""
    global ARGS, WRAPPER  # pylint: disable=global-statement
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--wrapper", default="")
    ARGS, rest = parser.parse_known_args()
    WRAPPER = ARGS.wrapper.split() if ARGS.wrapper else []
    return rest


def main():
    global ARGS  # pylint: disable=global-statement
    parser = argparse.ArgumentParser()
    for name in ("tool", "check", "ffmpeg", "ffprobe"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--wrapper", default="")
    parser.add_argument("--refuse-exec", default="")
    parser.add_argument("--older-module", default="")
    ARGS, rest = parser.parse_known_args()
    WRAPPER.extend(ARGS.wrapper.split())
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
