#!/usr/bin/env python3
"""kaldrix-scale's answers to command-line mistakes: usage errors (exit 2) with their
one-line message before any input is read or output written, warnings for options the
output makes meaningless or contradicts, the output folder of a batch that is a dangling
link or a loop, extensionless inputs in a batch, and the bash completion's file names."""

import os
import shutil
import subprocess
import sys
import unittest

import hostile_files as hf
import tool_test
from tool_test import TempDir, tool


class Mistakes(TempDir):
    def test_each_mistake_is_a_usage_error(self):
        src = self.path("in.png")
        with open(src, "wb") as f:
            f.write(hf.png(4, 4))
        out = self.path("out.png")
        cases = [
            ("no size", (src, out), "no output size: give --size, --geometry, --width, "
             "--height or --scale"),
            ("no size for a test card", ("--test-card", "8x8", out), "no output size: "),
            ("an empty crop", ("--crop", "", "-W", "2", src, out), "--crop: is empty"),
            ("a long option misspelt", ("--qualty", "50", "-W", "2", src, out),
             "--qualty: unknown option: did you mean --quality?"),
            ("a letter swapped", ("--widht", "2", src, out),
             "--widht: unknown option: did you mean --width?"),
            ("a short option in the wrong case", ("-w", "2", src, out),
             "-w: unknown option: did you mean -W?"),
            ("another tool's spelling", ("-quality", "50", "-W", "2", src, out),
             "-quality: unknown option: did you mean --quality?"),
            ("an unknown escape in --name", ("-W", "2", "-o", self.path("d"), "--name",
                                             "%s-%w.png", src), "--name: unknown escape %w"),
            ("a lone % ending --name", ("-W", "2", "-o", self.path("d"), "--name", "%s.png%",
                                        src), "--name: unknown escape %:"),
        ]
        for name, args, message in cases:
            with self.subTest(case=name):
                proc = tool(*args, check=False)
                err = proc.stderr.decode("ascii", "replace")
                self.assertEqual(proc.returncode, 2, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("kaldrix-scale: " + message), err)
                self.assertFalse(os.path.exists(out))


    def test_options_the_output_ignores_or_contradicts_warn(self):
        src = self.path("in.png")
        with open(src, "wb") as f:
            f.write(hf.png(4, 4))
        cases = [
            (("--lossless",), "out.jpg", "--lossless: warning: is for WebP"),
            (("--format", "png"), "out.jpg",
             "--format: warning: writes png into {out}, whose extension says jpg"),
        ]
        if not tool_test.WRAPPER:  # the Windows build writes no WebP
            cases.append((("--chroma", "444"), "out.webp", "--chroma: warning: is for JPEG"))
        for extra, name, message in cases:
            with self.subTest(case=extra[0]):
                out = self.path(name)
                proc = tool("-W", "2", *extra, src, out, check=False)
                err = proc.stderr.decode()
                self.assertEqual(proc.returncode, 0, err)
                self.assertIn("kaldrix-scale: " + message.format(out=out), err)
                self.assertTrue(os.path.exists(out))
                os.remove(out)
        # The same options where they mean something: no warning.
        for extra, name in ((("--chroma", "444"), "ok.jpg"), (("--format", "jpg"), "ok.jpeg")):
            proc = tool("-W", "2", *extra, src, self.path(name))
            self.assertNotIn(b"warning", proc.stderr)


class Batches(TempDir):
    def test_output_folder_that_is_a_broken_link_or_a_loop(self):
        if tool_test.WRAPPER:
            self.skipTest("symbolic links of the Linux build")
        src = self.path("in.png")
        with open(src, "wb") as f:
            f.write(hf.png(4, 4))
        os.symlink(self.path("nowhere"), self.path("dangling"))
        os.symlink(self.path("b"), self.path("a"))
        os.symlink(self.path("a"), self.path("b"))
        for folder, message in (("dangling", "is a symbolic link to nothing (dangling)"),
                                ("a", "is a loop of symbolic links")):
            with self.subTest(folder=folder):
                proc = tool("-W", "2", "-o", self.path(folder), src, check=False)
                self.assertEqual(proc.returncode, 1)
                self.assertIn(f"{self.path(folder)}: {message}, not a folder".encode(),
                              proc.stderr)
        self.assertFalse(os.path.exists(self.path("nowhere")))

    def test_inputs_without_an_extension_take_their_formats(self):
        sources = {"photo": hf.jpeg(), "drawing": hf.png(4, 4), "scan": hf.pnm("P6", 4, 4),
                   "clip": hf.y4m(16, 16, 1)}
        for name, data in sources.items():
            with open(self.path(name), "wb") as f:
                f.write(data)
        out = self.path("out")
        tool("-q", "-W", "8", "-o", out, *(self.path(n) for n in sources))
        # A format the tool cannot write (PNM) becomes PNG.
        self.assertEqual(sorted(os.listdir(out)),
                         ["clip.y4m", "drawing.png", "photo.jpg", "scan.png"])


class Completion(TempDir):
    def test_file_names_with_spaces_stay_whole(self):
        bash = shutil.which("bash")
        if tool_test.WRAPPER or bash is None:
            self.skipTest("bash completion on Linux")
        for name in ("my holiday.jpg", "two  spaces.png", "plain.png"):
            open(self.path(name), "wb").close()
        os.mkdir(self.path("a folder"))
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                              "completion", "kaldrix-scale.bash")
        probe = (f"source '{script}'; compopt() {{ :; }}; cd '{self.path('')}'; "
                 "COMP_WORDS=(kaldrix-scale ''); COMP_CWORD=1; _kaldrix_scale; "
                 "printf '%s\\n' \"${COMPREPLY[@]}\"")
        out = subprocess.run([bash, "-c", probe], check=True, capture_output=True,
                             text=True).stdout
        self.assertEqual(sorted(out.splitlines()),
                         ["a folder", "my holiday.jpg", "plain.png", "two  spaces.png"])


def main():
    rest = tool_test.parse_tool_arguments()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
