#!/usr/bin/env python3
"""kaldrix-scale as people use such tools: batches with one bad file among good ones,
output choices (quality, chroma, WebP, --format, standard output, crop), shrink-on-load
against a full decode, the limits on a 100-megapixel input and on the output, the messages
for other tools' habits and for hostile names and files, and the option table against the
manual page and the completion."""

import math
import os
import re
import struct
import subprocess
import sys
import unittest

import hostile_files as hf
import tool_test
from tool_test import TempDir, tool

WINDOWS = False
SOURCE_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(SOURCE_DIR))


def convert(*args):
    subprocess.run(["convert", *map(str, args)], check=True)


def identify(path, fmt):
    return subprocess.run(["identify", "-format", fmt, path], check=True, capture_output=True,
                          text=True).stdout


def gray_samples(path):
    """A picture's samples as 8-bit grey bytes, as ImageMagick decodes it."""
    return subprocess.run(["convert", path, "-colorspace", "gray", "-depth", "8", "gray:-"],
                          check=True, capture_output=True).stdout


def psnr(a, b):
    assert len(a) == len(b), (len(a), len(b))
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


class Batch(TempDir):
    def test_one_bad_file_among_good_ones(self):
        names = []
        for i in range(5):
            path = self.path(f"in{i}.png")
            convert("-size", "40x30", f"gradient:gray{10 + 15 * i}-white", "-depth", "8", path)
            names.append(path)
        bad = self.path("bad.png")
        with open(bad, "wb") as f:
            f.write(hf.png(8, 8)[:60])
        names.insert(2, bad)
        out = self.path("out")
        proc = tool("-j", "3", "-g", "50%", "-o", out, "--name", "%s_small.%e", *names,
                    check=False)
        err = proc.stderr.decode()
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn(f"kaldrix-scale: {bad}: bad PNG: ", err)
        self.assertIn(f"kaldrix-scale: 1 of 6 files failed: {bad}", err)
        self.assertEqual(sorted(os.listdir(out)), [f"in{i}_small.png" for i in range(5)])
        for i in range(5):
            self.assertEqual(identify(os.path.join(out, f"in{i}_small.png"), "%wx%h"), "20x15")

    def test_names_and_formats(self):
        src = self.path("photo.jpg")
        convert("-size", "64x48", "gradient:red-blue", src)
        out = self.path("out")
        cases = [
            ((), "photo.jpg"),
            (("--format", "png"), "photo.png"),
            (("--name", "%s-%e.tga"), "photo-jpg.tga"),
            (("--name", "100%%_%s.bmp"), "100%_photo.bmp"),
        ]
        for extra, want in cases:
            with self.subTest(extra=extra):
                tool("-q", "-x", "0.5", "-o", out, *extra, src)
                self.assertIn(want, os.listdir(out))
                self.assertEqual(identify(os.path.join(out, want), "%wx%h"), "32x24")

    def test_two_inputs_with_one_output_name(self):
        a, b = self.path("a"), self.path("b")
        os.mkdir(a)
        os.mkdir(b)
        for folder in (a, b):
            convert("-size", "8x8", "xc:gray", os.path.join(folder, "same.png"))
        out = self.path("out")
        proc = tool("-x", "1", "-o", out, os.path.join(a, "same.png"), os.path.join(b, "same.png"),
                    check=False)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("is also", proc.stderr.decode())
        self.assertEqual(os.listdir(out), ["same.png"])


class OutputChoices(TempDir):
    def setUp(self):
        super().setUp()
        self.src = self.path("in.png")
        convert("-size", "96x64", "-seed", "7", "plasma:fractal", "-depth", "8", self.src)

    def test_jpeg_quality_and_chroma(self):
        sizes = {}
        for extra, sampling in (((), "2x2,1x1,1x1"), (("--chroma", "444"), "1x1,1x1,1x1"),
                                (("--quality", "30"), "2x2,1x1,1x1"),
                                (("--quality", "98"), "2x2,1x1,1x1")):
            with self.subTest(extra=extra):
                out = self.path("out.jpg")
                tool("-q", "-x", "1", *extra, self.src, out)
                sizes[extra] = os.path.getsize(out)
                self.assertEqual(identify(out, "%wx%h"), "96x64")
                if WINDOWS:  # Wine's WIC JPEG encoder ignores both options
                    continue
                self.assertEqual(identify(out, "%[jpeg:sampling-factor]"), sampling)
                want = extra[1] if extra[:1] == ("--quality",) else "85"
                self.assertEqual(identify(out, "%Q"), want)
        if not WINDOWS:
            self.assertLess(sizes[("--quality", "30")], sizes[()])
            self.assertLess(sizes[()], sizes[("--quality", "98")])

    def test_webp(self):
        if WINDOWS:
            proc = tool("-x", "1", self.src, self.path("out.webp"), check=False)
            self.assertEqual(proc.returncode, 1)
            self.assertIn("WebP output is not available in the Windows build", proc.stderr.decode())
            return
        lossy, lossless = self.path("lossy.webp"), self.path("lossless.webp")
        tool("-q", "-x", "1", self.src, lossy)
        tool("-q", "-x", "1", "--lossless", self.src, lossless)
        self.assertEqual(gray_samples(lossless), gray_samples(self.src))
        self.assertGreater(psnr(gray_samples(lossy), gray_samples(self.src)), 30)

    def test_format_for_standard_output_and_unknown_names(self):
        proc = tool("-x", "1", "--format", "png", self.src, "-")
        self.assertEqual(proc.stdout[:8], b"\x89PNG\r\n\x1a\n")
        out = self.path("picture.out")
        tool("-q", "-x", "1", "--format", "bmp", self.src, out)
        with open(out, "rb") as f:
            self.assertEqual(f.read(2), b"BM")
        for args, message in (((self.src, "-"), "a picture on standard output needs --format"),
                              (("--format", "gif", self.src, out), "unknown format 'gif'")):
            with self.subTest(args=args):
                proc = tool("-x", "1", *args, check=False)
                self.assertEqual(proc.returncode, 2)
                self.assertIn(message, proc.stderr.decode())

    def test_crop(self):
        out = self.path("crop.png")
        tool("-q", "--crop", "30x20+50+40", self.src, out)
        want = self.path("want.png")
        convert(self.src, "-crop", "30x20+50+40", "+repage", want)
        self.assertEqual(gray_samples(out), gray_samples(want))
        tool("-q", "--crop", "30x20+50+40", "-x", "2", self.src, out)
        self.assertEqual(identify(out, "%wx%h"), "60x40")
        proc = tool("--crop", "30x20+70+40", "-x", "1", self.src, out, check=False)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("does not lie inside 96x64", proc.stderr.decode())


class ShrinkOnLoad(TempDir):
    def test_close_to_the_full_decode_and_at_least_twice_the_output(self):
        src = self.path("photo.jpg")
        convert("-size", "1200x800", "plasma:fractal", "-seed", "3", "-blur", "0x2", "-quality",
                "92", src)
        full, shrunk = self.path("full.png"), self.path("shrunk.png")
        # (geometry, the size decoded): the smallest of 1/2, 1/4 and 1/8 that stays at least
        # twice the output in both directions, or the whole picture.
        cases = [("300x", "600x400"), ("301x", None), ("150x", "300x200"), ("75x", "150x100"),
                 ("20x", "150x100"), ("300x150!", "600x400"), ("300x201!", None)]
        for geometry, decoded in cases:
            with self.subTest(geometry=geometry):
                tool("-q", "--no-shrink-on-load", "-g", geometry, src, full)
                proc = tool("-g", geometry, src, shrunk)
                if not WINDOWS:
                    said = proc.stderr.decode()
                    if decoded:
                        self.assertIn(f"({decoded} on load)", said)
                    else:
                        self.assertNotIn("on load", said)
                self.assertEqual(identify(full, "%wx%h"), identify(shrunk, "%wx%h"))
                self.assertGreater(psnr(gray_samples(full), gray_samples(shrunk)), 45)


class StrongReductions(TempDir):
    def test_past_the_filters_limit_the_area_filter_goes_first(self):
        # 3000:1 across and 20:1 down: cubic and Lanczos reduce at most 256:1 in a direction,
        # so that side is first taken to four times the output by the area filter.
        src = self.path("wide.png")
        convert("-size", "3000x20", "-seed", "5", "plasma:fractal", src)
        self.assertEqual(identify(src, "%wx%h"), "3000x20")
        for filters in ((), ("--filter", "cubic")):
            with self.subTest(filters=filters):
                out, between, want = (self.path(n) for n in ("out.png", "between.png",
                                                             "want.png"))
                tool("-q", *filters, "--size", "2x1", src, out)
                tool("-q", "--filter", "area", "--size", "8x20", src, between)
                tool("-q", *filters, "--size", "2x1", between, want)
                with open(out, "rb") as a, open(want, "rb") as b:
                    self.assertEqual(a.read(), b.read())
                # Within the limit, one step.
                tool("-q", *filters, "--size", "12x1", src, out)
                tool("-q", "--filter", "area", "--size", "48x20", src, between)
                tool("-q", *filters, "--size", "12x1", between, want)
                with open(out, "rb") as a, open(want, "rb") as b:
                    self.assertNotEqual(a.read(), b.read())


class Limits(TempDir):
    def test_100_megapixel_input_under_the_default_limit(self):
        src = self.path("big.pgm")
        with open(src, "wb") as f:
            f.write(b"P5\n10000 10000\n255\n")
            row = bytes(range(256)) * 39 + bytes(16)
            for _ in range(10000):
                f.write(row)
        out = self.path("small.png")
        tool("-q", "-g", "100x100", src, out)
        self.assertEqual(identify(out, "%wx%h"), "100x100")

    def test_output_bounded_by_max_pixels(self):
        src = self.path("one.png")
        convert("-size", "1x1", "xc:gray", src)
        out = self.path("huge.png")
        for args, message in (
                (("--max-pixels", "1000000", "-x", "1001"),
                 "the output size 1001x1001 is more than 1000000"),
                (("--max-pixels", "100", "--size", "11x10"), "the output size 11x10 is more than 100")):
            with self.subTest(args=args):
                proc = tool(*args, src, out, check=False)
                self.assertEqual(proc.returncode, 1)
                self.assertIn(message, proc.stderr.decode())
                self.assertFalse(os.path.exists(out))


class Messages(TempDir):
    def test_other_tools_spellings(self):
        for arg, meant in (("-quality", "--quality"), ("-resize", "--geometry"),
                           ("-thumbnail", "--geometry"), ("-crop", "--crop"),
                           ("-quality=80", "--quality"), ("-threads", "--threads")):
            with self.subTest(arg=arg):
                proc = tool(arg, "80", "a.jpg", "b.jpg", check=False)
                self.assertEqual(proc.returncode, 2)
                self.assertIn(f"did you mean {meant}?", proc.stderr.decode())
        # Clustered short options still work.
        src = self.path("in.png")
        convert("-size", "4x4", "xc:gray", src)
        tool("-qx", "1", src, self.path("out.png"))

    def test_inputs_and_names(self):
        src = self.path("in.png")
        convert("-size", "4x4", "xc:gray", src)
        bidi = self.path("in\u202egnp.png")
        os.link(src, bidi)
        pnm = self.path("n.pgm")
        cases = [
            (b"P5\n4294967297 1\n255\n\0", "out.png",
             "kaldrix-scale: {}: bad PNM: the width 4294967297 is more than 32768"),
            (b"P5\n4 1x\n255\n\0\0\0\0", "out.png",
             "kaldrix-scale: {}: bad PNM: the height is not followed by white space"),
            (b"YUV4MPEG2 W4 H4 C420p8\n", "out.y4m", "kaldrix-scale: {}: colour space C420p8 is not"),
        ]
        for data, out_name, message in cases:
            with self.subTest(message=message):
                with open(pnm, "wb") as f:
                    f.write(data)
                proc = tool("-x", "1", pnm, self.path(out_name), check=False)
                self.assertEqual(proc.returncode, 1)
                self.assertIn(message.format(pnm), proc.stderr.decode())
        # Leading zeros are digits of the number, not a number of their own.
        with open(pnm, "wb") as f:
            f.write(b"P5\n0000000014 4\n255\n" + bytes(56))
        tool("-q", "-x", "1", pnm, self.path("out.png"))
        self.assertEqual(identify(self.path("out.png"), "%wx%h"), "14x4")
        proc = tool("-x", "1", "-", self.path("out.y4m"), stdin=subprocess.DEVNULL, check=False)
        self.assertEqual(proc.stderr.decode().strip(), "kaldrix-scale: standard input: is empty")
        proc = tool("-x", "1", bidi, self.path("out.png"))
        self.assertIn("in\\xE2\\x80\\xAEgnp.png", proc.stderr.decode())
        if not WINDOWS:
            # Not a picture: told from the first bytes, not read to the end.
            proc = subprocess.run([tool_test.ARGS.tool, "-x", "1", "/dev/zero", self.path("o.png")],
                                  capture_output=True, timeout=10)
            self.assertEqual(proc.returncode, 1)
            self.assertIn("not a picture", proc.stderr.decode())

    def test_bmp_palette_index_past_the_palette(self):
        # 2x1 at 8 bits with a palette of two entries; the second pixel's index is 7.
        palette = b"\0\0\0\0\xff\xff\xff\0"
        pixels = bytes([1, 7, 0, 0])
        header = struct.pack("<IiiHHIIiiII", 40, 2, 1, 1, 8, 0, len(pixels), 0, 0, 2, 0)
        data = (b"BM" + struct.pack("<IHHI", 14 + 40 + 8 + 4, 0, 0, 14 + 40 + 8) + header +
                palette + pixels)
        src = self.path("in.bmp")
        with open(src, "wb") as f:
            f.write(data)
        proc = tool("-x", "1", src, self.path("out.png"), check=False)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertIn("bad BMP: a colour index outside the palette", proc.stderr.decode())

    def test_icc_profiles_that_cannot_go_on(self):
        if WINDOWS:
            self.skipTest("no WebP decoder, and profiles are read through WIC")
        # A WebP may hold a profile larger than JPEG's 255 APP2 segments.
        simple = self.path("simple.webp")
        convert("-size", "4x3", "xc:gray", "-define", "webp:lossless=true", simple)
        with open(simple, "rb") as f:
            image = f.read()[12:]
        big = bytes(range(256)) * (255 * 65519 // 256 + 1)
        vp8x = b"VP8X" + struct.pack("<I", 10) + bytes([0x20, 0, 0, 0]) + (3).to_bytes(3, "little") \
            + (2).to_bytes(3, "little")
        iccp = b"ICCP" + struct.pack("<I", len(big)) + big
        body = b"WEBP" + vp8x + iccp + image
        src = self.path("in.webp")
        with open(src, "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
        out = self.path("out.jpg")
        proc = tool("-x", "1", src, out)
        self.assertIn(f"warning: the ICC profile ({len(big)} bytes) is left out: it is larger",
                      proc.stderr.decode())
        self.assertEqual(identify(out, "%wx%h"), "4x3")
        # A profile libpng will not read is said to be left out, not dropped silently.
        bad = self.path("bad-profile.png")
        with open(bad, "wb") as f:
            f.write(hf.png_icc(b"profile bytes" * 20))
        proc = tool("-x", "1", bad, self.path("out.png"))
        self.assertIn("warning: the ICC profile is left out, as libpng cannot read it",
                      proc.stderr.decode())

    def test_long_output_names(self):
        src = self.path("in.png")
        convert("-size", "4x4", "xc:gray", src)
        for length in (235, 250, 255):
            with self.subTest(length=length):
                out = self.path("n" * (length - 4) + ".png")
                tool("-q", "-x", "1", src, out)
                self.assertTrue(os.path.exists(out))
                os.unlink(out)
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.png"])

    @unittest.skipIf(sys.platform == "win32", "")
    def test_strict_to_a_pipe_writes_nothing_without_a_whole_frame(self):
        stream = b"YUV4MPEG2 W4 H4 C420jpeg\nFRAME\n" + b"\x80" * 10
        proc = subprocess.run([*tool_test.WRAPPER, tool_test.ARGS.tool, "--strict", "-x", "1",
                               "-", "-"], input=stream, capture_output=True)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout, b"")


def options_in_help():
    """Every long option the tool's --help lists (the option table)."""
    text = tool("--help").stdout.decode()
    return sorted(set(re.findall(r"(?<![\w-])(--[a-z0-9][a-z0-9-]*)", text.split("Formats:")[0])))


class OptionTable(unittest.TestCase):
    def test_manual_page_and_completion_list_every_option(self):
        options = options_in_help()
        for name in ("--quality", "--chroma", "--lossless", "--format", "--output-dir", "--name",
                     "--crop", "--no-shrink-on-load", "--max-pixels", "--to-8bit",
                     "--first-frame", "--background", "--strict"):
            self.assertIn(name, options)
        with open(os.path.join(ROOT, "docs", "kaldrix-scale.1"), encoding="utf-8") as f:
            manual = f.read().replace("\\-", "-")
        with open(os.path.join(ROOT, "tools", "completion", "kaldrix-scale.bash"),
                  encoding="utf-8") as f:
            completion = f.read()
        for name in options:
            with self.subTest(option=name):
                self.assertTrue(re.search(r"(?m)^\.B.*" + re.escape(name) + r"\b", manual),
                                "not in the manual page")
                self.assertTrue(re.search(re.escape(name) + r"\b", completion),
                                "not in the completion")
        # Nothing documented that the tool does not have.
        for name in set(re.findall(r"(--[a-z0-9][a-z0-9-]*)", completion)):
            self.assertIn(name, options, "the completion offers an option the tool lacks")
        # The filters: the help's list, the completion's and the manual page's agree.
        help_text = tool("--help").stdout.decode()
        filters = re.search(r"--filter (\S+)", help_text).group(1).split("|")
        self.assertEqual(sorted(filters), ["area", "cubic", "exact", "lanczos"])
        offered = re.search(r"--filter\)\s+COMPREPLY=\(\$\(compgen -W \"([^\"]*)\"",
                            completion).group(1).split()
        self.assertEqual(sorted(offered), sorted(filters))
        for name in filters:
            self.assertRegex(manual, r"(?m)^\.B " + name + "$", f"filter {name} not in the manual")
        for ext in ("png", "jpg", "jpeg", "webp", "bmp", "tga", "gif", "pnm", "ppm", "pgm", "y4m"):
            self.assertRegex(completion, r"[|(]" + ext + r"\|", f".{ext} not completed")
        for ext in ("psd", "pbm"):
            self.assertNotRegex(completion, r"[|(]" + ext + r"\|", f".{ext} completed")


def documents():
    """README.md, CONTRIBUTING.md and every page under docs/: (name, text)."""
    names = ["README.md", "CONTRIBUTING.md"]
    names += [os.path.join("docs", n) for n in sorted(os.listdir(os.path.join(ROOT, "docs")))
              if n.endswith(".md")]
    for name in names:
        path = os.path.join(ROOT, name)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                yield name, f.read()


def documented_commands(text):
    """Every kaldrix-scale command line of a document: in its shell blocks, and in its inline
    code spans that start with the tool's name."""
    commands = []
    fence = None
    for line in text.splitlines():
        if line.startswith("```"):
            fence = None if fence is not None else line[3:].strip()
            continue
        if fence not in ("", "sh", "shell", "bash"):
            continue
        for part in re.split(r"\||&&|;", line.split(" #")[0]):
            if re.match(r"\s*(\S*/)?kaldrix-scale(\.exe)?\s", part):
                commands.append(part.strip())
    commands += re.findall(r"`((?:\S*/)?kaldrix-scale(?:\.exe)? [^`]+)`", text)
    return commands


class Documents(unittest.TestCase):
    """What the README and docs/ tell a reader to type is what the tool takes."""

    def test_commands_use_options_the_tool_has(self):
        options = set(options_in_help())
        seen = 0
        for name, text in documents():
            for command in documented_commands(text):
                seen += 1
                for option in re.findall(r"(?<![\w-])(--[a-z0-9][a-z0-9-]*)", command):
                    with self.subTest(document=name, command=command):
                        self.assertIn(option, options)
        self.assertGreater(seen, 0, "no kaldrix-scale command found in the documents")

    def test_relative_links_point_at_files(self):
        for name, text in documents():
            base = os.path.dirname(os.path.join(ROOT, name))
            for target in re.findall(r"\]\(([^)#\s]+)(?:#[^)]*)?\)", text):
                if re.match(r"[a-z]+:", target):
                    continue
                with self.subTest(document=name, link=target):
                    self.assertTrue(os.path.exists(os.path.join(base, target)))


def main():
    global WINDOWS  # pylint: disable=global-statement
    rest = tool_test.parse_tool_arguments()
    WINDOWS = bool(tool_test.WRAPPER)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
