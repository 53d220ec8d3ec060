#!/usr/bin/env python3
"""What a hostile user or a careless script can do to files and memory through
kaldrix-scale: --name patterns that leave the output folder, batch outputs that would
replace an input of the batch or each other, a write failure inside the last buffer of an
output, and headers that declare far more than their data holds."""

import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import hostile_files as hf
import tool_test
from tool_test import TempDir, tool

WINDOWS = False
PEAK_MEMORY = None  # the peak_memory program, on Linux


def listing(folder):
    return sorted(os.listdir(folder))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class Names(TempDir):
    """A --name expansion is a name inside -o DIR, or the run stops with exit 2 before
    anything is written (the folder is not even made)."""

    def test_names_that_leave_the_folder_or_are_none(self):
        write(self.path("a.png"), hf.png(8, 8))
        write(self.path("victim.png"), b"precious")
        refused = ["../victim.png", "../%s.png", "sub/%s.png", ".", "..", "%s/..",
                   os.path.abspath(self.path("victim.png"))]
        if WINDOWS:
            refused += ["..\\esc_%s.png", "sub\\%s.png", "c:%s.png", "%s.png:stream", "CON",
                        "nul.png", "Com1.%e", "lpt9", "aux .png", "%s.png.", "%s.png "]
        for pattern in refused:
            with self.subTest(pattern=pattern):
                proc = tool("-W", "4", "-o", self.path("out"), "--name", pattern,
                            self.path("a.png"), check=False)
                err = proc.stderr.decode()
                self.assertEqual(proc.returncode, 2, err)
                self.assertIn(f"--name '{pattern}' gives", err)
                self.assertEqual(listing(self.dir), ["a.png", "victim.png"])
                self.assertEqual(read(self.path("victim.png")), b"precious")
        # A later input's expansion stops the run as well, before the first is written.
        write(self.path("b.png"), hf.png(8, 8))
        proc = tool("-W", "4", "-o", self.path("out"), "--name", "%s", self.path("a.png"),
                    self.path("b.png"), self.path(".."), check=False)
        self.assertEqual(proc.returncode, 2, proc.stderr.decode())
        self.assertFalse(os.path.exists(self.path("out")))

    def test_names_that_are_fine(self):
        write(self.path("a.png"), hf.png(8, 8))
        # Dots inside a name, a leading dot and (outside Windows) a backslash or a colon are
        # only characters of a name.
        fine = ["..%s.png", ".%s.png", "%s..png", "x.y.%s.png"]
        if not WINDOWS:
            fine += ["..\\%s.png", "%s:1.png", "CON.png"]
        for pattern in fine:
            with self.subTest(pattern=pattern):
                tool("-q", "-W", "4", "-o", self.path("out"), "--name", pattern, self.path("a.png"))
                want = pattern.replace("%s", "a")
                self.assertIn(want, os.listdir(self.path("out")))


class Overwrites(TempDir):
    """One rule, decided for every job before any job writes: an output that is the same
    file as an input of the batch, or the same as an earlier job's output, fails that job;
    the others go on, and the exit status is 1."""

    def setUp(self):
        super().setUp()
        self.red = hf.png(8, 8, rows=b"".join(b"\0" + b"\xff\0\0" * 8 for _ in range(8)))
        self.blue = hf.png(8, 8, rows=b"".join(b"\0" + b"\0\0\xff" * 8 for _ in range(8)))

    def run_batch(self, *args):
        proc = tool("-W", "4", *args, check=False)
        return proc.returncode, proc.stderr.decode()

    def test_an_output_over_another_input(self):
        write(self.path("x.bmp"), hf.bmp(8, 8))
        write(self.path("x.png"), self.blue)
        status, err = self.run_batch("-o", self.dir, "--name", "%s.png", self.path("x.bmp"),
                                     self.path("x.png"))
        self.assertEqual(status, 1, err)
        self.assertIn("x.bmp: its output " + os.path.join(self.dir, "x.png") +
                      " is the batch's input " + self.path("x.png"), err)
        self.assertIn("x.png: its output " + os.path.join(self.dir, "x.png") +
                      " is the input itself", err)
        self.assertIn("2 of 2 files failed", err)
        self.assertEqual(read(self.path("x.png")), self.blue)
        self.assertEqual(listing(self.dir), ["x.bmp", "x.png"])

    def test_links_to_inputs_and_other_good_jobs(self):
        write(self.path("in.png"), self.blue)
        write(self.path("other.png"), self.red)
        out = self.path("out")
        os.mkdir(out)
        # A hard link in the folder is the input under another name.
        os.link(self.path("in.png"), os.path.join(out, "in.png"))
        if not WINDOWS:
            os.symlink(os.path.join("..", "other.png"), os.path.join(out, "other.png"))
        status, err = self.run_batch("-o", out, self.path("in.png"), self.path("other.png"))
        self.assertEqual(status, 1, err)
        self.assertEqual(read(self.path("in.png")), self.blue)
        self.assertEqual(read(self.path("other.png")), self.red)
        self.assertIn(self.path("in.png") + ": its output", err)
        if not WINDOWS:
            self.assertIn(self.path("other.png") + ": its output " +
                          os.path.join(out, "other.png") + " is the input itself", err)
        # A good job among refused ones still runs.
        write(self.path("good.bmp"), hf.bmp(8, 8))
        status, err = self.run_batch("-o", out, "--name", "%s.png", self.path("in.png"),
                                     self.path("good.bmp"))
        self.assertEqual(status, 1, err)
        self.assertIn("1 of 2 files failed: " + self.path("in.png"), err)
        self.assertTrue(os.path.isfile(os.path.join(out, "good.png")))
        self.assertEqual(read(self.path("in.png")), self.blue)

    def test_outputs_equal_as_the_folder_compares_names(self):
        for sub in ("a", "b"):
            os.mkdir(self.path(sub))
        write(self.path("a/Photo.png"), self.red)
        write(self.path("b/photo.png"), self.blue)
        out = self.path("out")
        status, err = self.run_batch("-o", out, self.path("a/Photo.png"), self.path("b/photo.png"))
        if WINDOWS:
            # The folder ignores case: the second would replace the first's output.
            self.assertEqual(status, 1, err)
            self.assertIn("is also " + self.path("a/Photo.png") + "'s", err)
            self.assertIn("ignores case", err)
            self.assertEqual(listing(out), ["Photo.png"])
        else:
            self.assertEqual(status, 0, err)
            self.assertEqual(listing(out), ["Photo.png", "photo.png"])
        self.assertFalse([n for n in os.listdir(out) if n.startswith(".kaldrix")])
        # An existing output that two names reach (a hard link) is written once.
        os.mkdir(self.path("c"))
        write(self.path("b/one.png"), self.red)
        write(self.path("c/two.png"), self.blue)
        out2 = self.path("out2")
        os.mkdir(out2)
        write(os.path.join(out2, "one.png"), b"old")
        os.link(os.path.join(out2, "one.png"), os.path.join(out2, "two.png"))
        status, err = self.run_batch("-o", out2, self.path("b/one.png"), self.path("c/two.png"))
        self.assertEqual(status, 1, err)
        self.assertIn(self.path("c/two.png") + ": its output " + os.path.join(out2, "two.png") +
                      " is also " + self.path("b/one.png") + "'s", err)
        self.assertEqual(read(os.path.join(out2, "two.png")), b"old")

    def test_a_single_job_in_place_is_still_allowed(self):
        write(self.path("x.png"), self.blue)
        tool("-q", "-W", "4", self.path("x.png"), self.path("x.png"))
        self.assertNotEqual(read(self.path("x.png")), self.blue)
        self.assertEqual(listing(self.dir), ["x.png"])


@unittest.skipIf(sys.platform == "win32", "resource limits are Linux's")
class WriteFailure(TempDir):
    """A write that fails inside the last buffer (the file-size limit reached in the final
    flush) fails the run: exit 1, the old file kept, no temporary file left, in both ways
    of writing the temporary file."""

    OLD = b"the old contents\n"

    def run_limited(self, limit, args, named):
        env = dict(os.environ)
        env.pop("KALDRIX_SCALE_NAMED_TEMP", None)
        if named:
            env["KALDRIX_SCALE_NAMED_TEMP"] = "1"

        def prepare():
            # Ignored, SIGXFSZ makes the write fail with EFBIG instead of ending the process.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        return subprocess.run([tool_test.ARGS.tool, *map(str, args)], capture_output=True,
                              env=env, preexec_fn=prepare)

    def test_failure_in_the_last_buffer(self):
        if WINDOWS:
            self.skipTest("the file-size limit applies to the program started directly")
        write(self.path("in.y4m"), hf.y4m(64, 48, 3))
        write(self.path("in.png"), hf.png(48, 40))
        cases = (("in.y4m", "out.y4m", ("--size", "96x64")), ("in.png", "out.png", ("-x", "3")))
        for src, out, size in cases:
            # The full output's length, from an unlimited run.
            tool("-q", *size, self.path(src), self.path("whole" + out))
            whole = os.path.getsize(self.path("whole" + out))
            os.unlink(self.path("whole" + out))
            self.assertNotEqual(whole % 4096, 0)
            for named in (False, True):
                with self.subTest(output=out, named=named):
                    write(self.path(out), self.OLD)
                    before = listing(self.dir)
                    proc = self.run_limited(whole - 1, ("-q", *size, self.path(src),
                                                        self.path(out)), named)
                    err = proc.stderr.decode()
                    self.assertEqual(proc.returncode, 1, err)
                    self.assertIn(self.path(out) + ": cannot write: File too large", err)
                    self.assertEqual(read(self.path(out)), self.OLD)
                    self.assertEqual(listing(self.dir), before, "a temporary file is left")
                    # The limit is only just short: without the old file it is the same.
                    os.unlink(self.path(out))
                    proc = self.run_limited(whole - 1, ("-q", *size, self.path(src),
                                                        self.path(out)), named)
                    self.assertEqual(proc.returncode, 1, proc.stderr.decode())
                    self.assertEqual(listing(self.dir), sorted(set(before) - {out}))
                    # And with one byte more it is written.
                    proc = self.run_limited(whole, ("-q", *size, self.path(src), self.path(out)),
                                            named)
                    self.assertEqual(proc.returncode, 0, proc.stderr.decode())
                    self.assertEqual(os.path.getsize(self.path(out)), whole)


def peak_run(*args):
    """Runs kaldrix-scale through peak_memory; (exit status, stderr, peak resident bytes).
    Without peak_memory (the Windows build under Wine) the peak is 0."""
    if not PEAK_MEMORY:
        proc = tool(*args, check=False)
        return proc.returncode, proc.stderr.decode().replace("\r\n", "\n"), 0
    handle, report = tempfile.mkstemp(prefix="kaldrix-peak-")
    os.close(handle)
    proc = subprocess.run([PEAK_MEMORY, report, tool_test.ARGS.tool, *map(str, args)],
                          capture_output=True)
    with open(report, encoding="ascii") as f:
        peak = int(f.read())
    os.unlink(report)
    return proc.returncode, proc.stderr.decode(), peak


def hostile_pictures():
    """(name, bytes): headers that declare about 130 megapixels over a few hundred bytes."""
    png = hf.png(1, 1, idat=zlib.compress(b"\0" * 64), ihdr_size=(11000, 12000))
    jpeg = hf.jpeg_size_bomb(11000, 12000)
    progressive = bytearray(hf.convert(["-size", "24x16", "gradient:red-blue", "-interlace",
                                        "JPEG"], ".jpg"))
    sof = progressive.index(b"\xff\xc2")
    progressive[sof + 5:sof + 9] = struct.pack(">HH", 12000, 11000)
    gif = bytearray(hf.gif(64, 64))
    gif[6:10] = struct.pack("<HH", 11000, 12000)
    desc = gif.index(b"\x2c\0\0\0\0")
    gif[desc + 5:desc + 9] = struct.pack("<HH", 11000, 12000)
    return [("png", png), ("jpg", jpeg), ("progressive.jpg", bytes(progressive)),
            ("gif", bytes(gif)[:200]), ("tga", hf.tga_corrupt())]


class Memory(TempDir):
    """Memory follows the data, not the header's word, and one budget bounds a run. Under
    Wine only the statuses and messages are checked, and WIC charges a picture's declared
    size to the budget (which may refuse a hostile header by its size)."""

    # What the process takes besides pictures and frames: the program, its libraries, the
    # threads' stacks (about 6 MiB here).
    BASE = 16 << 20

    def setUp(self):
        super().setUp()
        self.measure = bool(PEAK_MEMORY) and not os.environ.get("KALDRIX_TOOL_NO_MEMORY_LIMIT")

    def assert_peak(self, peak, limit, what):
        if self.measure:
            self.assertLess(peak, limit, f"{what}: peak {peak >> 20} MiB")

    def test_a_stream_header_without_its_frames(self):
        header = b"YUV4MPEG2 W32768 H4096 C444alpha\n"
        write(self.path("empty.y4m"), header)
        status, err, peak = peak_run("-W", "64", self.path("empty.y4m"), self.path("o.y4m"))
        self.assertEqual(status, 1, err)
        self.assertIn("has a header but no frames", err)
        self.assert_peak(peak, self.BASE, "a header alone")
        # 24 MiB of a 512 MiB frame, then the end: the bytes read and little more.
        write(self.path("cut.y4m"), header + b"FRAME\n" + bytes(24 << 20))
        status, err, peak = peak_run("-W", "64", self.path("cut.y4m"), self.path("o.y4m"))
        self.assertEqual(status, 1, err)
        self.assertIn("frame 1 is truncated (25165824 of 536870912 bytes)", err)
        self.assert_peak(peak, self.BASE + (24 << 20), "a frame cut short")
        self.assertEqual(listing(self.dir), ["cut.y4m", "empty.y4m"])

    def test_picture_headers_over_a_few_bytes(self):
        names = []
        for kind, data in hostile_pictures():
            path = self.path("hostile." + kind)
            write(path, data)
            names.append(path)
            with self.subTest(kind=kind):
                # At full size: shrink-on-load would decode a JPEG at an eighth.
                status, err, peak = peak_run("--no-shrink-on-load", "-W", "64", path,
                                             self.path("o.png"))
                self.assertEqual(status, 1, err)
                if not WINDOWS:
                    self.assertNotIn("memory", err)
                self.assert_peak(peak, self.BASE, kind)
        # Fifteen at once, three times over: a run's peak stays far within its budget.
        copies = []
        for i in range(15):
            for path in names[:3]:
                copy = os.path.join(self.dir, f"{i}-" + os.path.basename(path))
                write(copy, read(path))
                copies.append(copy)
        status, err, peak = peak_run("-j", "15", "--max-memory", "1G", "--no-shrink-on-load",
                                     "-W", "64", "-o",
                                     self.path("out"), *copies)
        self.assertEqual(status, 1, err)
        self.assertIn(f"{len(copies)} of {len(copies)} files failed", err)
        if not WINDOWS:
            self.assertNotIn("memory", err.replace("--max-memory", ""))
        self.assert_peak(peak, self.BASE, "a batch of hostile headers")
        self.assertEqual(listing(self.path("out")), [])

    def test_a_job_past_the_budget_fails_alone(self):
        write(self.path("small.png"), hf.png(64, 64))
        write(self.path("tiny.png"), hf.png(8, 8))
        status, err, _ = peak_run("--max-memory", "16M", "-x", "60", "-o", self.path("out"),
                                  self.path("small.png"), self.path("tiny.png"))
        self.assertEqual(status, 1, err)
        self.assertIn(self.path("small.png") + ": needs ", err)
        self.assertIn("of memory, more than --max-memory (16 MiB): raise --max-memory", err)
        self.assertIn("1 of 2 files failed: " + self.path("small.png"), err)
        self.assertEqual(listing(self.path("out")), ["tiny.png"])
        # A stream whose frames alone are more than the budget.
        write(self.path("in.y4m"), hf.y4m(64, 48, 2))
        status, err, _ = peak_run("--max-memory", "1M", "--size", "1280x960", self.path("in.y4m"),
                                  self.path("o.y4m"))
        self.assertEqual(status, 1, err)
        self.assertIn("more than --max-memory (1 MiB)", err)
        self.assertFalse(os.path.exists(self.path("o.y4m")))
        for bad in ("0", "-1", "12Q", "", "G", "1.5.2G"):
            with self.subTest(value=bad):
                proc = tool("--max-memory", bad, "-x", "1", self.path("tiny.png"),
                            self.path("o.png"), check=False)
                self.assertEqual(proc.returncode, 2, proc.stderr.decode())

    def test_the_default_budget_follows_the_process_limits(self):
        if WINDOWS or not self.measure:
            self.skipTest("a limit on the program started directly, without sanitizers")

        def limit():
            resource.setrlimit(resource.RLIMIT_DATA, (768 << 20, 768 << 20))

        proc = subprocess.run([tool_test.ARGS.tool, "--help"], capture_output=True, text=True,
                              preexec_fn=limit, check=True)
        self.assertRegex(" ".join(proc.stdout.split()),
                         r"\(default: half of RLIMIT_DATA, 384 MiB\)")
        # And it applies: a picture of 264 MiB and its PNG buffers are refused by the budget,
        # before the system would refuse them.
        write(self.path("small.png"), hf.png(64, 64))
        proc = subprocess.run([tool_test.ARGS.tool, "-x", "150", self.path("small.png"),
                               self.path("o.png")], capture_output=True, text=True,
                              preexec_fn=limit)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertIn("more than --max-memory (384 MiB)", proc.stderr)

    def test_jobs_wait_for_their_share(self):
        # Each job needs about 36 MiB (a 12 MiB output and PNG's buffers): under 40 MiB two
        # can hold their pictures at once but not both finish, so one waits or gives its
        # share back; every file is written all the same, the same as alone, and the run's
        # peak is within the budget.
        inputs = []
        for i in range(8):
            path = self.path(f"in{i}.png")
            write(path, hf.png(32, 32))
            inputs.append(path)
        tool("-q", "--size", "2000x2000", inputs[0], self.path("alone.png"))
        status, err, peak = peak_run("-j", "4", "--max-memory", "40M", "--size", "2000x2000",
                                     "-o", self.path("out"), *inputs)
        self.assertEqual(status, 0, err)
        self.assertEqual(listing(self.path("out")), [f"in{i}.png" for i in range(8)])
        for i in range(8):
            self.assertEqual(read(os.path.join(self.path("out"), f"in{i}.png")),
                             read(self.path("alone.png")))
        self.assert_peak(peak, self.BASE + (40 << 20), "a batch within 40 MiB")
        # Frames in flight share the budget too: a stream under a tight budget keeps one
        # frame at a time and writes the same bytes.
        write(self.path("in.y4m"), hf.y4m(64, 48, 6))
        tool("-q", "--size", "640x480", self.path("in.y4m"), self.path("free.y4m"))
        tool("-q", "-j", "8", "--max-memory", "1M", "--size", "640x480", self.path("in.y4m"),
             self.path("tight.y4m"))
        self.assertEqual(read(self.path("tight.y4m")), read(self.path("free.y4m")))


def main():
    global WINDOWS, PEAK_MEMORY  # pylint: disable=global-statement
    rest = [arg for arg in sys.argv[1:] if not arg.startswith("--peak-memory=")]
    for arg in sys.argv[1:]:
        if arg.startswith("--peak-memory="):
            PEAK_MEMORY = arg.split("=", 1)[1]
    sys.argv[1:] = rest
    rest = tool_test.parse_tool_arguments()
    WINDOWS = bool(tool_test.WRAPPER)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
