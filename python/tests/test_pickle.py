"""kaldrix.resize and kaldrix.Scaler go to other processes by pickle, as process pools and
dask send them: the function by its name, a Scaler as a new one of the same threads and
filter."""

import copy
import multiprocessing
import pickle
from concurrent.futures import ProcessPoolExecutor

import numpy as np
import pytest

import kaldrix
from oracle import random_image


def test_resize_pickles_by_name():
    data = pickle.dumps(kaldrix.resize)
    assert b"kaldrix" in data and b"resize" in data
    assert pickle.loads(data) is kaldrix.resize
    assert kaldrix.resize.__module__ == "kaldrix"


@pytest.mark.parametrize("threads, filter", [(1, "area"), (3, "exact"), (0, "area")])
def test_a_scaler_pickles_as_a_new_one(threads, filter):
    scaler = kaldrix.Scaler(threads, filter=filter)
    for twin in (pickle.loads(pickle.dumps(scaler)), copy.copy(scaler), copy.deepcopy(scaler)):
        assert type(twin) is kaldrix.Scaler and twin is not scaler
        assert (twin.threads, twin.filter) == (threads, filter)
    # Its methods travel with it.
    method = pickle.loads(pickle.dumps(scaler.resize))
    assert method.__self__ is not scaler and method.__self__.filter == filter


def cases():
    rng = np.random.default_rng(30)
    imgs = [random_image(rng, 120 + 7 * i, 160 - 5 * i, [None, 3, 4][i % 3]) for i in range(6)]
    sizes = [(40 + i, 90 - 3 * i) for i in range(6)]
    return imgs, sizes


# fork copies the parent, threaded Scalers and all (which a child may not use); spawn starts
# fresh interpreters, as dask's workers and other systems' pools do.
@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_a_process_pool_runs_resize_and_a_scaler(method):
    imgs, sizes = cases()
    want = [kaldrix.resize(img, size) for img, size in zip(imgs, sizes)]
    deep = [img.astype(np.uint16) * 4 for img in imgs]  # 10-bit pictures
    want_deep = [kaldrix.resize(img, size, bits=10) for img, size in zip(deep, sizes)]
    scaler = kaldrix.Scaler(2, filter="exact")
    want_exact = [scaler.resize(img, size) for img, size in zip(imgs, sizes)]
    context = multiprocessing.get_context(method)
    with ProcessPoolExecutor(2, mp_context=context) as pool:
        got = list(pool.map(kaldrix.resize, imgs, sizes))
        got_exact = list(pool.map(scaler.resize, imgs, sizes))
        got_deep = list(pool.map(kaldrix.resize, deep, sizes, [1] * 6, [None] * 6,
                                 ["area"] * 6, [10] * 6))
    with context.Pool(2) as pool:
        got_starmap = pool.starmap(kaldrix.resize, zip(imgs, sizes, [2] * 6))
        got_scalers = pool.map(pickle.dumps, [scaler])
    for w, g, s, e, x in zip(want, got, got_starmap, want_exact, got_exact):
        np.testing.assert_array_equal(g, w)
        np.testing.assert_array_equal(s, w)
        np.testing.assert_array_equal(x, e)
    for w, g in zip(want_deep, got_deep):
        assert g.dtype == np.uint16
        np.testing.assert_array_equal(g, w)
    # A Scaler sent back from a worker is a new one too.
    returned = pickle.loads(got_scalers[0])
    assert (returned.threads, returned.filter) == (2, "exact")
