#!/usr/bin/python3
"""Thumbnails of every picture in a folder, spread over a dask.distributed cluster.

    python3 examples/dask_thumbnails.py IN_DIR OUT_DIR [--box 256x256] [--workers N]
    python3 examples/dask_thumbnails.py IN_DIR OUT_DIR --scheduler tcp://HOST:8786

Each task reads one picture with Pillow, scales it with kaldrix.resize to the largest size
that fits inside the box and keeps its aspect, and writes it as a PNG of the same name
into OUT_DIR. Without --scheduler the tasks run on a LocalCluster of N worker processes on
this machine (default: one per processor); with it, on the cluster whose scheduler is at
that address, whose workers must see IN_DIR and OUT_DIR at the same paths (a shared file
system) and have kaldrix, numpy and Pillow installed.

Thumbnails are scaled with kaldrix.resize's default filter, from 1.2 on the area filter:
area averaging, flat colours kept flat, nothing aliased. filter="lanczos" is sharper, as
kaldrix-scale scales pictures.

One kaldrix thread per task: the cluster already runs a task per worker thread, and
kaldrix.resize keeps one scaler per worker thread, so each worker reuses its prepared
geometries from one picture of a size to the next.
"""

import argparse
import os
import sys
import time

import numpy as np
from PIL import Image, ImageOps

import kaldrix

PICTURE_EXTENSIONS = {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".tif", ".tiff", ".webp"}


def read_picture(path):
    """The picture at path, upright, as a uint8 array of shape (H, W), (H, W, 2) (grey and
    alpha), (H, W, 3) or (H, W, 4)."""
    with Image.open(path) as image:
        image = ImageOps.exif_transpose(image)
        if image.mode == "P":
            image = image.convert("RGBA" if "transparency" in image.info else "RGB")
        elif image.mode not in ("L", "LA", "RGB", "RGBA"):
            # Bilevel and other one-band modes to grey; CMYK and the rest to RGB(A).
            bands = image.getbands()
            image = image.convert("L" if len(bands) == 1 else "RGBA" if "A" in bands else "RGB")
        return np.asarray(image)


def thumbnail_size(width, height, box):
    """The largest (w, h) inside box = (bw, bh) with the aspect of width x height, each at
    least 1 and no larger than the picture."""
    bw, bh = box
    scale = min(bw / width, bh / height, 1.0)
    return max(1, round(width * scale)), max(1, round(height * scale))


def make_thumbnail(source, destination, box):
    """Reads source, writes its thumbnail to destination; returns destination's size."""
    picture = read_picture(source)
    size = thumbnail_size(picture.shape[1], picture.shape[0], box)
    Image.fromarray(kaldrix.resize(picture, size)).save(destination, format="PNG")
    return size


def parse_box(text):
    try:
        w, h = (int(v) for v in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected WxH, e.g. 256x256, not {text!r}")
    if w < 1 or h < 1:
        raise argparse.ArgumentTypeError(f"both sides must be at least 1, not {text!r}")
    return w, h


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("input", help="folder of pictures")
    parser.add_argument("output", help="folder for the thumbnails (made if missing)")
    parser.add_argument("--box", type=parse_box, default=(256, 256),
                        help="the box thumbnails fit inside, WxH (default 256x256)")
    parser.add_argument("--scheduler", help="a running cluster's scheduler address")
    parser.add_argument("--workers", type=int, default=os.cpu_count(),
                        help="worker processes of the LocalCluster (default: processors)")
    args = parser.parse_args(argv)

    names = sorted(n for n in os.listdir(args.input)
                   if os.path.splitext(n)[1].lower() in PICTURE_EXTENSIONS)
    os.makedirs(args.output, exist_ok=True)
    sources = [os.path.abspath(os.path.join(args.input, n)) for n in names]
    destinations = [os.path.abspath(os.path.join(args.output, os.path.splitext(n)[0] + ".png"))
                    for n in names]

    # Imported here so that read_picture and friends serve without dask too.
    from distributed import Client, LocalCluster

    started = time.monotonic()
    if args.scheduler:
        cluster = None
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        futures = client.map(make_thumbnail, sources, destinations, box=args.box, pure=False)
        sizes = client.gather(futures)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for name, (w, h) in zip(names, sizes):
        print(f"{name}: {w}x{h}")
    print(f"{len(names)} thumbnails in {time.monotonic() - started:.1f} s", file=sys.stderr)


if __name__ == "__main__":
    main()
