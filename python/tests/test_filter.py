"""The filters through the package: each gives the bytes the library gives each channel
alone, from every entry point and thread count; flat pictures stay flat; "area" is the
default; a bad filter is refused before anything is written."""

import numpy as np
import pytest

import kaldrix
from oracle import expected, random_image

# The library's cubic and Lanczos come with its version 1.2; before it, their cases skip.
NEEDS_1_2 = pytest.mark.skipif(
    tuple(int(p) for p in kaldrix.__version__.split(".")[:2]) < (1, 2),
    reason="the library's cubic and Lanczos come with 1.2")

# The filters whose bytes the package must pass on as the library writes them; "exact"
# has the stronger oracle of test_resize.py (ScalerResize itself).
FILTERS = ["area", pytest.param("cubic", marks=NEEDS_1_2),
           pytest.param("lanczos", marks=NEEDS_1_2)]


def per_channel(img, size, filter):
    """Each channel scaled on its own as a 2-D array: every filter is per channel."""
    if img.ndim == 2:
        return kaldrix.resize(img, size, filter=filter)
    return np.stack(
        [kaldrix.resize(np.ascontiguousarray(img[..., c]), size, filter=filter)
         for c in range(img.shape[2])],
        axis=2,
    )


@pytest.mark.parametrize("filter", FILTERS)
@pytest.mark.parametrize("channels", [None, 2, 3, 4])
@pytest.mark.parametrize("src,dst", [((400, 300), (100, 75)), ((97, 61), (13, 40)),
                                     ((64, 64), (200, 150)), ((1000, 10), (7, 3))])
def test_a_filter_matches_each_channel_alone(filter, channels, src, dst):
    rng = np.random.default_rng(sum(src) + sum(dst))
    img = random_image(rng, src[1], src[0], channels)
    want = per_channel(img, dst, filter)
    assert np.array_equal(kaldrix.resize(img, dst, filter=filter), want)
    assert np.array_equal(kaldrix.resize(img, dst, filter=filter, threads=3), want)
    scaler = kaldrix.Scaler(threads=2, filter=filter)
    assert scaler.filter == filter
    assert np.array_equal(scaler.resize(img, dst), want)
    # Not the exact arithmetic: on a reduction of noise they differ.
    if src[0] > 2 * dst[0]:
        assert not np.array_equal(kaldrix.resize(img, dst, filter="exact"), want)


def test_area_is_the_default():
    rng = np.random.default_rng(7)
    img = random_image(rng, 300, 400, 3)
    want = kaldrix.resize(img, (90, 70), filter="area")
    assert np.array_equal(kaldrix.resize(img, (90, 70)), want)
    assert kaldrix.Scaler().filter == "area"
    assert np.array_equal(kaldrix.Scaler().resize(img, (90, 70)), want)
    assert np.array_equal(kaldrix.Scaler().scale([img], [(90, 70)])[0], want)
    # "exact" stays one word away, and is ScalerResize's arithmetic.
    assert np.array_equal(kaldrix.resize(img, (90, 70), filter="exact"), expected(img, (90, 70)))
    assert np.array_equal(kaldrix.Scaler(filter="exact").resize(img, (90, 70)),
                          expected(img, (90, 70)))


@pytest.mark.parametrize("filter", FILTERS)
def test_flat_stays_flat(filter):
    for value in (0, 1, 128, 254, 255):
        img = np.full((300, 400, 4), value, np.uint8)
        assert (kaldrix.resize(img, (37, 29), filter=filter) == value).all()
        assert (kaldrix.resize(img, (900, 700), filter=filter) == value).all()


@pytest.mark.parametrize("bad, exception", [("Area", ValueError), ("bilinear", ValueError),
                                            ("x" * 1000, ValueError), (1, TypeError),
                                            (None, TypeError), (b"area", TypeError)])
def test_bad_filter_is_refused(bad, exception):
    img = np.zeros((10, 10), np.uint8)
    out = np.full((5, 5), 7, np.uint8)
    with pytest.raises(exception, match="filter must be \"exact\", \"area\", \"cubic\" or "
                                        "\"lanczos\"") as raised:
        kaldrix.resize(img, (5, 5), out=out, filter=bad)
    assert len(str(raised.value)) < 200
    assert (out == 7).all()
    with pytest.raises(exception, match="filter"):
        kaldrix.Scaler(filter=bad)
