#!/usr/bin/python3
"""kaldrix-scale's default thumbnails against vipsthumbnail: quality and the time of a batch.

    /usr/bin/python3 bench/thumbnail_bench.py --tool build/linux-x64/tools/kaldrix-scale
        [--photos DIR] [--files 100] [--rounds 3] [--work DIR]

The pictures are mosaics of 3000x2000: tiles of 500x500 cut at random from the colour and grey
photographs of scikit-image's sample data (Debian's python3-skimage, unpacked from its
package when it is not installed), each at its own resolution, so the mosaic is detailed
everywhere, saved as JPEG (quality 92, 4:2:0). Quality: the PSNR of each thumbnail 256 wide
against the definition of Lanczos (3 lobes, the kernel stretched by the reduction, the
weights inside the picture renormalised) evaluated in double precision on the full
decode. Time: the whole batch, kaldrix-scale in its batch mode (one process, -o) against
vipsthumbnail run by xargs -P with one process per processor, both writing JPEG at quality
85; the best of the rounds, the two taking turns.
"""

import argparse
import glob
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

SKIMAGE_DATA = "usr/lib/python3/dist-packages/skimage/data"
TILE = 500
MOSAIC = (3000, 2000)
WIDTH = 256


def photo_folder(work):
    """The sample photographs: installed, or unpacked from python3-skimage's package."""
    if os.path.isdir("/" + SKIMAGE_DATA):
        return "/" + SKIMAGE_DATA
    folder = os.path.join(work, "skimage", SKIMAGE_DATA)
    if not os.path.isdir(folder):
        unpack = os.path.join(work, "skimage")
        os.makedirs(unpack, exist_ok=True)
        subprocess.run(["apt-get", "download", "-qq", "python3-skimage"], cwd=unpack, check=True)
        deb = glob.glob(os.path.join(unpack, "python3-skimage_*.deb"))[0]
        tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", unpack, "--wildcards", f"./{SKIMAGE_DATA}/*.png",
                        f"./{SKIMAGE_DATA}/*.jpg"], stdin=tar.stdout, check=True)
        tar.wait()
    return folder


def photographs(folder):
    """Every photograph at least one tile large, as RGB arrays."""
    names = ["astronaut.png", "brick.png", "camera.png", "cell.png", "grass.png", "gravel.png",
             "hubble_deep_field.jpg", "ihc.png", "moon.png", "motorcycle_left.png",
             "motorcycle_right.png", "retina.jpg"]
    photos = []
    for name in names:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            photo = np.asarray(Image.open(path).convert("RGB"))
            if photo.shape[0] >= TILE and photo.shape[1] >= TILE:
                photos.append(photo)
    if len(photos) < 4:
        sys.exit(f"thumbnail_bench: too few photographs in {folder}")
    return photos


def mosaic(photos, seed):
    rng = np.random.default_rng(seed)
    out = np.empty((MOSAIC[1], MOSAIC[0], 3), np.uint8)
    for y in range(0, MOSAIC[1], TILE):
        for x in range(0, MOSAIC[0], TILE):
            photo = photos[rng.integers(len(photos))]
            top = rng.integers(photo.shape[0] - TILE + 1)
            left = rng.integers(photo.shape[1] - TILE + 1)
            out[y:y + TILE, x:x + TILE] = photo[top:top + TILE, left:left + TILE]
    return out


def lanczos_weights(src, dst):
    """The weights of one direction as a dst x src matrix, by the definition."""
    scale = max(src / dst, 1.0)
    support = 3 * scale
    matrix = np.zeros((dst, src))
    for j in range(dst):
        centre = (j + 0.5) * src / dst
        lo = max(0, int(math.floor(centre - support)))
        hi = min(src, int(math.ceil(centre + support)) + 1)
        i = np.arange(lo, hi)
        t = (i + 0.5 - centre) / scale
        w = np.where(np.abs(t) < 3, np.sinc(t) * np.sinc(t / 3), 0.0)
        matrix[j, lo:hi] = w / w.sum()
    return matrix


def reference(jpeg, size):
    full = np.asarray(Image.open(jpeg).convert("RGB"), np.float64)
    wy = lanczos_weights(full.shape[0], size[1])
    wx = lanczos_weights(full.shape[1], size[0])
    return np.stack([wy @ full[:, :, c] @ wx.T for c in range(3)], axis=2)


def psnr(got, want):
    err = np.mean((np.asarray(got, np.float64) - np.clip(want, 0, 255)) ** 2)
    return 10 * math.log10(255 * 255 / err) if err > 0 else float("inf")


def read(path):
    return np.asarray(Image.open(path).convert("RGB"))


def best_time(command, rounds, outdir):
    best = float("inf")
    for _ in range(rounds):
        shutil.rmtree(outdir, ignore_errors=True)
        os.makedirs(outdir)
        start = time.perf_counter()
        subprocess.run(command, check=True, shell=isinstance(command, str))
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True, help="the kaldrix-scale to measure")
    parser.add_argument("--photos", help="a folder of scikit-image's sample photographs")
    parser.add_argument("--files", type=int, default=100, help="mosaics in the batch")
    parser.add_argument("--rounds", type=int, default=3, help="timed rounds of each batch")
    parser.add_argument("--quality-files", type=int, default=5,
                        help="mosaics whose thumbnails are compared with the reference")
    parser.add_argument("--work", help="a folder for the pictures (default: a temporary one)")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    work = args.work or tempfile.mkdtemp(prefix="kaldrix-thumbs-")
    os.makedirs(work, exist_ok=True)
    photos = photographs(args.photos or photo_folder(work))
    inputs = os.path.join(work, "in")
    os.makedirs(inputs, exist_ok=True)
    jpegs = []
    for seed in range(max(args.files, args.quality_files)):
        path = os.path.join(inputs, f"mosaic{seed:03d}.jpg")
        if not os.path.exists(path):
            Image.fromarray(mosaic(photos, seed)).save(path, quality=92)
        jpegs.append(path)

    vips = subprocess.run(["vipsthumbnail", "--vips-version"], capture_output=True,
                          text=True).stdout.strip()
    print(f"{len(photos)} photographs, {os.cpu_count()} processors, {vips}\n")
    print("| mosaic | kaldrix-scale | --no-shrink-on-load | vipsthumbnail | kaldrix − vips |")
    print("|---|---:|---:|---:|---:|")
    out = os.path.join(work, "quality")
    os.makedirs(out, exist_ok=True)
    sums = [0.0, 0.0, 0.0]
    for jpeg in jpegs[:args.quality_files]:
        stem = os.path.splitext(os.path.basename(jpeg))[0]
        ours, full, theirs = (os.path.join(out, f"{stem}-{k}.png") for k in ("k", "kfull", "v"))
        subprocess.run([tool, "-q", "-W", str(WIDTH), jpeg, ours], check=True)
        subprocess.run([tool, "-q", "--no-shrink-on-load", "-W", str(WIDTH), jpeg, full],
                       check=True)
        subprocess.run(["vipsthumbnail", "-s", str(WIDTH), "-o", theirs, jpeg], check=True)
        got = [read(p) for p in (ours, full, theirs)]
        size = (got[0].shape[1], got[0].shape[0])
        if any(g.shape != got[0].shape for g in got):
            sys.exit(f"thumbnail_bench: sizes differ: {[g.shape for g in got]}")
        want = reference(jpeg, size)
        scores = [psnr(g, want) for g in got]
        sums = [s + v for s, v in zip(sums, scores)]
        print(f"| {stem} ({size[0]}x{size[1]}) | " + " | ".join(f"{v:.2f}" for v in scores) +
              f" | {scores[0] - scores[2]:+.2f} |", flush=True)
    mean = [s / args.quality_files for s in sums]
    print(f"| mean | " + " | ".join(f"{v:.2f}" for v in mean) + f" | {mean[0] - mean[2]:+.2f} |")

    batch = jpegs[:args.files]
    ours_dir, theirs_dir = os.path.join(work, "k"), os.path.join(work, "v")
    ours_cmd = [tool, "-q", "-W", str(WIDTH), "--quality", "85", "-o", ours_dir, "--name",
                "%s.jpg", *batch]
    theirs_cmd = (f"printf '%s\\n' {' '.join(batch)} | xargs -P {os.cpu_count()} -n 1 "
                  f"vipsthumbnail -s {WIDTH} -o '{theirs_dir}/%s.jpg[Q=85]'")
    ours_time = theirs_time = float("inf")
    for _ in range(args.rounds):
        ours_time = min(ours_time, best_time(ours_cmd, 1, ours_dir))
        theirs_time = min(theirs_time, best_time(theirs_cmd, 1, theirs_dir))
    print(f"\n{len(batch)} JPEGs of 3000x2000 to 256 wide, best of {args.rounds}: "
          f"kaldrix-scale -o {ours_time:.2f} s, vipsthumbnail under xargs -P "
          f"{os.cpu_count()} {theirs_time:.2f} s, ratio {theirs_time / ours_time:.2f}")
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
