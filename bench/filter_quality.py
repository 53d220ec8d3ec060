#!/usr/bin/python3
"""The cubic and Lanczos filters' quality: against their definition evaluated in double
precision, against Pillow, and enlarging a reduced photograph back beside OpenCV.

    /usr/bin/python3 bench/filter_quality.py --library build/linux-x64/libkaldrix.so
        [--photo PATH]

kaldrix is called through its C interface (ctypes on the module given), so the report needs
no Python package. The photograph defaults to motorcycle_left.png of scikit-image's sample
data, the one scripts/bench uses (unpacked from Debian's python3-skimage when it is not
installed), cut to a multiple of 8 on each side so that every reduction is exact.

1. The definition: each direction's taps are the source samples whose centres lie within
   support x max(S/D, 1) of the output sample's centre (j + 0.5) S/D, weighted by the kernel
   stretched by the reduction and renormalised inside the picture; evaluated in double
   precision, clamped, not rounded. PSNR of kaldrix and of Pillow (which rounds to 8 bits
   between its two passes) against it, at 2:1, 4:1 and 8:1 and enlarged 2x and 4x.
2. The round trip: the photograph reduced 2:1 and 4:1 by OpenCV's INTER_AREA (the same
   reduction for every method), enlarged back to its size, PSNR against the original.
"""

import argparse
import ctypes
import math
import os
import sys

import cv2
import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import thumbnail_bench  # noqa: E402  (the sample photographs)

FILTERS = {"exact": 0, "area": 1, "cubic": 2, "lanczos": 3}


class SrcPlane(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("stride", ctypes.c_ssize_t),
                ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("channels", ctypes.c_int32)]


class Kaldrix:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.kaldrix_version.restype = ctypes.c_char_p
        self.version = self.lib.kaldrix_version().decode()
        self.scaler = ctypes.c_void_p()
        if self.lib.kaldrix_scaler_create(ctypes.byref(self.scaler), 1) != 0:
            sys.exit("filter_quality: kaldrix_scaler_create failed")

    def resize(self, img, size, filt):
        img = np.ascontiguousarray(img)
        h, w = img.shape[:2]
        c = 1 if img.ndim == 2 else img.shape[2]
        out = np.empty((size[1], size[0]) + (() if c == 1 else (c,)), np.uint8)
        if self.lib.kaldrix_scaler_set_filter(self.scaler, FILTERS[filt]) != 0:
            raise RuntimeError(f"kaldrix {self.version} has no {filt} filter")
        src = SrcPlane(img.ctypes.data, w * c, w, h, c)
        dst = SrcPlane(out.ctypes.data, size[0] * c, size[0], size[1], c)
        status = self.lib.kaldrix_scale(self.scaler, ctypes.byref(src), ctypes.byref(dst), 1)
        if status != 0:
            raise RuntimeError(f"kaldrix_scale: status {status}")
        return out


def keys(t):
    a, t = -0.5, np.abs(t)
    return np.where(t < 1, ((a + 2) * t - (a + 3)) * t * t + 1,
                    np.where(t < 2, ((a * t - 5 * a) * t + 8 * a) * t - 4 * a, 0.0))


def lanczos(t):
    return np.where(np.abs(t) < 3, np.sinc(t) * np.sinc(t / 3), 0.0)


KERNELS = {"cubic": (keys, 2), "lanczos": (lanczos, 3)}


def weights(kernel, support, src, dst):
    scale = max(src / dst, 1.0)
    matrix = np.zeros((dst, src))
    for j in range(dst):
        centre = (j + 0.5) * src / dst
        lo = max(0, int(math.floor(centre - support * scale)))
        hi = min(src, int(math.ceil(centre + support * scale)) + 1)
        i = np.arange(lo, hi)
        t = (i + 0.5 - centre) / scale
        w = np.where(np.abs(t) < support, kernel(t), 0.0)
        matrix[j, lo:hi] = w / w.sum()
    return matrix


def defined(img, size, filt):
    kernel, support = KERNELS[filt]
    f = np.asarray(img, np.float64)
    wy = weights(kernel, support, f.shape[0], size[1])
    wx = weights(kernel, support, f.shape[1], size[0])
    return np.clip(np.stack([wy @ f[:, :, c] @ wx.T for c in range(f.shape[2])], axis=2), 0, 255)


def psnr(got, want):
    err = np.mean((np.asarray(got, np.float64) - np.asarray(want, np.float64)) ** 2)
    return 10 * math.log10(255 * 255 / err) if err > 0 else float("inf")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--library", required=True, help="libkaldrix.so to measure")
    parser.add_argument("--photo", help="an RGB photograph (PNG or JPEG)")
    parser.add_argument("--work", default="build/photo", help="where python3-skimage goes")
    args = parser.parse_args()
    k = Kaldrix(os.path.abspath(args.library))
    path = args.photo or os.path.join(thumbnail_bench.photo_folder(args.work),
                                      "motorcycle_left.png")
    photo = np.asarray(Image.open(path).convert("RGB"))
    photo = np.ascontiguousarray(photo[:photo.shape[0] // 8 * 8, :photo.shape[1] // 8 * 8])
    h, w = photo.shape[:2]
    cv2.setNumThreads(1)
    print(f"kaldrix {k.version}, Pillow {Image.__version__}, OpenCV {cv2.__version__}; "
          f"{os.path.basename(path)} cut to {w}x{h}, RGB\n")

    print("Against the definition in double precision (PSNR, dB):\n")
    print("| geometry | kaldrix CUBIC | Pillow BICUBIC | kaldrix LANCZOS | Pillow LANCZOS |")
    print("|---|---:|---:|---:|---:|")
    pillow_filters = {"cubic": Image.BICUBIC, "lanczos": Image.LANCZOS}
    for name, factor in (("2:1", 0.5), ("4:1", 0.25), ("8:1", 0.125), ("×2", 2), ("×4", 4)):
        size = (round(w * factor), round(h * factor))
        cells = []
        for filt in ("cubic", "lanczos"):
            want = defined(photo, size, filt)
            try:
                cells.append(f"{psnr(k.resize(photo, size, filt), want):.2f}")
            except RuntimeError as e:
                cells.append(str(e))
            theirs = np.asarray(Image.fromarray(photo).resize(size, pillow_filters[filt]))
            cells.append(f"{psnr(theirs, want):.2f}")
        print(f"| {name} ({w}x{h} → {size[0]}x{size[1]}) | " + " | ".join(cells) + " |",
              flush=True)

    print("\nReduced by INTER_AREA, enlarged back (PSNR against the original, dB):\n")
    methods = [
        ("kaldrix AREA", lambda img, s: k.resize(img, s, "area")),
        ("kaldrix CUBIC", lambda img, s: k.resize(img, s, "cubic")),
        ("kaldrix LANCZOS", lambda img, s: k.resize(img, s, "lanczos")),
        ("cv INTER_LINEAR", lambda img, s: cv2.resize(img, s, interpolation=cv2.INTER_LINEAR)),
        ("cv INTER_CUBIC", lambda img, s: cv2.resize(img, s, interpolation=cv2.INTER_CUBIC)),
        ("cv INTER_LANCZOS4",
         lambda img, s: cv2.resize(img, s, interpolation=cv2.INTER_LANCZOS4)),
        ("Pillow LANCZOS",
         lambda img, s: np.asarray(Image.fromarray(img).resize(s, Image.LANCZOS))),
    ]
    print("| reduced | " + " | ".join(name for name, _ in methods) + " |")
    print("|---|" + "---:|" * len(methods))
    for ratio in (2, 4):
        small = cv2.resize(photo, (w // ratio, h // ratio), interpolation=cv2.INTER_AREA)
        cells = []
        for _, method in methods:
            try:
                cells.append(f"{psnr(method(small, (w, h)), photo):.2f}")
            except RuntimeError as e:
                cells.append(str(e))
        print(f"| {ratio}:1 | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
