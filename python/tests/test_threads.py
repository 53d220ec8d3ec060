"""Threads: the GIL is released while the library scales, calls from many threads at once
write the oracle's bytes, a Scaler shared by two threads at once is refused, and a forked
child neither hangs on its parent's threads nor loses kaldrix.resize."""

import os
import signal
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import kaldrix
from oracle import expected, random_image, random_size


class NoForcedSwitches:
    """With a switch interval of hours, a thread gives up the GIL only where it waits or
    where C code releases it: a flag set just before a call can then be seen by another
    thread only from inside that call, or after it has ended."""

    def __enter__(self):
        self.saved = sys.getswitchinterval()
        sys.setswitchinterval(3600)

    def __exit__(self, *exc):
        sys.setswitchinterval(self.saved)


def test_the_gil_is_released_while_scaling():
    img = np.zeros((2000, 3000), np.uint8)
    out = np.empty((4000, 6000), np.uint8)
    state = {"inside": False, "done": False}

    def scale():
        state["inside"] = True
        for _ in range(4):
            kaldrix.resize(img, (6000, 4000), out=out, filter="exact")
        state["inside"] = False
        state["done"] = True

    seen_inside = 0
    with NoForcedSwitches():
        worker = threading.Thread(target=scale)
        worker.start()
        while not state["done"]:
            seen_inside += state["inside"]
            time.sleep(0.0005)
        worker.join()
    # Holding the GIL, the worker would let this thread run only before or after its calls.
    assert seen_inside >= 2


def test_many_threads_at_once(rng):
    cases = []
    for _ in range(48):
        channels = [None, 1, 2, 3, 4][int(rng.integers(5))]
        img = random_image(rng, int(rng.integers(1, 400)), int(rng.integers(1, 400)), channels)
        cases.append((img, random_size(rng, 500), [1, 2, 0][int(rng.integers(3))]))

    def run(case):
        img, size, threads = case
        return kaldrix.resize(img, size, threads=threads, filter="exact")

    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(run, cases))
    for (img, size, threads), got in zip(cases, results):
        np.testing.assert_array_equal(got, expected(img, size), err_msg=f"threads={threads}")


def system_threads():
    return len(os.listdir("/proc/self/task"))


def settles_at(count):
    """Whether the process comes back to count threads within a few seconds (a pool is
    joined as the scaler goes, a moment after the Python thread that held it is done)."""
    deadline = time.monotonic() + 10
    while system_threads() != count:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def test_pools_end_with_their_thread_or_scaler(rng):
    img = random_image(rng, 1080, 1920, 3)
    before = system_threads()
    during = []

    def work():
        kaldrix.resize(img, (1280, 720), threads=4, filter="exact")
        during.append(system_threads())

    worker = threading.Thread(target=work)
    worker.start()
    worker.join()
    assert during[0] > before + 1  # the worker and its pool's threads
    assert settles_at(before)

    scaler = kaldrix.Scaler(4, filter="exact")
    scaler.resize(img, (1280, 720))
    assert system_threads() > before
    del scaler
    assert settles_at(before)


def test_a_scaler_shared_by_two_threads_is_refused():
    scaler = kaldrix.Scaler(2, filter="exact")
    small = np.zeros((8, 8), np.uint8)
    for side in (1000, 2000, 4000):
        img = np.zeros((side, side), np.uint8)
        state = {"inside": False, "done": False, "error": None}

        def scale():
            state["inside"] = True
            try:
                scaler.resize(img, (2 * side, 2 * side))
            except BaseException as e:  # reported below
                state["error"] = e
            state["done"] = True

        with NoForcedSwitches():
            worker = threading.Thread(target=scale)
            worker.start()
            while not state["inside"]:
                time.sleep(0.0005)
            if not state["done"]:
                # The worker is inside its call, with the GIL released.
                with pytest.raises(RuntimeError, match="in use by another thread"):
                    scaler.resize(small, (4, 4))
                refused = True
            else:
                refused = False
            worker.join()
        assert state["error"] is None
        if refused:
            break
        # Otherwise the call ended before this thread could look: a longer one.
    else:
        pytest.fail("a second thread was never refused while the first was inside its call")
    # Once the first call is over, the Scaler serves the other thread again.
    np.testing.assert_array_equal(scaler.resize(small, (4, 4)), expected(small, (4, 4)))


def test_a_forked_child(rng):
    img = random_image(rng, 300, 400, 3)
    size = (250, 170)
    want = expected(img, size)
    threaded = kaldrix.Scaler(2, filter="exact")
    threaded.resize(img, size)  # its pool exists, and has been busy
    kaldrix.resize(img, size, threads=2, filter="exact")  # so does this thread's cached one
    single = kaldrix.Scaler(1, filter="exact")
    single.resize(img, size)

    pid = os.fork()
    if pid == 0:
        code = 0
        try:
            try:
                threaded.resize(img, size)
                code = 1
            except RuntimeError as e:
                if "made before the process forked" not in str(e):
                    code = 2
            checks = [
                kaldrix.resize(img, size, threads=2, filter="exact"),
                kaldrix.resize(img, size, filter="exact"),
                single.resize(img, size),
                kaldrix.Scaler(2, filter="exact").resize(img, size),
            ]
            for i, got in enumerate(checks):
                if not np.array_equal(got, want):
                    code = 10 + i
        except BaseException:
            code = 3
        os._exit(code)

    deadline = time.monotonic() + 120
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            pytest.fail("the forked child hung")
        time.sleep(0.01)
    assert os.waitstatus_to_exitcode(status) == 0
    # The parent's scalers go on as before.
    np.testing.assert_array_equal(threaded.resize(img, size), want)
