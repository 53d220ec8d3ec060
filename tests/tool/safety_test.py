#!/usr/bin/env python3
"""What a hostile user or a careless script can do to files and memory through
kaldrix-scale: --name patterns that leave the output folder, batch outputs that would
replace an input of the batch or each other, a write failure inside the last buffer of an
output, and headers that declare far more than their data holds."""

import os
import resource
import signal
import subprocess
import sys
import unittest

import hostile_files as hf
import tool_test
from tool_test import TempDir, tool

WINDOWS = False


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


def main():
    global WINDOWS  # pylint: disable=global-statement
    rest = tool_test.parse_tool_arguments()
    WINDOWS = bool(tool_test.WRAPPER)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
