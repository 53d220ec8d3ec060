#!/usr/bin/env python3
"""kaldrix-scale's answers to command-line mistakes: each a usage error (exit 2) with its
one-line message, before any input is read or output written."""

import os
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
        ]
        for name, args, message in cases:
            with self.subTest(case=name):
                proc = tool(*args, check=False)
                err = proc.stderr.decode("ascii", "replace")
                self.assertEqual(proc.returncode, 2, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("kaldrix-scale: " + message), err)
                self.assertFalse(os.path.exists(out))


def main():
    rest = tool_test.parse_tool_arguments()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
