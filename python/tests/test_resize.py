"""Every byte kaldrix.resize and kaldrix.Scaler write equals the oracle's (each channel
scaled on its own by ScalerResize), whatever the arrays' layout; nothing else of an out's
base array changes; and only the layouts a stride cannot walk are copied (seen in the
memory numpy allocates during a call). uint16 arrays, under the same rules, write what
their packed copies give."""

import tracemalloc

import numpy as np
import pytest

import kaldrix
from oracle import expected, random_image, random_size

CHANNELS = [None, 1, 2, 3, 4]  # None: a 2-D array
DTYPES = [np.uint8, np.uint16]


def packed_result(img, size):
    """What a call on img must write, from its packed copy: ScalerResize's bytes for uint8;
    for uint16, which "exact" cannot scale, the area filter's samples."""
    packed = np.ascontiguousarray(img, dtype=img.dtype.newbyteorder("="))
    return expected(packed, size) if img.dtype == np.uint8 else kaldrix.resize(packed, size)


def filter_for(dtype):
    return "exact" if dtype == np.uint8 else "area"


def crop(a):
    """a as a crop of a larger picture: padded rows, an offset start."""
    h, w = a.shape[:2]
    big = np.zeros((h + 3, w + 5) + a.shape[2:], a.dtype)
    big[2 : 2 + h, 3 : 3 + w] = a
    return big[2 : 2 + h, 3 : 3 + w]


def odd_address(a):
    """a in memory that begins one byte past an even address."""
    raw = np.zeros(a.nbytes + 1, np.uint8)
    b = raw[1:].view(a.dtype).reshape(a.shape)
    b[...] = a
    return b


def odd_row_step(a):
    """a with its rows an odd number of bytes apart."""
    row = a[0].nbytes
    raw = np.zeros(a.shape[0] * (row + 1), np.uint8)
    b = np.ndarray(a.shape, a.dtype, raw, 0, (row + 1,) + a.strides[1:])
    b[...] = a
    return b


# Layouts read through their strides, then layouts that are copied once: every one must
# give the same bytes as the packed picture.
LAYOUTS = {
    "packed": lambda a: a,
    "crop": crop,
    "flipped rows": lambda a: np.ascontiguousarray(a[::-1])[::-1],
    "every other row": lambda a: np.repeat(a, 2, axis=0)[::2],
    "flipped crop": lambda a: crop(np.ascontiguousarray(a[::-1]))[::-1],
    "every other column": lambda a: np.repeat(a, 2, axis=1)[:, ::2],
    "flipped columns": lambda a: np.ascontiguousarray(a[:, ::-1])[:, ::-1],
    "Fortran order": np.asfortranarray,
    "transposed": lambda a: np.ascontiguousarray(np.swapaxes(a, 0, 1)).swapaxes(0, 1),
    "broadcast rows": lambda a: np.broadcast_to(a[:1], a.shape),
    "channels of a wider array": lambda a: (
        np.concatenate([a, a[..., :1]], axis=2)[..., : a.shape[2]] if a.ndim == 3 else a
    ),
    "channels reversed": lambda a: np.ascontiguousarray(a[..., ::-1])[..., ::-1],
    # Nothing to a uint8 array; for uint16 what the library does not take.
    "other byte order": lambda a: a.astype(a.dtype.newbyteorder()),
    "odd address": odd_address,
    "odd row step": odd_row_step,
}


# The layouts of LAYOUTS read in place, for a picture of more than one row and column.
IN_PLACE = {"packed", "crop", "flipped rows", "every other row", "flipped crop"}
IN_PLACE_AS_UINT8 = {"other byte order", "odd address", "odd row step"}


def read_in_place(layout, channels, dtype=np.uint8):
    if layout == "channels of a wider array":
        return channels is None  # a 2-D array is given as it is
    if layout == "channels reversed":
        return channels == 1  # a single channel has no channel step to break
    return layout in IN_PLACE or (dtype == np.uint8 and layout in IN_PLACE_AS_UINT8)


def traced_peak(call):
    """The most memory numpy and Python held at once during call, beyond what they held."""
    tracemalloc.start()
    try:
        tracemalloc.reset_peak()
        before, _ = tracemalloc.get_traced_memory()
        call()
        return tracemalloc.get_traced_memory()[1] - before
    finally:
        tracemalloc.stop()


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("channels", CHANNELS)
@pytest.mark.parametrize("layout", LAYOUTS)
def test_only_other_layouts_are_copied(layout, channels, dtype):
    img = LAYOUTS[layout](np.zeros((300, 400) + ((channels,) if channels else ()), dtype))
    copied = traced_peak(lambda: kaldrix.resize(img, (4, 4), filter=filter_for(dtype))) >= img.nbytes
    assert copied != read_in_place(layout, channels, dtype)


@pytest.mark.parametrize("dtype", DTYPES)
def test_only_an_out_of_another_layout_goes_through_a_stand_in(dtype):
    canvas = np.zeros((300, 900, 3), dtype)
    img = np.zeros((2, 2, 3), dtype)
    call = lambda out: kaldrix.resize(img, (400, 240), out=out, filter=filter_for(dtype))
    region = canvas[10:250, 20:420]
    assert traced_peak(lambda: call(region)) < region.nbytes // 2
    columns = canvas[10:250, 20:820:2]
    assert traced_peak(lambda: call(columns)) >= columns.nbytes
    if dtype != np.uint8:
        swapped = np.zeros((240, 400, 3), np.dtype(dtype).newbyteorder())
        assert traced_peak(lambda: call(swapped)) >= swapped.nbytes


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("channels", CHANNELS)
@pytest.mark.parametrize("layout", LAYOUTS)
def test_every_layout_matches_the_packed_planes(rng, layout, channels, dtype):
    for _ in range(4):
        h, w = int(rng.integers(1, 120)), int(rng.integers(1, 160))
        img = LAYOUTS[layout](random_image(rng, h, w, channels, dtype))
        size = random_size(rng)
        out = kaldrix.resize(img, size, filter=filter_for(dtype))
        assert out.shape == (size[1], size[0]) + img.shape[2:]
        assert out.flags.c_contiguous and out.dtype == dtype and out.dtype.isnative
        np.testing.assert_array_equal(out, packed_result(img, size), err_msg=f"{h}x{w} -> {size}")


def test_common_sizes(rng):
    cases = [((1080, 1920, 3), (1280, 720)), ((720, 1280, 4), (1920, 1080)),
             ((2160, 3840), (1920, 1080)), ((600, 800, 3), (256, 192)),
             ((480, 640, 2), (640, 480)), ((1, 1), (7, 5)), ((9, 1, 3), (1, 9))]
    for shape, size in cases:
        img = random_image(rng, *shape)
        np.testing.assert_array_equal(kaldrix.resize(img, size, filter="exact"), expected(img, size),
                                      err_msg=f"{shape} -> {size}")


def test_numpy_ints_for_sizes_and_threads(rng):
    img = random_image(rng, 30, 40, 3)
    got = kaldrix.resize(img, (np.int64(17), np.uint16(9)), threads=np.int32(2), filter="exact")
    np.testing.assert_array_equal(got, expected(img, (17, 9)))
    np.testing.assert_array_equal(kaldrix.resize(img, np.array([17, 9]), filter="exact"), got)


@pytest.mark.parametrize("threads", [0, 2, 3, 8])
def test_thread_counts_write_the_same_bytes(rng, threads):
    scaler = kaldrix.Scaler(threads, filter="exact")
    assert scaler.threads == threads
    for shape, size in [((1080, 1920, 3), (1280, 720)), ((540, 960), (1920, 1080)),
                        ((37, 53, 4), (101, 7))]:
        img = random_image(rng, *shape)
        want = expected(img, size)
        np.testing.assert_array_equal(kaldrix.resize(img, size, threads=threads, filter="exact"), want)
        np.testing.assert_array_equal(scaler.resize(img, size), want)


def test_a_scaler_keeps_several_geometries(rng):
    """A Scaler that goes back and forth between geometries (its cache kept, dropped and
    remade) writes what a fresh one would."""
    scaler = kaldrix.Scaler(filter="exact")
    geometries = [((int(rng.integers(1, 90)), int(rng.integers(1, 90)), c), random_size(rng, 90))
                  for c in (1, 3, 3, 4)]
    for _ in range(24):
        (h, w, c), size = geometries[int(rng.integers(len(geometries)))]
        img = random_image(rng, h, w, c)
        np.testing.assert_array_equal(scaler.resize(img, size), expected(img, size))


def region_case(rng, channels, flipped, every_other_column, dtype=np.uint8):
    """A canvas, and how to take from it the region to scale into (applied to a mask too,
    to tell the region's bytes from the rest)."""
    h, w = int(rng.integers(1, 60)), int(rng.integers(1, 60))
    top, left = int(rng.integers(0, 5)), int(rng.integers(0, 5))
    step = 2 if every_other_column else 1
    canvas = random_image(rng, h + top + 3, (w * step) + left + 4, channels, dtype)

    def select(a):
        region = a[top : top + h, left : left + w * step : step]
        return region[::-1] if flipped else region

    return canvas, select, (w, h)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("channels", CHANNELS)
@pytest.mark.parametrize("flipped", [False, True], ids=["down", "flipped"])
@pytest.mark.parametrize("every_other_column", [False, True], ids=["by stride", "copied in"])
def test_out_region_is_written_and_nothing_around_it(rng, channels, flipped, every_other_column,
                                                      dtype):
    for _ in range(4):
        canvas, select, size = region_case(rng, channels, flipped, every_other_column, dtype)
        img = random_image(rng, int(rng.integers(1, 80)), int(rng.integers(1, 80)), channels,
                           dtype)
        before = canvas.copy()
        outside = np.ones(canvas.shape, bool)
        select(outside)[...] = False
        region = select(canvas)
        assert kaldrix.resize(img, size, out=region, filter=filter_for(dtype)) is region
        np.testing.assert_array_equal(region, packed_result(img, size))
        np.testing.assert_array_equal(canvas[outside], before[outside])


def test_source_and_out_interleaved_rows(rng):
    """The even rows of an array scaled into its odd rows: they share no byte, so the call
    is allowed, and the even rows stay as they were."""
    frame = random_image(rng, 40, 30, 3)
    even = frame[0::2]
    before = even.copy()
    kaldrix.resize(even, (30, 20), out=frame[1::2], filter="exact")
    np.testing.assert_array_equal(frame[0::2], before)
    np.testing.assert_array_equal(frame[1::2], expected(before, (30, 20)))


def padded_frame(rng, planes):
    """One buffer holding every plane, each with padded rows, as a decoder's frame has:
    planes is a list of (height, width, channels); returns the buffer and the views."""
    strides = [w * c + int(rng.integers(0, 33)) for h, w, c in planes]
    buffer = random_image(rng, sum(h * s for (h, _, _), s in zip(planes, strides)), 1)[:, 0]
    views, start = [], 0
    for (h, w, c), s in zip(planes, strides):
        rows = buffer[start : start + h * s].reshape(h, s)
        view = rows[:, : w * c]
        views.append(view if c == 1 else view.reshape(h, w, c))
        start += h * s
    return buffer, views


@pytest.mark.parametrize("layout", ["I420", "NV12"])
def test_frames_through_scale(rng, layout):
    scaler = kaldrix.Scaler(2, filter="exact")
    for _ in range(4):
        w, h = 2 * int(rng.integers(1, 200)), 2 * int(rng.integers(1, 120))
        w2, h2 = 2 * int(rng.integers(1, 200)), 2 * int(rng.integers(1, 120))
        if layout == "I420":
            shapes = [(h, w, 1), (h // 2, w // 2, 1), (h // 2, w // 2, 1)]
            out_shapes = [(h2, w2, 1), (h2 // 2, w2 // 2, 1), (h2 // 2, w2 // 2, 1)]
        else:
            shapes = [(h, w, 1), (h // 2, w // 2, 2)]
            out_shapes = [(h2, w2, 1), (h2 // 2, w2 // 2, 2)]
        sizes = [(ow, oh) for oh, ow, _ in out_shapes]
        _, planes = padded_frame(rng, shapes)
        want = [expected(np.ascontiguousarray(p), s) for p, s in zip(planes, sizes)]

        results = scaler.scale(planes, sizes)
        for got, w_ in zip(results, want):
            np.testing.assert_array_equal(got, w_)

        dst_buffer, outs = padded_frame(rng, out_shapes)
        before = dst_buffer.copy()
        results = scaler.scale(planes, sizes, out=outs)
        assert all(r is o for r, o in zip(results, outs))
        for got, w_ in zip(outs, want):
            np.testing.assert_array_equal(got, w_)
        # Only the planes' own bytes changed: the padding is as it was.
        written = np.zeros(dst_buffer.shape, bool)
        for o in outs:
            offset = o.__array_interface__["data"][0] - dst_buffer.__array_interface__["data"][0]
            rows = o.shape[0]
            row_bytes = o.shape[1] * (o.shape[2] if o.ndim == 3 else 1)
            for r in range(rows):
                start = offset + r * o.strides[0]
                written[start : start + row_bytes] = True
        np.testing.assert_array_equal(dst_buffer[~written], before[~written])


def test_scale_mixes_2d_and_3d_planes(rng):
    planes = [random_image(rng, 50, 60), random_image(rng, 25, 30, 2),
              random_image(rng, 10, 10, 4)[::-1], random_image(rng, 7, 9, 1)]
    sizes = [(31, 17), (16, 9), (20, 20), (3, 14)]
    results = kaldrix.Scaler(filter="exact").scale(planes, sizes)
    assert [r.shape for r in results] == [(17, 31), (9, 16, 2), (20, 20, 4), (14, 3, 1)]
    for got, p, s in zip(results, planes, sizes):
        np.testing.assert_array_equal(got, expected(np.ascontiguousarray(p), s))


def test_version_is_the_library_s():
    assert kaldrix.__version__ == "1.3.0"
