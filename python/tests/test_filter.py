"""The area filter through the package: the same bytes as the library gives each channel
alone, from every entry point and thread count; flat pictures stay flat; a bad filter name
is refused before anything is written."""

import numpy as np
import pytest

import kaldrix
from oracle import random_image


def per_channel(img, size):
    """Each channel scaled on its own as a 2-D array: the filter is per channel."""
    if img.ndim == 2:
        return kaldrix.resize(img, size, filter="area")
    return np.stack(
        [kaldrix.resize(np.ascontiguousarray(img[..., c]), size, filter="area")
         for c in range(img.shape[2])],
        axis=2,
    )


@pytest.mark.parametrize("channels", [None, 2, 3, 4])
@pytest.mark.parametrize("src,dst", [((400, 300), (100, 75)), ((97, 61), (13, 40)),
                                     ((64, 64), (200, 150)), ((1000, 10), (7, 3))])
def test_area_matches_each_channel_alone(channels, src, dst):
    rng = np.random.default_rng(sum(src) + sum(dst))
    img = random_image(rng, src[1], src[0], channels)
    want = per_channel(img, dst)
    assert np.array_equal(kaldrix.resize(img, dst, filter="area"), want)
    assert np.array_equal(kaldrix.resize(img, dst, filter="area", threads=3), want)
    scaler = kaldrix.Scaler(threads=2, filter="area")
    assert scaler.filter == "area"
    assert np.array_equal(scaler.resize(img, dst), want)
    # The exact filter is still the default, and differs on a reduction of noise.
    if src[0] > 2 * dst[0]:
        assert not np.array_equal(kaldrix.resize(img, dst), want)


def test_flat_stays_flat():
    img = np.full((300, 400, 4), 255, np.uint8)
    assert (kaldrix.resize(img, (37, 29), filter="area") == 255).all()
    assert (kaldrix.resize(img, (900, 700), filter="area") == 255).all()


@pytest.mark.parametrize("bad", ["Area", "lanczos", 1, None])
def test_bad_filter_is_refused(bad):
    img = np.zeros((10, 10), np.uint8)
    out = np.full((5, 5), 7, np.uint8)
    with pytest.raises(ValueError, match="filter"):
        kaldrix.resize(img, (5, 5), out=out, filter=bad)
    assert (out == 7).all()
    with pytest.raises(ValueError, match="filter"):
        kaldrix.Scaler(filter=bad)
