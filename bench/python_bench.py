#!/usr/bin/python3
"""Per-call times of kaldrix.resize against cv2.resize (INTER_LINEAR) and Pillow's
Image.resize (BILINEAR) on numpy pictures, one thread and all threads; with --filters,
kaldrix's cubic and Lanczos filters against Pillow's BICUBIC and LANCZOS instead.

    PYTHONPATH=build/linux-x64/python /usr/bin/python3 bench/python_bench.py [--quick]
        [--filter area|exact|cubic|lanczos] [--filters]

(or without PYTHONPATH once the package is installed). Every method allocates its result,
as a plain call does. Times are the median over rounds of the mean per call, in ms; the
ratios are the peer's time over kaldrix's (above 1: kaldrix is faster). Pillow scales on
one thread; its BILINEAR widens the filter when reducing (an area-weighted average), so it
does more work per sample than the two-tap methods at the reductions.
"""

import argparse
import os
import statistics
import time

import cv2
import numpy as np
from PIL import Image

import kaldrix

WORKLOADS = [
    ("1920x1080 → 1280x720 RGB", (1080, 1920, 3), (1280, 720)),
    ("3840x2160 → 1920x1080 gray", (2160, 3840), (1920, 1080)),
    ("1920x1080 → 3840x2160 RGBA", (1080, 1920, 4), (3840, 2160)),
    ("4000x3000 → 256x192 RGB", (3000, 4000, 3), (256, 192)),
]


def per_call(call, seconds, rounds):
    """The median over rounds of the mean time of one call, in ms."""
    for _ in range(3):
        call()
    start = time.perf_counter()
    call()
    once = max(time.perf_counter() - start, 1e-6)
    calls = max(1, int(seconds / once))
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(calls):
            call()
        times.append((time.perf_counter() - start) / calls * 1000)
    return statistics.median(times)


# The filters' workloads, each on 1, 3 and 4 channels: (source, destination) as (w, h).
FILTER_WORKLOADS = [((4000, 3000), (1000, 750)), ((3840, 2160), (1280, 720)),
                    ((1920, 1080), (1280, 720)), ((1280, 720), (1920, 1080)),
                    ((1920, 1080), (3840, 2160))]
KINDS = {1: "grey", 3: "RGB", 4: "RGBA"}


def filters_table(seconds, rounds):
    """kaldrix.resize with filter="cubic" and "lanczos" (one thread) against Pillow's
    BICUBIC and LANCZOS, which are the same kernels (Pillow rounds to 8 bits between its
    two passes). The goal: at least 4 times faster on reductions."""
    print(f"kaldrix {kaldrix.__version__}, Pillow {Image.__version__}, one thread, ms per "
          "call\n")
    columns = ["kaldrix cubic", "Pillow BICUBIC", "ratio", "kaldrix lanczos", "Pillow LANCZOS",
               "ratio"]
    print("| workload | " + " | ".join(columns) + " |")
    print("|---|" + "---:|" * len(columns))
    rng = np.random.default_rng(1)
    for (sw, sh), size in FILTER_WORKLOADS:
        for channels in (1, 3, 4):
            shape = (sh, sw) if channels == 1 else (sh, sw, channels)
            img = rng.integers(0, 256, size=shape, dtype=np.uint8)
            pillow = Image.fromarray(img)
            cells = []
            for ours, theirs in (("cubic", Image.BICUBIC), ("lanczos", Image.LANCZOS)):
                k = per_call(lambda: kaldrix.resize(img, size, filter=ours), seconds, rounds)
                p = per_call(lambda: pillow.resize(size, theirs), seconds, rounds)
                cells += [f"{k:.3f}", f"{p:.3f}", f"{p / k:.2f}"]
            name = f"{KINDS[channels]} {sw}x{sh} → {size[0]}x{size[1]}"
            print(f"| {name} | " + " | ".join(cells) + " |", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="3 short rounds instead of 7")
    parser.add_argument("--filter", default="area", choices=["area", "exact", "cubic", "lanczos"],
                        help="kaldrix's filter (default: area, the package's)")
    parser.add_argument("--filters", action="store_true",
                        help="cubic and Lanczos against Pillow's BICUBIC and LANCZOS instead")
    args = parser.parse_args()
    seconds, rounds = (0.05, 3) if args.quick else (0.2, 7)
    if args.filters:
        filters_table(seconds, rounds)
        return

    all_threads = cv2.getNumThreads()
    print(f"kaldrix {kaldrix.__version__}, OpenCV {cv2.__version__} ({all_threads} threads), "
          f"Pillow {Image.__version__}, numpy {np.__version__}, {os.cpu_count()} processors, "
          f"kaldrix's filter {args.filter}\n")
    columns = ["kaldrix 1", f"kaldrix {os.cpu_count()}", "cv2 1", f"cv2 {all_threads}",
               "Pillow", "cv2 1 / kaldrix 1", "cv2 all / kaldrix all", "Pillow / kaldrix 1"]
    print("| workload | " + " | ".join(columns) + " |")
    print("|---|" + "---:|" * len(columns))
    rng = np.random.default_rng(1)
    for name, shape, size in WORKLOADS:
        img = rng.integers(0, 256, size=shape, dtype=np.uint8)
        pillow = Image.fromarray(img)
        times = {}
        times["k1"] = per_call(lambda: kaldrix.resize(img, size, filter=args.filter), seconds,
                               rounds)
        times["kall"] = per_call(lambda: kaldrix.resize(img, size, threads=0, filter=args.filter),
                                 seconds, rounds)
        cv2.setNumThreads(1)
        times["cv1"] = per_call(lambda: cv2.resize(img, size, interpolation=cv2.INTER_LINEAR),
                                seconds, rounds)
        cv2.setNumThreads(all_threads)
        times["cvall"] = per_call(
            lambda: cv2.resize(img, size, interpolation=cv2.INTER_LINEAR), seconds, rounds)
        times["pil"] = per_call(lambda: pillow.resize(size, Image.BILINEAR), seconds, rounds)
        cells = [f"{times[k]:.3f}" for k in ("k1", "kall", "cv1", "cvall", "pil")]
        cells += [f"{times['cv1'] / times['k1']:.2f}", f"{times['cvall'] / times['kall']:.2f}",
                  f"{times['pil'] / times['k1']:.2f}"]
        print(f"| {name} | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
