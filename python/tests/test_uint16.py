"""uint16 arrays: every filter within 1 of its real value at every depth (and uint8 too),
flat planes exactly flat, results clamped to 2**bits - 1, every entry point, thread count
and channel alone writing the same samples, one Scaler taking uint8 and uint16 in turn,
and frames of 10-bit planes."""

from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import kaldrix
from oracle import random_image, random_size, real_value

FILTERS = ["area", "cubic", "lanczos"]  # "exact" has no 16-bit form

GEOMETRIES = [((400, 300), (100, 75)), ((97, 61), (13, 40)), ((64, 64), (200, 150)),
              ((1000, 10), (7, 3)), ((33, 257), (250, 31)), ((3, 2), (301, 4)),
              ((200, 1), (1, 200)), ((5, 5), (5, 5))]


def edges(img, top):
    """Only 0 and top, changing from sample to sample: cubic and Lanczos overshoot both."""
    return np.where(img > img.max() // 2, top, 0).astype(img.dtype)


# (how to make the picture from (rng, height, width, channels), the dtype, bits or None
# for uint8's 8). The real value is clamped to [0, 2**bits - 1] before the comparison.
PICTURES = {
    "uint8": (lambda r, h, w, c: random_image(r, h, w, c), None),
    "uint8 edges": (lambda r, h, w, c: edges(random_image(r, h, w, c), 255), None),
    "8-bit data times 257": (lambda r, h, w, c: random_image(r, h, w, c).astype(np.uint16) * 257,
                             16),
    "16-bit noise": (lambda r, h, w, c: random_image(r, h, w, c, np.uint16), 16),
    "16-bit edges": (lambda r, h, w, c: edges(random_image(r, h, w, c, np.uint16), 65535), 16),
    "10-bit noise": (lambda r, h, w, c: random_image(r, h, w, c, np.uint16, 1023), 10),
    "10-bit edges": (lambda r, h, w, c: edges(random_image(r, h, w, c, np.uint16), 1023), 10),
    "12-bit edges": (lambda r, h, w, c: edges(random_image(r, h, w, c, np.uint16), 4095), 12),
    "9-bit noise": (lambda r, h, w, c: random_image(r, h, w, c, np.uint16, 511), 9),
    # Samples are taken as given, above 2**bits - 1 too; only the results are clamped.
    "16-bit noise as 10-bit": (lambda r, h, w, c: random_image(r, h, w, c, np.uint16), 10),
}


@pytest.mark.parametrize("picture", PICTURES)
@pytest.mark.parametrize("filter", FILTERS)
@pytest.mark.parametrize("channels", [None, 4])
@pytest.mark.parametrize("src, dst", GEOMETRIES)
def test_within_one_of_the_real_value(rng, picture, filter, channels, src, dst):
    make, bits = PICTURES[picture]
    img = make(rng, src[1], src[0], channels)
    got = (kaldrix.resize(img, dst, filter=filter) if bits is None
           else kaldrix.resize(img, dst, filter=filter, bits=bits))
    assert got.dtype == img.dtype and got.flags.c_contiguous
    assert got.shape == (dst[1], dst[0]) + img.shape[2:]
    want = real_value(img, dst, filter, 8 if bits is None else bits)
    assert np.abs(got.astype(np.float64) - want).max() <= 1


def test_bits_is_where_overshoot_stops():
    """10-bit edges through cubic and Lanczos: bits=10 stops their overshoot at 1023, which
    some samples reach, where bits=16 lets it pass; area never leaves the source's range."""
    img = np.zeros((40, 60), np.uint16)
    img[:, 30:] = 1023
    for filter in ("cubic", "lanczos"):
        ten = kaldrix.resize(img, (45, 30), filter=filter, bits=10)
        sixteen = kaldrix.resize(img, (45, 30), filter=filter)
        assert ten.max() == 1023 and sixteen.max() > 1023
        np.testing.assert_array_equal(ten, np.minimum(sixteen, 1023))
    np.testing.assert_array_equal(kaldrix.resize(img, (45, 30), bits=10),
                                  kaldrix.resize(img, (45, 30)))
    assert kaldrix.resize(img, (45, 30)).max() == 1023


@pytest.mark.parametrize("filter", FILTERS)
@pytest.mark.parametrize("bits", [9, 10, 12, 16])
def test_flat_stays_flat(rng, filter, bits):
    top = 2**bits - 1
    for value in (0, 1, int(rng.integers(2, top)), top - 1, top):
        for channels in (None, 4):
            img = np.full((300, 400) + ((channels,) if channels else ()), value, np.uint16)
            for size in ((37, 29), (900, 700), (400, 300)):
                got = kaldrix.resize(img, size, filter=filter, bits=bits)
                assert got.dtype == np.uint16 and (got == value).all(), (value, size)


def per_channel(img, size, filter, bits):
    if img.ndim == 2:
        return kaldrix.resize(img, size, filter=filter, bits=bits)
    return np.stack([kaldrix.resize(np.ascontiguousarray(img[..., c]), size, filter=filter,
                                    bits=bits) for c in range(img.shape[2])], axis=2)


@pytest.mark.parametrize("filter", FILTERS)
@pytest.mark.parametrize("channels", [None, 2, 3, 4])
@pytest.mark.parametrize("src, dst", GEOMETRIES[:5])
def test_every_entry_point_writes_each_channel_alone(rng, filter, channels, src, dst):
    img = random_image(rng, src[1], src[0], channels, np.uint16)
    for bits in (16, 12):
        want = per_channel(img, dst, filter, bits)
        assert np.array_equal(kaldrix.resize(img, dst, filter=filter, bits=bits), want)
        assert np.array_equal(kaldrix.resize(img, dst, 3, None, filter, bits), want)
        scaler = kaldrix.Scaler(threads=2, filter=filter)
        assert np.array_equal(scaler.resize(img, dst, bits=bits), want)
        assert np.array_equal(scaler.scale([img], [dst], bits=bits)[0], want)


@pytest.mark.parametrize("threads", [0, 2, 3, 8])
def test_thread_counts_write_the_same_samples(rng, threads):
    scaler = kaldrix.Scaler(threads, filter="lanczos")
    for shape, size in [((1080, 1920, 4), (1280, 720)), ((540, 960), (1920, 1080)),
                        ((37, 53, 3), (101, 7))]:
        img = random_image(rng, *shape, dtype=np.uint16)
        want = kaldrix.resize(img, size, filter="lanczos")
        np.testing.assert_array_equal(kaldrix.resize(img, size, threads=threads,
                                                     filter="lanczos"), want)
        np.testing.assert_array_equal(scaler.resize(img, size), want)


def test_one_scaler_takes_uint8_and_uint16_in_turn(rng):
    """Each plane keeps a prepared geometry per sample type: going back and forth on one
    geometry, and between geometries, writes what fresh scalers write."""
    geometries = [((int(rng.integers(1, 90)), int(rng.integers(1, 90)), c), random_size(rng, 90))
                  for c in (1, 3, 4)]
    for threads in (1, 3):
        scaler = kaldrix.Scaler(threads, filter="cubic")
        for _ in range(30):
            (h, w, c), size = geometries[int(rng.integers(len(geometries)))]
            dtype = [np.uint8, np.uint16][int(rng.integers(2))]
            img = random_image(rng, h, w, c, dtype)
            want = kaldrix.Scaler(filter="cubic").resize(img, size)
            np.testing.assert_array_equal(scaler.resize(img, size), want)
            # kaldrix.resize's scaler of this thread, too.
            np.testing.assert_array_equal(kaldrix.resize(img, size, threads=threads,
                                                         filter="cubic"), want)


def test_many_threads_at_once_with_both_sample_types(rng):
    cases = []
    for _ in range(48):
        channels = [None, 1, 2, 3, 4][int(rng.integers(5))]
        dtype = [np.uint8, np.uint16][int(rng.integers(2))]
        # Sides below 256, whatever size: Lanczos reduces by 256:1 at most.
        img = random_image(rng, int(rng.integers(1, 256)), int(rng.integers(1, 256)), channels,
                           dtype)
        size = random_size(rng, 400)
        cases.append((img, size, [1, 2, 0][int(rng.integers(3))],
                      kaldrix.Scaler(filter="lanczos").resize(img, size)))

    def run(case):
        img, size, threads, _ = case
        return kaldrix.resize(img, size, threads=threads, filter="lanczos")

    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(run, cases))
    for (img, size, threads, want), got in zip(cases, results):
        np.testing.assert_array_equal(got, want, err_msg=f"{img.dtype} threads={threads}")


def padded_frame(rng, planes, bits):
    """One uint16 buffer holding every plane, each with padded rows, as a decoder's 10-bit
    frame has: planes is a list of (height, width, channels); returns the views."""
    strides = [w * c + int(rng.integers(0, 17)) for h, w, c in planes]
    buffer = random_image(rng, sum(h * s for (h, _, _), s in zip(planes, strides)), 1,
                          dtype=np.uint16, top=2**bits - 1)[:, 0]
    views, start = [], 0
    for (h, w, c), s in zip(planes, strides):
        view = buffer[start : start + h * s].reshape(h, s)[:, : w * c]
        views.append(view if c == 1 else view.reshape(h, w, c))
        start += h * s
    return buffer, views


@pytest.mark.parametrize("layout", ["I010", "P010 as 16 bits", "I012 from a flipped frame"])
def test_frames_through_scale(rng, layout):
    bits = {"I010": 10, "P010 as 16 bits": 16, "I012 from a flipped frame": 12}[layout]
    scaler = kaldrix.Scaler(2, filter="lanczos")
    for _ in range(3):
        w, h = 2 * int(rng.integers(1, 200)), 2 * int(rng.integers(1, 120))
        w2, h2 = 2 * int(rng.integers(1, 200)), 2 * int(rng.integers(1, 120))
        chroma = [(2, 2)] if layout.startswith("P010") else [(1, 1), (1, 1)]
        shapes = [(h, w, 1)] + [(h // 2, w // 2, c) for c, _ in chroma]
        out_shapes = [(h2, w2, 1)] + [(h2 // 2, w2 // 2, c) for c, _ in chroma]
        sizes = [(ow, oh) for oh, ow, _ in out_shapes]
        _, planes = padded_frame(rng, shapes, bits)
        if layout.endswith("flipped frame"):
            planes = [p[::-1] for p in planes]
        want = [kaldrix.resize(np.ascontiguousarray(p), s, filter="lanczos", bits=bits)
                for p, s in zip(planes, sizes)]
        for got, w_ in zip(scaler.scale(planes, sizes, bits=bits), want):
            np.testing.assert_array_equal(got, w_)
            assert got.max() <= 2**bits - 1
        dst_buffer, outs = padded_frame(rng, out_shapes, bits)
        before = dst_buffer.copy()
        results = scaler.scale(planes, sizes, out=outs, bits=bits)
        assert all(r is o for r, o in zip(results, outs))
        written = np.zeros(dst_buffer.shape, bool)
        for o, w_ in zip(outs, want):
            np.testing.assert_array_equal(o, w_)
            offset = (o.__array_interface__["data"][0]
                      - dst_buffer.__array_interface__["data"][0]) // 2
            row = o.shape[1] * (o.shape[2] if o.ndim == 3 else 1)
            for r in range(o.shape[0]):
                start = offset + r * o.strides[0] // 2
                written[start : start + row] = True
        # Only the planes' own samples changed: the padding is as it was.
        np.testing.assert_array_equal(dst_buffer[~written], before[~written])


def test_an_out_the_library_cannot_write_gets_the_samples_through_a_stand_in(rng):
    """An out in the other byte order, or at an odd address, is written through a stand-in
    in the machine's order: its values, read as numpy reads them, are the samples."""
    img = random_image(rng, 70, 90, 3, np.uint16)
    want = kaldrix.resize(img, (50, 40), filter="cubic", bits=12)
    swapped = np.zeros((40, 50, 3), np.dtype(np.uint16).newbyteorder())
    raw = np.zeros(want.nbytes + 1, np.uint8)
    odd = raw[1:].view(np.uint16).reshape(want.shape)
    for out in (swapped, odd):
        assert kaldrix.resize(img, (50, 40), out=out, filter="cubic", bits=12) is out
        np.testing.assert_array_equal(out, want)
    assert raw[0] == 0
