#!/usr/bin/env python3
"""kaldrix-scale's outputs and messages: what happens to the files it writes (links, modes,
owners, devices, FIFOs, signals, in-place runs, names), the Y4M metadata it writes (pixel
aspect, fields, damaged ends), its exit statuses and message shape, and the sizes it
derives. Shares the drivers of tool_test.py."""

import os
import re
import signal
import stat
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_test as base  # pylint: disable=wrong-import-position
from tool_test import TempDir, check_planes, frame_stream, header, tool  # noqa: E402

# A message line: "kaldrix-scale: " and printable text, nothing a terminal acts on.
MESSAGE = re.compile(r"^kaldrix-scale: [^\x00-\x1f\x7f-\x9f]+$")


def linux_only(test):
    """Skips a test of Linux files or signals under a wrapper (Wine)."""
    def run(self):
        if base.WRAPPER:
            self.skipTest("Linux files and signals")
        test(self)
    run.__name__ = test.__name__
    return run


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class Files(TempDir):
    """Each case prepares OUTPUT, runs the tool on a small stream and checks the files."""

    def setUp(self):
        super().setUp()
        self.src = self.path("in.y4m")
        write(self.src, frame_stream(16, 8, 2))
        self.expected = tool("-q", "--size", "8x4", self.src, "-").stdout

    def run_to(self, out, env=None, stdout=subprocess.PIPE):
        proc = subprocess.run([*base.WRAPPER, base.ARGS.tool, "-q", "--size", "8x4", self.src,
                               out], stdout=stdout, stderr=subprocess.PIPE, env=env)
        return proc.returncode, proc.stderr.decode()

    @linux_only
    def test_regular_file_cases(self):
        victim = self.path("victim")
        cases = [
            # (name, prepare(out), exit status, message, check(out))
            ("symlink is written through",
             lambda out: (write(victim, b"old"), os.symlink("victim", out)), 0, None,
             lambda out: (self.assertTrue(os.path.islink(out)),
                          self.assertEqual(read(victim), self.expected))),
            ("chain of symlinks",
             lambda out: (write(victim, b"old"), os.symlink("victim", out + ".1"),
                          os.symlink(os.path.basename(out) + ".1", out)), 0, None,
             lambda out: self.assertEqual(read(victim), self.expected)),
            ("symlink to a missing file",
             lambda out: os.symlink("nowhere", out), 1,
             "{out}: cannot write: it is a symbolic link to a missing file",
             lambda out: self.assertFalse(os.path.exists(self.path("nowhere")))),
            ("mode 600 is kept",
             lambda out: (write(out, b"old"), os.chmod(out, 0o600)), 0, None,
             lambda out: self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o600)),
            ("mode 640 is kept",
             lambda out: (write(out, b"old"), os.chmod(out, 0o640)), 0, None,
             lambda out: self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o640)),
            ("a new file follows the umask", lambda out: None, 0, None,
             lambda out: self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o644)),
            ("hard link: the other name keeps the old contents",
             lambda out: (write(victim, b"old"), os.link(victim, out)), 0,
             "{out}: warning: has 1 other hard link, which keeps the old contents",
             lambda out: (self.assertEqual(read(victim), b"old"),
                          self.assertEqual(os.stat(out).st_nlink, 1))),
        ]
        if os.geteuid() == 0:
            cases.append(
                ("owner and group are kept",
                 lambda out: (write(out, b"old"), os.chown(out, 65534, 65534)), 0, None,
                 lambda out: self.assertEqual((os.stat(out).st_uid, os.stat(out).st_gid),
                                              (65534, 65534))))
        for temp in ("anonymous", "named"):
            env = dict(os.environ)
            if temp == "named":
                env["KALDRIX_SCALE_NAMED_TEMP"] = "1"
            for name, prepare, status, message, check in cases:
                with self.subTest(case=name, temp=temp):
                    case_dir = self.path(f"{temp}-{name.replace(' ', '-')}")
                    os.mkdir(case_dir)
                    victim = os.path.join(case_dir, "victim")
                    out = os.path.join(case_dir, "out.y4m")
                    prepare(out)
                    before = sorted(os.listdir(case_dir))
                    old_umask = os.umask(0o022)
                    try:
                        got, err = self.run_to(out, env=env)
                    finally:
                        os.umask(old_umask)
                    self.assertEqual(got, status, err)
                    if message is None:
                        self.assertEqual(err, "")
                    else:
                        self.assertTrue(err.startswith("kaldrix-scale: " +
                                                       message.replace("{out}", out)), err)
                        self.assertEqual(len(err.splitlines()), 1, err)
                    if status == 0 and not os.path.islink(out):
                        self.assertEqual(read(out), self.expected)
                    after = sorted(os.listdir(case_dir))
                    self.assertEqual(after, sorted(set(before) | {"out.y4m"}) if status == 0
                                     else before, "a temporary file is left")
                    check(out)

    @linux_only
    def test_planted_temporary_names_are_not_followed(self):
        # The names an older version used (OUTPUT.kaldrix-PID.tmp) for the next process
        # ids, as symbolic and hard links to a file that must survive.
        victim = self.path("victim")
        write(victim, b"precious")
        out = self.path("out.y4m")
        with open("/proc/sys/kernel/ns_last_pid") as f:
            last = int(f.read())
        planted = []
        for pid in range(last + 1, last + 200):
            link = f"{out}.kaldrix-{pid}.tmp"
            (os.symlink if pid % 2 else os.link)(victim, link)
            planted.append(link)
        for temp in ("anonymous", "named"):
            with self.subTest(temp=temp):
                env = dict(os.environ)
                if temp == "named":
                    env["KALDRIX_SCALE_NAMED_TEMP"] = "1"
                self.assertEqual(self.run_to(out, env=env), (0, ""))
                self.assertEqual(read(out), self.expected)
                self.assertEqual(read(victim), b"precious")
                self.assertTrue(all(os.path.lexists(p) for p in planted))
                self.assertEqual(len(os.listdir(self.dir)), 3 + len(planted))

    @linux_only
    def test_devices_are_written_directly(self):
        link = self.path("null.y4m")
        os.symlink("/dev/null", link)
        for out, status, message in (
                ("/dev/null", 0, ""),
                (link, 0, ""),
                ("/dev/full", 1, "kaldrix-scale: /dev/full: cannot write: No space left on "
                 "device\n")):
            with self.subTest(output=out):
                self.assertEqual(self.run_to(out), (status, message))
                self.assertTrue(stat.S_ISCHR(os.stat(out).st_mode))
        self.assertTrue(os.path.islink(link))
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.y4m", "null.y4m"])

    @linux_only
    def test_fifo_is_written_directly(self):
        fifo = self.path("out.y4m")
        os.mkfifo(fifo)
        got = []
        reader = threading.Thread(target=lambda: got.append(read(fifo)))
        reader.start()
        self.assertEqual(self.run_to(fifo), (0, ""))
        reader.join()
        self.assertEqual(got, [self.expected])
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

    @linux_only
    def test_standard_output_by_name(self):
        # /dev/stdout is the descriptor the parent gave: a pipe, or a file opened for
        # appending, which keeps what it held.
        proc = subprocess.run([base.ARGS.tool, "-q", "--size", "8x4", self.src, "/dev/stdout"],
                              capture_output=True)
        self.assertEqual((proc.returncode, proc.stdout), (0, self.expected))
        log = self.path("log.y4m")
        write(log, b"before ")
        with open(log, "ab") as f:
            self.assertEqual(self.run_to("/dev/stdout", stdout=f), (0, ""))
        self.assertEqual(read(log), b"before " + self.expected)
        self.assertTrue(stat.S_ISREG(os.stat(log).st_mode))

    def test_in_place(self):
        # The input is closed before it is replaced (which Windows requires).
        self.assertEqual(self.run_to(self.src), (0, ""))
        self.assertEqual(read(self.src), self.expected)
        self.assertEqual(os.listdir(self.dir), ["in.y4m"])

    def test_pictures_in_place(self):
        picture = self.path("card.png")
        tool("-q", "--test-card", "16x8", "--scale", "1", picture)
        proc = tool("-q", "-x", "2", picture, picture)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["card.png", "in.y4m"])

    def test_read_only_output_stays_read_only(self):
        out = self.path("out.y4m")
        write(out, b"old")
        os.chmod(out, 0o444)  # the read-only attribute, under Wine
        try:
            self.assertEqual(self.run_to(out), (0, ""))
            self.assertEqual(read(out), self.expected)
            self.assertFalse(os.stat(out).st_mode & 0o222, oct(os.stat(out).st_mode))
        finally:
            os.chmod(out, 0o644)

    def test_names_outside_ascii(self):
        src = self.path("vidéo-日本.y4m")
        os.rename(self.src, src)
        out = self.path("sortie-ü.y4m")
        tool("-q", "--size", "8x4", src, out)
        self.assertEqual(read(out), self.expected)
        # A picture in and out; tool_check itself opens ASCII names only.
        card = self.path("карта.png")
        tool("-q", "--test-card", "16x8", "--scale", "1", card)
        small = self.path("малая-ß.png")
        tool("-q", "--size", "8x4", card, small)
        os.replace(small, self.path("small.png"))
        check_planes("card", "16x8", self.path("small.png"))


    def test_replacing_a_file_another_process_holds_open(self):
        # A first run holds its input open, blocked on a pipe nobody reads; a second run
        # replaces that file. Linux renames over it (the first run keeps reading the old
        # file); Windows refuses, and the message is the system's text, not errno's.
        held = self.path("held.y4m")
        write(held, frame_stream(320, 240, 40))
        before = read(held)
        first = subprocess.Popen([*base.WRAPPER, base.ARGS.tool, "-q", "-x", "4", held, "-"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            time.sleep(2 if base.WRAPPER else 0.5)
            self.assertIsNone(first.poll())
            status, err = self.run_to(held)
        finally:
            first.kill()
            first.wait()
            first.stdout.close()
        if base.WRAPPER:
            self.assertEqual(status, 1)
            self.assertRegex(err, r"^kaldrix-scale: .*held\.y4m: cannot replace the file: "
                                  r"[A-Z][^\r\n]*[a-z]\r?\n$")
            self.assertNotIn("Success", err)
            self.assertEqual(read(held), before)
        else:
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(read(held), self.expected)
        self.assertEqual(sorted(os.listdir(self.dir)), ["held.y4m", "in.y4m"])


class Signals(TempDir):
    """A run stopped by a signal leaves only what was there, and ends by that signal."""

    SIGNALS = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE, signal.SIGALRM,
               signal.SIGTERM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGXCPU, signal.SIGXFSZ,
               signal.SIGVTALRM, signal.SIGPROF]

    def start(self, out, env, preexec_fn=None, frames=20):
        import resource  # pylint: disable=import-outside-toplevel

        def prepare():
            # QUIT, XCPU and XFSZ dump core by default; nothing is to be left anywhere.
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if preexec_fn:
                preexec_fn()

        proc = subprocess.Popen([base.ARGS.tool, "-q", "--size", "32x24", "-", out],
                                stdin=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                preexec_fn=prepare)
        return proc, base.SlowStream(proc.stdin, frames, 0.05)

    def wait_for_temp(self, named):
        """Until a temporary file shows (named) or the run is well under way."""
        deadline = time.time() + 5
        while named and len(os.listdir(self.dir)) < 2 and time.time() < deadline:
            time.sleep(0.02)
        time.sleep(0.2)

    @linux_only
    def test_each_signal(self):
        out = self.path("out.y4m")
        for temp in ("named", "anonymous"):
            env = dict(os.environ)
            if temp == "named":
                env["KALDRIX_SCALE_NAMED_TEMP"] = "1"
            for sig in self.SIGNALS + [signal.SIGKILL] * (temp == "anonymous"):
                with self.subTest(signal=sig.name, temp=temp):
                    write(out, b"kept")
                    proc, feeder = self.start(out, env)
                    self.wait_for_temp(temp == "named")
                    if temp == "named":
                        self.assertEqual(len(os.listdir(self.dir)), 2)
                    proc.send_signal(sig)
                    self.assertEqual(proc.wait(), -sig)
                    proc.stderr.close()
                    feeder.join()
                    self.assertEqual(os.listdir(self.dir), ["out.y4m"])
                    self.assertEqual(read(out), b"kept")

    @linux_only
    def test_signal_ignored_by_the_parent_stays_ignored(self):
        out = self.path("out.y4m")

        def ignore():
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
            signal.signal(signal.SIGTERM, signal.SIG_IGN)

        proc, feeder = self.start(out, dict(os.environ, KALDRIX_SCALE_NAMED_TEMP="1"),
                                  preexec_fn=ignore, frames=10)
        self.wait_for_temp(True)
        proc.send_signal(signal.SIGHUP)
        proc.send_signal(signal.SIGTERM)
        feeder.join()
        self.assertEqual(proc.wait(), 0)
        proc.stderr.close()
        self.assertEqual(read(out).count(b"FRAME"), 10)
        self.assertEqual(os.listdir(self.dir), ["out.y4m"])


def ffprobe_aspect(path):
    """(sample aspect, display aspect) as ffprobe reads them."""
    out = subprocess.run(
        [base.ARGS.ffprobe, "-v", "error", "-select_streams", "v:0", "-of", "default=nw=1:nk=1",
         "-show_entries", "stream=sample_aspect_ratio,display_aspect_ratio", path],
        check=True, capture_output=True, text=True).stdout.split()
    return tuple(out)


def field(path, tag):
    return next((f for f in header(path) if f.startswith(tag)), None)


class Metadata(TempDir):
    def stream(self, size, fields, frames=2):
        """A 4:2:0 stream of testsrc2 with its header fields replaced."""
        src = self.make_testsrc(f"in-{size}.y4m", size, frames, "yuv420p")
        data = read(src)
        eol = data.index(b"\n")
        head = [f for f in data[:eol].split(b" ") if f[:1] not in (b"A", b"I")]
        write(src, b" ".join(head + [f.encode() for f in fields]) + data[eol:])
        return src

    def test_pixel_aspect_keeps_the_display_aspect(self):
        cases = [
            # (source, its A field or None, options, A field of the output)
            ("1440x1080", "A4:3", ("--size", "1920x1080"), "A1:1"),
            ("720x480", "A10:11", ("--size", "360x480"), "A20:11"),
            ("720x576", "A16:15", ("--width", "1024"), "A205:192"),  # 1024x820
            ("720x576", "A16:15", ("--scale", "0.5"), "A16:15"),
            ("720x576", "A0:0", ("--size", "100x100"), "A0:0"),
            ("720x576", None, ("--size", "100x100"), None),
        ]
        for size, aspect, options, want in cases:
            with self.subTest(source=size, aspect=aspect, options=options):
                src = self.stream(size, [aspect] if aspect else [], frames=1)
                out = self.path("out.y4m")
                tool("-q", *options, src, out)
                self.assertEqual(field(out, "A"), want)
                if aspect not in (None, "A0:0"):
                    # ffmpeg's reading of both: the same display aspect.
                    self.assertEqual(ffprobe_aspect(src)[1], ffprobe_aspect(out)[1])

    def test_interlaced_frames_are_scaled_field_by_field(self):
        for interlace in ("It", "Ib"):
            with self.subTest(interlace=interlace):
                src = self.stream("64x48", [interlace], frames=3)
                out = self.path(f"out-{interlace}.y4m")
                proc = tool("--size", "50x70", src, out)
                self.assertIn("field by field", proc.stderr.decode())
                self.assertEqual(field(out, "I"), interlace)
                check_planes("fields", src, out)

    def test_mixed_stream_follows_each_frame_line(self):
        src = self.stream("64x48", ["Im"], frames=2)
        data = read(src).replace(b"FRAME\n", b"FRAME Itii\n", 1)
        data = data[:data.rindex(b"FRAME\n")] + data[data.rindex(b"FRAME\n"):].replace(
            b"FRAME\n", b"FRAME I1pp\n", 1)
        write(src, data)
        out = self.path("out.y4m")
        tool("-q", "--size", "50x70", src, out)
        # Each frame on its own: the first against the field oracle, the second whole.
        for k, mode in ((0, "fields"), (1, "y4m")):
            parts = []
            for path in (src, out):
                blob = read(path)
                head = blob[:blob.index(b"\n") + 1]
                frames = blob[len(head):].split(b"FRAME")[1:]
                part = self.path(f"frame{k}-{os.path.basename(path)}")
                write(part, head + b"FRAME" + frames[k])
                parts.append(part)
            check_planes(mode, *parts)

    def test_too_few_rows_for_fields(self):
        src = self.stream("16x2", ["It"], frames=1)
        proc = tool("--size", "8x2", src, self.path("out.y4m"), check=False)
        self.assertEqual(proc.returncode, 1)
        self.assertRegex(proc.stderr.decode(), r"interlaced frames of 16x2 to 8x2: every plane "
                                               r"needs two rows, one per field\r?\n$")

    def test_damaged_end_keeps_the_good_frames(self):
        good = frame_stream(16, 8, 3)
        frame = base.frame_bytes(16, 8)
        cases = [
            # (name, stream, frames kept, what the warning names)
            ("truncated last frame", good[:-10], 2,
             f"frame 3 is truncated ({frame - 10} of {frame} bytes)"),
            ("frame line cut short", good + b"FRA", 3, "frame 4 is truncated in its FRAME line"),
            ("trailing junk", good + b"\x1b[2Jjunk\n", 3,
             "frame 4 does not start with FRAME"),
            ("one good frame", good[:len(good) - 2 * (frame + 6) + 6], 1,
             "frame 2 is truncated (0 of 192 bytes)"),
        ]
        for name, data, kept, damage in cases:
            with self.subTest(case=name):
                src = self.path("in.y4m")
                write(src, data)
                out = self.path("out.y4m")
                proc = tool("-q", "--size", "8x4", src, out)  # warnings show even so
                err = proc.stderr.decode().splitlines()
                before = ("the frame before it is kept" if kept == 1 else
                          f"the {kept} frames before it are kept")
                self.assertEqual(err[0], f"kaldrix-scale: {src}: warning: {damage}; {before} "
                                 "(--strict refuses)")
                self.assertEqual(read(out).count(b"FRAME"), kept)
                with open(src, "rb") as f:
                    self.assertEqual(read(out), tool("-q", "--size", "8x4", "-", "-",
                                                     stdin=f).stdout)
                os.remove(out)

                proc = tool("--strict", "--size", "8x4", src, out, check=False)
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(proc.stderr.decode().strip(), f"kaldrix-scale: {src}: {damage}")
                self.assertFalse(os.path.exists(out))

    def test_no_whole_frame_is_a_failure(self):
        src = self.path("in.y4m")
        write(src, frame_stream(16, 8, 1)[:-1])
        proc = tool("--size", "8x4", src, self.path("out.y4m"), check=False)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr.decode().strip(), f"kaldrix-scale: {src}: frame 1 is "
                         "truncated (191 of 192 bytes), and no frame before it is whole")
        self.assertEqual(os.listdir(self.dir), ["in.y4m"])


class Messages(TempDir):
    def test_command_line_errors_exit_2(self):
        src = self.path("in.y4m")
        write(src, frame_stream(16, 8, 1))
        cases = [
            # (options, start of the message after "kaldrix-scale: ")
            (("--size", "big"), "--size: size 'big' is not WIDTHxHEIGHT"),
            (("--size", "0x8"), "--size: size 0x8 is empty"),
            (("--size", "40000x8"), "--size: size 40000x8 is too large"),
            (("--width", "0"), "--width: Value 0 not in range"),
            (("--width", "abc"), "--width"),
            (("--height", "-5"), "--height"),
            (("--scale", "nan"), "--scale: Value nan is not a factor"),
            (("--scale", "inf"), "--scale: Value inf is not a factor"),
            (("--scale", "-1"), "--scale: Value -1 is not a factor"),
            (("--scale", "0"), "--scale: Value 0 is not a factor"),
            (("--scale", "1e9"), "--scale: Value 1e9 is not a factor"),
            (("--threads", "-1"), "--threads"),
            (("--geometry", "50%!"), "--geometry: geometry '50%!' is not one of"),
            (("--geometry", "x"), "--geometry: geometry 'x' is not one of"),
            (("--geometry", "640!"), "--geometry: geometry '640!' is not one of"),
            (("--geometry", "0x10"), "--geometry: geometry '0x10' has a side outside 1 to 32768"),
            (("--geometry", "50%", "--width", "3"), "--geometry excludes --width"),
            (("--test-card", "8x", "--size", "4x4"), "--test-card: size '8x' is not WIDTHxHEIGHT"),
            (("--size", "4x4", "--test-card", "8x8", "out.xyz"),
             "out.xyz: unknown picture format"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                operands = () if "--test-card" in options else (src, self.path("out.y4m"))
                if "--test-card" in options and "out.xyz" not in options:
                    operands = (self.path("out.png"),)
                proc = tool(*options, *operands, check=False)
                err = proc.stderr.decode()
                self.assertEqual(proc.returncode, 2, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("kaldrix-scale: " + message), err)
                self.assertRegex(err.rstrip("\r\n"), MESSAGE)
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.y4m"])

    def test_bytes_from_files_and_names_are_escaped(self):
        cases = [
            # (name of the input, its bytes or None, escaped text the message holds)
            ("in.y4m", b"YUV4MPEG2 W8\x1b[2J H8\n", "bad width '8\\x1B[2J'"),
            ("in.y4m", b"YUV4MPEG2 W8 H8 C42\x9b0\n", "unsupported colour space C42\\x9B0"),
            # CSI as a C1 control in UTF-8, then a well-formed letter.
            ("in.y4m", b"YUV4MPEG2 W8 H8 C\xc2\x9b2J\xc3\xa9\n",
             "unsupported colour space C\\xC2\\x9B2Jé"),
            ("in.y4m", b"YUV4MPEG2 W8 H8 A1:\xc0\x80\n", "bad pixel aspect '1:\\xC0\\x80'"),
            ("new\nline\x1b.y4m", None, "new\\x0Aline\\x1B.y4m: cannot open"),
            ("bad-\xff-utf8.y4m".encode("latin-1").decode("utf-8", "surrogateescape"), None,
             "bad-\\xFF-utf8.y4m: cannot open"),
            ("naïve.y4m", None, "naïve.y4m: cannot open"),
        ]
        for name, data, text in cases:
            if data is None and base.WRAPPER:
                continue  # Windows names hold no control bytes, and arrive as UTF-16
            with self.subTest(name=name, data=data):
                src = os.path.join(os.fsencode(self.dir), os.fsencode(name))
                if data is not None:
                    write(src, data)
                proc = subprocess.run([*base.WRAPPER, base.ARGS.tool, "-s", "4x4", src,
                                       self.path("out.y4m")], capture_output=True)
                err = proc.stderr.decode("utf-8")
                self.assertEqual(proc.returncode, 1, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertRegex(err.rstrip("\r\n"), MESSAGE)
                self.assertIn(text, err)
                if data is not None:
                    os.remove(src)

    @linux_only
    def test_progress_shows_the_total_and_time_left(self):
        import pty  # pylint: disable=import-outside-toplevel
        # Seconds of work even at the fastest level, from a file whose size gives the count.
        src = self.path("in.y4m")
        write(src, frame_stream(64, 48, 2000))
        master, slave = pty.openpty()
        proc = subprocess.Popen([base.ARGS.tool, "-j", "1", "--scale", "60", src, "/dev/null"],
                                stderr=slave)
        os.close(slave)
        text = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            text += chunk
        os.close(master)
        self.assertEqual(proc.wait(), 0)
        text = text.decode()
        shown = re.findall(r"\r(\d+)/2000 frames  [\d.]+ fps  [\d.]+ s  ([\d.]+) s left", text)
        self.assertTrue(shown, text)
        self.assertIn("kaldrix-scale: 2000 frames 64x48 -> 3840x2880", text)


class Geometry(TempDir):
    def test_sizes(self):
        stream = self.make_testsrc("in.y4m", "175x97", 1, "yuv420p")
        picture = self.path("in.png")
        tool("-q", "--test-card", "175x97", "--scale", "1", picture)
        streams = {c: self.make_testsrc(f"{c}.y4m", "175x97", 1, p)
                   for c, p in (("422", "yuv422p"), ("411", "yuv411p"), ("444", "yuv444p"))}
        cases = [
            # (input, options, size); 4:2:0 unless said, 175x97
            (stream, ("-g", "50%"), (88, 49)),
            (stream, ("-g", "50x25%"), (88, 24)),
            (stream, ("-g", "100"), (100, 56)),  # 55.4, even for 4:2:0
            (stream, ("-g", "100x"), (100, 56)),
            (stream, ("-g", "x50"), (90, 50)),  # 90.2
            (stream, ("-g", "64x64"), (64, 36)),  # fit: 35.5 to even
            (stream, ("-g", "64x64!"), (64, 64)),
            (stream, ("-g", "64x64^"), (116, 64)),  # fill: 115.5 to even
            (stream, ("-g", "200x200>"), (175, 97)),  # fits already: kept
            (stream, ("-g", "100x100>"), (100, 56)),
            (stream, ("-g", "200x200<"), (200, 110)),  # 110.9 to even
            (stream, ("-g", "100x100<"), (175, 97)),  # larger already: kept
            (stream, ("--width", "641"), (641, 356)),  # 355.3 to even
            (stream, ("--size", "641x355"), (641, 355)),  # exact stays exact
            (stream, ("--scale", "0.5"), (88, 49)),  # a factor is not rounded to even
            (streams["422"], ("--height", "50"), (90, 50)),
            (streams["422"], ("--width", "101"), (101, 56)),  # 4:2:2 keeps its height
            (streams["411"], ("--height", "50"), (92, 50)),  # 90.2 to a multiple of 4
            (streams["444"], ("--width", "100"), (100, 55)),
            (picture, ("-g", "100"), (100, 55)),  # pictures have no chroma planes
            (picture, ("-g", "64x64"), (64, 35)),
        ]
        for src, options, (w, h) in cases:
            with self.subTest(input=os.path.basename(src), options=options):
                is_stream = src.endswith(".y4m")
                out = self.path("out.y4m" if is_stream else "out.png")
                tool("-q", *options, src, out)
                if is_stream:
                    self.assertEqual(header(out)[1:3], [f"W{w}", f"H{h}"])
                    check_planes("y4m", src, out)
                else:
                    self.assertEqual(base.probe(out)[1:3], (w, h))
                    check_planes("picture", src, out)


if __name__ == "__main__":
    base.main()
