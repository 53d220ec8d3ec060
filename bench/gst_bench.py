#!/usr/bin/python3
"""Frames per second of kaldrixscale against videoscale (bilinear, nearest-neighbour) and
videoconvertscale in the same gst-launch-1.0 pipeline, for I420, NV12, RGBA and the packed
4:2:2 of cameras and capture cards (YUY2, UYVY) at 1080p -> 720p and 720p -> 1080p, on 1
and 4 threads. kaldrixscale runs with --method (its default, area, unless told).

The source is one videotestsrc frame repeated by imagefreeze (the same buffer pushed again,
no copy), so the time is the scaler's and not the test pattern's; `--source videotestsrc`
draws every frame instead, behind a queue, as a user's pipeline would. The time is
gst-launch's own "Execution ended after", from PLAYING to EOS; each case runs --repeat
times and the best run counts.

    bench/gst_bench.py [--build build/linux-x64] [--frames 300] [--repeat 3] [--method area]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

FORMATS = ["I420", "NV12", "RGBA", "YUY2", "UYVY"]
SIZES = [((1920, 1080), (1280, 720)), ((1280, 720), (1920, 1080))]
THREADS = [1, 4]


def element_exists(name, env):
    return subprocess.run(["gst-inspect-1.0", "--exists", name], env=env).returncode == 0


def scalers(threads, have_convertscale, method):
    rows = [
        (f"kaldrixscale {method}", f"kaldrixscale threads={threads} method={method}"),
        ("videoscale bilinear", f"videoscale method=bilinear n-threads={threads}"),
        ("videoscale nearest", f"videoscale method=nearest-neighbour n-threads={threads}"),
    ]
    if have_convertscale:
        rows.append(("videoconvertscale", f"videoconvertscale method=bilinear n-threads={threads}"))
    return rows


def pipeline(source, fmt, src_size, dst_size, scaler, frames):
    caps = f"video/x-raw,format={fmt},width={src_size[0]},height={src_size[1]},framerate=30/1"
    if source == "imagefreeze":
        head = f"videotestsrc num-buffers=1 ! {caps} ! imagefreeze num-buffers={frames}"
    else:
        head = f"videotestsrc num-buffers={frames} ! {caps} ! queue"
    out = f"video/x-raw,width={dst_size[0]},height={dst_size[1]}"
    middle = f" ! {scaler} ! {out}" if scaler else ""
    return f"{head}{middle} ! fakesink sync=false"


def timed(description, env):
    result = subprocess.run(["gst-launch-1.0"] + description.split(), env=env,
                            capture_output=True, text=True)
    match = re.search(r"Execution ended after (\d+):(\d+):(\d+\.\d+)", result.stdout)
    if result.returncode != 0 or not match:
        raise RuntimeError(f"{description}:\n{result.stdout}{result.stderr}")
    h, m, s = match.groups()
    return int(h) * 3600 + int(m) * 60 + float(s)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "linux-x64"),
                        help="the build tree whose gstreamer-1.0/ holds libgstkaldrix.so")
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--source", choices=["imagefreeze", "videotestsrc"],
                        default="imagefreeze")
    parser.add_argument("--formats", default=",".join(FORMATS))
    parser.add_argument("--threads", default=",".join(map(str, THREADS)))
    parser.add_argument("--method", default="area", choices=["area", "exact", "cubic", "lanczos"],
                        help="kaldrixscale's method")
    args = parser.parse_args()

    plugin_dir = os.path.abspath(os.path.join(args.build, "gstreamer-1.0"))
    if not os.path.exists(os.path.join(plugin_dir, "libgstkaldrix.so")):
        sys.exit(f"gst_bench: no {plugin_dir}/libgstkaldrix.so: build the linux-x64 preset first")
    if shutil.which("gst-launch-1.0") is None:
        sys.exit("gst_bench: gst-launch-1.0 is missing (scripts/install-deps installs it)")
    env = dict(os.environ, GST_PLUGIN_PATH=plugin_dir,
               GST_REGISTRY=os.path.join(os.path.abspath(args.build), "gst-bench-registry.bin"))
    have_convertscale = element_exists("videoconvertscale", env)

    print(f"# {args.frames} frames per run, best of {args.repeat}, source {args.source}")
    print(f"# CPU: {cpu_name()}, {os.cpu_count()} logical processors, "
          f"load average {load_average()} at the start")
    print()
    for threads in [int(t) for t in args.threads.split(",")]:
        names = [name for name, _ in scalers(threads, have_convertscale, args.method)]
        print(f"## {threads} thread{'s' if threads > 1 else ''}: frames per second")
        print()
        print("| format | size | source alone | " + " | ".join(names) +
              " | kaldrix / bilinear | kaldrix / nearest |")
        print("|---" * (len(names) + 5) + "|")
        for fmt in args.formats.split(","):
            for src_size, dst_size in SIZES:
                def fps(scaler):
                    best = min(timed(pipeline(args.source, fmt, src_size, dst_size, scaler,
                                              args.frames), env)
                               for _ in range(args.repeat))
                    return args.frames / best

                source_fps = fps(None)
                rates = [fps(desc) for _, desc in scalers(threads, have_convertscale, args.method)]
                size = f"{src_size[0]}x{src_size[1]} -> {dst_size[0]}x{dst_size[1]}"
                cells = " | ".join(f"{r:.0f}" for r in rates)
                print(f"| {fmt} | {size} | {source_fps:.0f} | {cells} | "
                      f"{rates[0] / rates[1]:.2f}x | {rates[0] / rates[2]:.2f}x |", flush=True)
        print()
    print(f"# load average {load_average()} at the end")


def load_average():
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "unknown"


def cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


if __name__ == "__main__":
    main()
