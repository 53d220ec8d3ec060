"""examples/dask_thumbnails.py on a cluster of two worker processes, on its own LocalCluster
and on a scheduler given by address: every thumbnail equals kaldrix.resize's in this
process."""

import pathlib
import runpy
import subprocess
import sys
import types

import numpy as np
import pytest
from PIL import Image

import kaldrix

# Debian's distributed starts its event loop in a way that tornado now warns about.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "dask_thumbnails.py"
BOX = (64, 48)


def load_example():
    """The example's functions, run as a module of that name (its command line stays idle)."""
    return types.SimpleNamespace(**runpy.run_path(str(EXAMPLE), run_name="dask_thumbnails"))


@pytest.fixture
def pictures(tmp_path, rng):
    """A few pictures of each kind the example reads, sizes above and below the box."""
    folder = tmp_path / "in"
    folder.mkdir()
    made = [
        ("grey.png", "L", (300, 200)),
        ("rgb.png", "RGB", (123, 457)),
        ("rgba.png", "RGBA", (640, 480)),
        ("grey-alpha.png", "LA", (97, 61)),
        ("small.png", "RGB", (20, 10)),
        ("photo.jpg", "RGB", (400, 300)),
        ("palette.gif", "P", (150, 90)),
        ("bilevel.png", "1", (77, 55)),
        ("cmyk.jpg", "CMYK", (90, 120)),
    ]
    for name, mode, (w, h) in made:
        made_from = mode if mode in ("L", "LA", "RGB", "RGBA") else "RGB"
        data = rng.integers(0, 256, size=(h, w, len(made_from)), dtype=np.uint8)
        image = Image.fromarray(data[:, :, 0] if made_from == "L" else data, made_from)
        image.convert(mode).save(folder / name)
    (folder / "notes.txt").write_text("not a picture\n")
    return folder, [name for name, _, _ in made]


def check_thumbnails(folder, out, names):
    example = load_example()
    for name in names:
        picture = example.read_picture(folder / name)
        size = example.thumbnail_size(picture.shape[1], picture.shape[0], BOX)
        assert size[0] <= BOX[0] and size[1] <= BOX[1]
        want = kaldrix.resize(picture, size)
        with Image.open(out / (pathlib.Path(name).stem + ".png")) as written:
            got = np.asarray(written)
        np.testing.assert_array_equal(got, want, err_msg=name)
    assert sorted(p.name for p in out.iterdir()) == sorted(
        pathlib.Path(n).stem + ".png" for n in names)


def run_example(*args):
    run = subprocess.run([sys.executable, str(EXAMPLE), *map(str, args)], capture_output=True,
                         text=True, timeout=240)
    assert run.returncode == 0, run.stderr
    return run


def test_on_its_own_local_cluster(pictures, tmp_path):
    folder, names = pictures
    run = run_example(folder, tmp_path / "out", "--box", "64x48", "--workers", 2)
    assert "palette.gif: " in run.stdout
    check_thumbnails(folder, tmp_path / "out", names)


def test_on_a_scheduler_given_by_address(pictures, tmp_path):
    from distributed import LocalCluster

    folder, names = pictures
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster:
        run_example(folder, tmp_path / "out", "--box", "64x48",
                    "--scheduler", cluster.scheduler_address)
    check_thumbnails(folder, tmp_path / "out", names)


def test_thumbnail_sizes():
    size = load_example().thumbnail_size
    assert size(640, 480, (64, 48)) == (64, 48)
    assert size(480, 640, (64, 48)) == (36, 48)
    assert size(20, 10, (64, 48)) == (20, 10)  # never enlarged
    assert size(10000, 1, (64, 48)) == (64, 1)  # never below one
