"""The oracle every byte is compared with, and the tests' pictures."""

import numpy as np

import kaldrix


def expected(img, size):
    """What kaldrix must write: each channel copied into a packed plane and scaled by
    ScalerResize, the library's first interface, then interleaved again."""
    if img.ndim == 2:
        return kaldrix._packed_resize(img, size)
    return np.stack(
        [kaldrix._packed_resize(img[:, :, c], size) for c in range(img.shape[2])], axis=2
    )


def random_image(rng, height, width, channels=None):
    shape = (height, width) if channels is None else (height, width, channels)
    return rng.integers(0, 256, size=shape, dtype=np.uint8)


def random_size(rng, largest=300):
    """A destination size, now and then a side of 1 or 2."""
    return tuple(int(rng.choice([1, 2, rng.integers(3, largest)])) for _ in range(2))
