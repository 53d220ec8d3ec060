"""The oracles every sample is compared with, and the tests' pictures."""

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


def random_image(rng, height, width, channels=None, dtype=np.uint8, top=None):
    """Noise of dtype, every value up to top (the dtype's largest unless told)."""
    shape = (height, width) if channels is None else (height, width, channels)
    top = np.iinfo(dtype).max if top is None else top
    return rng.integers(0, top, size=shape, dtype=dtype, endpoint=True)


def random_size(rng, largest=300):
    """A destination size, now and then a side of 1 or 2."""
    return tuple(int(rng.choice([1, 2, rng.integers(3, largest)])) for _ in range(2))


def kernel(filter, x):
    x = np.abs(x)
    if filter == "cubic":  # Keys, a = -1/2
        return np.where(x < 1, 1.5 * x**3 - 2.5 * x**2 + 1,
                        np.where(x < 2, -0.5 * x**3 + 2.5 * x**2 - 4 * x + 2, 0.0))
    return np.where(x < 3, np.sinc(x) * np.sinc(x / 3), 0.0)  # Lanczos, 3 lobes


def real_weights(source, destination, filter):
    """The (destination, source) matrix of one direction's real weights, in double
    precision, from the filters' definitions rather than from the library's integers."""
    S, D = source, destination
    i = np.arange(S)
    j = np.arange(D)
    if filter == "area" and S > 2 * D:
        # Each source sample's overlap with [jS/D, (j+1)S/D), in units of 1/D, as a share
        # of the interval's S/D: exact integers until the one division.
        overlap = (np.minimum((i[None, :] + 1) * D, (j[:, None] + 1) * S)
                   - np.maximum(i[None, :] * D, j[:, None] * S))
        return np.clip(overlap, 0, None) / S
    if filter == "area":
        p = np.clip((j + 0.5) * S / D - 0.5, 0, S - 1)
        first = np.floor(p).astype(int)
        g = p - first
        w = np.zeros((D, S))
        w[j, first] += 1 - g
        w[j, np.minimum(first + 1, S - 1)] += g
        return w
    scale = max(S / D, 1.0)  # stretched on reductions
    centre = (j + 0.5) * S / D
    w = kernel(filter, (i[None, :] + 0.5 - centre[:, None]) / scale)
    return w / w.sum(axis=1, keepdims=True)  # the taps inside the picture, renormalised


def real_value(img, size, filter, bits):
    """img scaled to size by the filter's definition in double precision, clamped to
    [0, 2**bits - 1] and rounded half up: the library writes this within 1."""
    vertical = real_weights(img.shape[0], size[1], filter)
    horizontal = real_weights(img.shape[1], size[0], filter)
    planes = img[..., None] if img.ndim == 2 else img
    scaled = np.stack([vertical @ planes[..., c].astype(np.float64) @ horizontal.T
                       for c in range(planes.shape[2])], axis=2)
    rounded = np.floor(np.clip(scaled, 0, 2**bits - 1) + 0.5)
    return rounded[..., 0] if img.ndim == 2 else rounded
