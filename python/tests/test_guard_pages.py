"""Arrays against no-access pages: the planes kaldrix describes to the library hold the
arrays' own bytes and nothing past them, both ways, for sources and destinations, uint8
and uint16 (a byte too many would end the test process with SIGSEGV)."""

import ctypes
import mmap

import numpy as np
import pytest

import kaldrix
from oracle import expected, random_image

DTYPES = [np.uint8, np.uint16]

PAGE = mmap.PAGESIZE
PROT_NONE = 0
LIBC = ctypes.CDLL(None, use_errno=True)
LIBC.mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]


class Guarded:
    """nbytes of memory with a no-access page on both sides; `low` and `high` give an
    array of those bytes that starts at the first guard or ends at the second (the array
    keeps the mapping alive)."""

    def __init__(self, nbytes):
        self.nbytes = nbytes
        self.pages = -(-nbytes // PAGE)
        self.map = mmap.mmap(-1, (self.pages + 2) * PAGE)
        base = ctypes.addressof(ctypes.c_char.from_buffer(self.map))
        for page in (base, base + (self.pages + 1) * PAGE):
            assert LIBC.mprotect(page, PAGE, PROT_NONE) == 0, ctypes.get_errno()

    def low(self):
        return np.frombuffer(self.map, np.uint8, self.nbytes, PAGE)

    def high(self):
        return np.frombuffer(self.map, np.uint8, self.nbytes, (self.pages + 1) * PAGE - self.nbytes)


def placed(shape, padding, at_high, flipped, fill=None, dtype=np.uint8):
    """An array of shape and dtype with rows `padding` bytes longer than its samples, its
    rows to the right of the padding, whose last byte in memory ends at the high guard (or
    first byte starts at the low one); flipped, the same memory with its rows upside down.
    (An odd padding leaves uint16 rows unaligned: such an array is copied, not read.)"""
    h, row = shape[0], int(np.prod(shape[1:])) * np.dtype(dtype).itemsize
    stride = row + padding
    memory = Guarded(h * stride - (0 if at_high else padding))
    flat = memory.high() if at_high else memory.low()
    rows = np.lib.stride_tricks.as_strided(
        flat[padding:] if at_high else flat, (h, row), (stride, 1), writeable=True).view(dtype)
    array = rows.reshape(shape) if rows.shape != shape else rows
    if fill is not None:
        array[...] = fill
    return array[::-1] if flipped else array


CASES = [(shape, padding, at_high, flipped)
         for shape in [(37, 51), (23, 41, 3), (16, 17, 4), (9, 30, 2), (1, 64, 3)]
         for padding in (0, 13, 14)
         for at_high in (True, False)
         for flipped in (False, True)]


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("shape, padding, at_high, flipped", CASES)
def test_source_and_out_against_guard_pages(rng, shape, padding, at_high, flipped, dtype):
    picture = random_image(rng, *shape, dtype=dtype)
    src = placed(shape, padding, at_high, flipped, picture[::-1] if flipped else picture, dtype)
    np.testing.assert_array_equal(src, picture)
    size = (int(rng.integers(1, 90)), int(rng.integers(1, 60)))
    # uint16 has no "exact": its samples are the area filter's on the packed picture.
    filter = "exact" if dtype == np.uint8 else "area"
    want = expected(picture, size) if dtype == np.uint8 else kaldrix.resize(picture, size)
    np.testing.assert_array_equal(kaldrix.resize(src, size, filter=filter), want)

    out_shape = (size[1], size[0]) + shape[2:]
    out = placed(out_shape, padding, not at_high, flipped, dtype=dtype)
    kaldrix.resize(picture, size, out=out, filter=filter)
    np.testing.assert_array_equal(out, want)
