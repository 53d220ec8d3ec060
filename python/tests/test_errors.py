"""Every refusal: its exception, a message naming the argument, and no byte written."""

import os
import pickle
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import kaldrix

IMG = np.full((12, 16, 3), 9, np.uint8)
GRAY = np.full((12, 16), 9, np.uint8)
DEEP = np.full((12, 16, 3), 9, np.uint16)


def out_of(shape):
    return np.full(shape, 77, np.uint8)


# (id, call(out) -> None, exception, words the message must hold). Each call is handed a
# good out to check that nothing is written when the call raises.
RESIZE_CASES = [
    ("img a list", lambda o: kaldrix.resize(IMG.tolist(), (8, 6), out=o), TypeError,
     "img must be a numpy.ndarray"),
    ("img float", lambda o: kaldrix.resize(IMG.astype(np.float32), (8, 6), out=o), TypeError,
     "img must have dtype uint8 or uint16, not float32"),
    ("img int8", lambda o: kaldrix.resize(IMG.view(np.int8), (8, 6), out=o), TypeError,
     "dtype uint8 or uint16, not int8"),
    ("img int16", lambda o: kaldrix.resize(DEEP.view(np.int16), (8, 6), out=o), TypeError,
     "dtype uint8 or uint16, not int16"),
    ("img uint32", lambda o: kaldrix.resize(IMG.astype(np.uint32), (8, 6), out=o), TypeError,
     "dtype uint8 or uint16, not uint32"),
    ("img float16", lambda o: kaldrix.resize(DEEP.view(np.float16), (8, 6), out=o), TypeError,
     "dtype uint8 or uint16, not float16"),
    ("img bool", lambda o: kaldrix.resize(IMG.astype(bool), (8, 6), out=o), TypeError,
     "dtype uint8 or uint16, not bool"),
    ("bits with uint8", lambda o: kaldrix.resize(IMG, (8, 6), out=o, bits=10), TypeError,
     "bits is for uint16 arrays"),
    ("bits=16 with uint8", lambda o: kaldrix.resize(IMG, (8, 6), out=o, bits=16), TypeError,
     "img is uint8, whose samples are all 8 bits: leave bits out"),
    ("img 1-D", lambda o: kaldrix.resize(IMG.reshape(-1), (8, 6), out=o), ValueError,
     "img must have shape (H, W) or (H, W, C)"),
    ("img 4-D", lambda o: kaldrix.resize(IMG[None], (8, 6), out=o), ValueError, "img"),
    ("img 5 channels", lambda o: kaldrix.resize(np.zeros((12, 16, 5), np.uint8), (8, 6), out=o),
     ValueError, "img must have 1 to 4 channels"),
    ("img 0 channels", lambda o: kaldrix.resize(np.zeros((12, 16, 0), np.uint8), (8, 6), out=o),
     ValueError, "1 to 4 channels"),
    ("img empty", lambda o: kaldrix.resize(np.zeros((0, 16, 3), np.uint8), (8, 6), out=o),
     ValueError, "img must have from 1"),
    ("dsize an int", lambda o: kaldrix.resize(IMG, 8, out=o), TypeError,
     "dsize must be a (width, height)"),
    ("dsize a string", lambda o: kaldrix.resize(IMG, "86", out=o), TypeError, "dsize"),
    ("dsize of 3", lambda o: kaldrix.resize(IMG, (8, 6, 3), out=o), ValueError,
     "not of length 3"),
    ("dsize float", lambda o: kaldrix.resize(IMG, (8.0, 6), out=o), TypeError,
     "dsize's width must be an int"),
    ("dsize zero", lambda o: kaldrix.resize(IMG, (0, 6), out=o), ValueError,
     "dsize must be a (width, height) from 1"),
    ("dsize negative", lambda o: kaldrix.resize(IMG, (8, -6), out=o), ValueError, "(8, -6)"),
    ("dsize past int32", lambda o: kaldrix.resize(IMG, (2**31, 6), out=o), ValueError, "dsize"),
    ("dsize past int64", lambda o: kaldrix.resize(IMG, (8, 2**70), out=o), ValueError, "dsize"),
    ("threads negative", lambda o: kaldrix.resize(IMG, (8, 6), threads=-1, out=o), ValueError,
     "threads must be 0"),
    ("threads a string", lambda o: kaldrix.resize(IMG, (8, 6), threads="2", out=o), TypeError,
     "threads must be an int"),
    ("threads a bool", lambda o: kaldrix.resize(IMG, (8, 6), threads=True, out=o), TypeError,
     "threads"),
    ("out a list", lambda o: kaldrix.resize(IMG, (8, 6), out=o.tolist()), TypeError,
     "out must be a numpy.ndarray"),
    ("out uint16", lambda o: kaldrix.resize(IMG, (8, 6), out=o.astype(np.uint16)), TypeError,
     "out must have dtype uint8, as img has, not uint16"),
    ("out transposed size", lambda o: kaldrix.resize(IMG, (6, 8), out=o), ValueError,
     "out must have shape (8, 6, 3)"),
    ("out 2-D for 3-D img", lambda o: kaldrix.resize(IMG, (8, 6), out=o[:, :, 0]), ValueError,
     "img's channels"),
    ("out other channels", lambda o: kaldrix.resize(IMG[:, :, :2], (8, 6), out=o), ValueError,
     "out must have shape (6, 8, 2)"),
    ("out read-only", lambda o: kaldrix.resize(IMG, (8, 6), out=np.broadcast_to(o, o.shape)),
     ValueError, "out must be writeable"),
]


@pytest.mark.parametrize("call, exception, words",
                         [c[1:] for c in RESIZE_CASES], ids=[c[0] for c in RESIZE_CASES])
def test_resize_refusals(call, exception, words):
    out = out_of((6, 8, 3))
    with pytest.raises(exception) as raised:
        call(out)
    assert words in str(raised.value)
    assert not isinstance(raised.value, kaldrix.Error)
    assert (out == 77).all()


def deep_out():
    return np.full((6, 8, 3), 77, np.uint16)


# uint16's own refusals: (id, call(out), exception, words, the status of a kaldrix.Error).
DEEP_CASES = [
    ("bits 8", lambda o: kaldrix.resize(DEEP, (8, 6), out=o, bits=8), kaldrix.Error,
     "bits must be from 9 to 16 (how many low bits of each uint16 sample are significant), "
     "not 8", kaldrix.Status.ERROR_DEPTH),
    ("bits 17", lambda o: kaldrix.resize(DEEP, (8, 6), out=o, bits=17), kaldrix.Error,
     "not 17", kaldrix.Status.ERROR_DEPTH),
    ("bits 0", lambda o: kaldrix.Scaler().resize(DEEP, (8, 6), out=o, bits=0), kaldrix.Error,
     "bits must be from 9 to 16", kaldrix.Status.ERROR_DEPTH),
    ("bits past int64", lambda o: kaldrix.resize(DEEP, (8, 6), out=o, bits=-2**70),
     kaldrix.Error, "bits must be from 9 to 16", kaldrix.Status.ERROR_DEPTH),
    ("bits of Scaler.scale", lambda o: kaldrix.Scaler().scale([DEEP], [(8, 6)], [o], 32),
     kaldrix.Error, "not 32", kaldrix.Status.ERROR_DEPTH),
    ("bits a float", lambda o: kaldrix.resize(DEEP, (8, 6), out=o, bits=10.0), TypeError,
     "bits must be an int from 9 to 16, not float", None),
    ("bits a bool", lambda o: kaldrix.resize(DEEP, (8, 6), out=o, bits=True), TypeError,
     "bits must be an int", None),
    ("bits None", lambda o: kaldrix.resize(DEEP, (8, 6), out=o, bits=None), TypeError,
     "bits must be an int", None),
    ("exact", lambda o: kaldrix.resize(DEEP, (8, 6), out=o, filter="exact"), kaldrix.Error,
     'filter "exact" cannot scale uint16 arrays: it is the library\'s 8-bit arithmetic',
     kaldrix.Status.ERROR_FILTER),
    ("exact of a Scaler", lambda o: kaldrix.Scaler(2, "exact").resize(DEEP, (8, 6), out=o),
     kaldrix.Error, '"area", the default, "cubic" and "lanczos" have one',
     kaldrix.Status.ERROR_FILTER),
    ("exact of Scaler.scale", lambda o: kaldrix.Scaler(filter="exact").scale(
        [DEEP[..., 0], DEEP], [(8, 6), (8, 6)], out=[o[..., 0].copy(), o]), kaldrix.Error,
     'filter "exact" cannot scale uint16', kaldrix.Status.ERROR_FILTER),
    ("out uint8", lambda o: kaldrix.resize(DEEP, (8, 6), out=o.astype(np.uint8)), TypeError,
     "out must have dtype uint16, as img has, not uint8", None),
    ("out a list", lambda o: kaldrix.resize(DEEP, (8, 6), out=o.tolist()), TypeError,
     "out must be a numpy.ndarray of uint16, not list", None),
    ("out other shape", lambda o: kaldrix.resize(DEEP, (6, 8), out=o), ValueError,
     "out must have shape (8, 6, 3)", None),
    ("planes of two types", lambda o: kaldrix.Scaler().scale([DEEP, IMG], [(8, 6)] * 2),
     TypeError, "planes[1] must have dtype uint16, as planes[0] has (one call scales one "
     "sample type), not uint8", None),
    ("out of another type in scale", lambda o: kaldrix.Scaler().scale(
        [DEEP, DEEP], [(8, 6)] * 2, out=[o, o.astype(np.uint8)]), TypeError,
     "out[1] must have dtype uint16, as planes[1] has", None),
    ("bits with uint8 planes", lambda o: kaldrix.Scaler().scale([IMG], [(8, 6)], bits=10),
     TypeError, "planes[0] is uint8", None),
    ("out is img", lambda o: kaldrix.resize(o, (8, 6), out=o), kaldrix.Error,
     "out overlaps img", kaldrix.Status.ERROR_OVERLAP),
    ("a reduction past cubic's", lambda o: kaldrix.resize(
        np.zeros((2, 600), np.uint16), (2, 1), filter="cubic", out=o[:1, :2, 0]), kaldrix.Error,
     "cannot scale uint16 img of 600x2 to 2x1", kaldrix.Status.ERROR_SIZE),
]


@pytest.mark.parametrize("call, exception, words, status",
                         [c[1:] for c in DEEP_CASES], ids=[c[0] for c in DEEP_CASES])
def test_uint16_refusals(call, exception, words, status):
    out = deep_out()
    with pytest.raises(exception) as raised:
        call(out)
    assert words in str(raised.value)
    assert isinstance(raised.value, kaldrix.Error) == (status is not None)
    if status is not None:
        assert raised.value.status == status and raised.value.text in str(raised.value)
    assert (out == 77).all()


def test_every_library_status_is_a_status():
    """A kaldrix.Error can be made for each status the library returns."""
    assert [int(s) for s in kaldrix.Status] == list(range(9))
    assert kaldrix.Status(8) is kaldrix.Status.ERROR_DEPTH


def overlap_cases():
    """(id, img, out): arguments that share bytes, through their strides or not."""
    a = out_of((40, 40, 3))
    b = out_of((40, 40))
    return [
        ("out is img", a[:20, :20], a[:20, :20]),
        ("out inside img", a, a[5:25, 5:25]),
        ("one shared byte", a[:20, :20], a[19:39, 19:39]),
        ("flipped out over img", a[:20], a[25:5:-1]),
        ("copied img over out", a[:, ::2], a[:20, :20]),
        ("copied-in out over img", b[:20, :20], b[10:30, 5:45:2]),
        ("both copied", b[:, ::2], b[1:21, :40:2]),
    ]


@pytest.mark.parametrize("img, out", [c[1:] for c in overlap_cases()],
                         ids=[c[0] for c in overlap_cases()])
def test_overlapping_img_and_out(img, out):
    base = out.base if out.base is not None else out
    before = base.copy()
    with pytest.raises(kaldrix.Error) as raised:
        kaldrix.resize(img, (out.shape[1], out.shape[0]), out=out)
    assert raised.value.status == kaldrix.Status.ERROR_OVERLAP
    assert "out overlaps img" in str(raised.value)
    assert isinstance(raised.value, ValueError)
    np.testing.assert_array_equal(base, before)


def test_a_size_past_the_library_s_limits():
    out = np.zeros((1, 2**28), np.uint8)
    with pytest.raises(kaldrix.Error) as raised:
        kaldrix.resize(GRAY, (2**28, 1), out=out)
    error = raised.value
    assert error.status == kaldrix.Status.ERROR_SIZE
    assert error.text and error.text in str(error)
    assert "cannot scale img of 16x12 to 268435456x1" in str(error)
    assert not out.any()


def test_an_error_survives_pickling():
    """As it does when a dask worker or a process pool sends it back."""
    with pytest.raises(kaldrix.Error) as raised:
        kaldrix.resize(GRAY, (2**28, 1))
    copy = pickle.loads(pickle.dumps(raised.value))
    assert type(copy) is kaldrix.Error
    assert (copy.status, copy.text, str(copy)) == (raised.value.status, raised.value.text,
                                                  str(raised.value))


def test_the_library_s_memory_failure_is_memory_error(tmp_path):
    """A destination row of 100 million samples needs far more code and tables than the
    address space left to a child process allows: MemoryError, the destination unwritten."""
    script = textwrap.dedent("""
        import resource
        import numpy as np
        import kaldrix
        out = np.full((1, 100_000_000), 7, np.uint8)
        with open("/proc/self/statm") as f:
            used = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + (64 << 20), resource.RLIM_INFINITY))
        try:
            kaldrix.resize(np.zeros((2, 4), np.uint8), (100_000_000, 1), out=out)
        except MemoryError as e:
            assert not isinstance(e, kaldrix.Error)
            assert out.min() == out.max() == 7
            print("MemoryError:", e)
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         env=dict(os.environ), timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("MemoryError: cannot scale img of 4x2 to 100000000x1")


def test_scaler_arguments():
    with pytest.raises(ValueError, match="threads must be 0"):
        kaldrix.Scaler(-2)
    with pytest.raises(TypeError, match="threads must be an int"):
        kaldrix.Scaler(2.0)
    with pytest.raises(TypeError, match="threads"):
        kaldrix.Scaler(threads=None)


def frame(fill):
    """A Y plane and an interleaved UV plane, as NV12 has."""
    return [np.full((8, 10), fill, np.uint8), np.full((4, 5, 2), fill, np.uint8)]


SIZES = [(6, 4), (3, 2)]
SCALE_CASES = [
    ("planes an array", lambda o: kaldrix.Scaler().scale(frame(1)[0], SIZES, out=o), TypeError,
     "planes must be a list of arrays"),
    ("no planes", lambda o: kaldrix.Scaler().scale([], [], out=o), ValueError,
     "planes must hold 1 to 4 arrays, not 0"),
    ("six planes", lambda o: kaldrix.Scaler().scale(frame(1) * 3, SIZES * 3), ValueError,
     "not 6"),
    ("sizes a tuple of ints", lambda o: kaldrix.Scaler().scale(frame(1), (6, 4), out=o),
     TypeError, "sizes[0] must be a (width, height) pair"),
    ("sizes short", lambda o: kaldrix.Scaler().scale(frame(1), SIZES[:1], out=o), ValueError,
     "sizes must hold one (width, height) per plane"),
    ("sizes[1] zero", lambda o: kaldrix.Scaler().scale(frame(1), [(6, 4), (0, 2)], out=o),
     ValueError, "sizes[1] must be"),
    ("planes[1] float", lambda o: kaldrix.Scaler().scale(
        [frame(1)[0], frame(1)[1].astype(float)], SIZES, out=o), TypeError,
     "planes[1] must have dtype uint8"),
    ("planes[1] 5 channels", lambda o: kaldrix.Scaler().scale(
        [frame(1)[0], np.zeros((4, 5, 5), np.uint8)], SIZES, out=o), ValueError,
     "planes[1] must have 1 to 4 channels"),
    ("out not a list", lambda o: kaldrix.Scaler().scale(frame(1), SIZES, out=o[0]), TypeError,
     "out must be a list of arrays"),
    ("out short", lambda o: kaldrix.Scaler().scale(frame(1), SIZES, out=o[:1]), ValueError,
     "out must hold one array per plane"),
    ("out[1] wrong shape", lambda o: kaldrix.Scaler().scale(frame(1), [(6, 4), (4, 2)], out=o),
     ValueError, "out[1] must have shape (2, 4, 2)"),
    ("out[1] over out[0]", lambda o: kaldrix.Scaler().scale(
        frame(1), [(6, 4), (3, 2)], out=[o[0], o[0][:2, :6].reshape(2, 3, 2)]),
     kaldrix.Error, "out[1] overlaps out[0]"),
    ("out[0] is planes[0]", lambda o: kaldrix.Scaler().scale([o[0], frame(1)[1]], SIZES, out=o),
     kaldrix.Error, "out[0] overlaps planes[0]"),
    ("out[1] over planes[0], copied", lambda o: kaldrix.Scaler().scale(
        [o[1][:, ::2, 0], frame(1)[1]], [(3, 2), (3, 2)], out=[o[0][:2, :3], o[1]]),
     kaldrix.Error, "out[1] overlaps planes[0]"),
]


@pytest.mark.parametrize("call, exception, words",
                         [c[1:] for c in SCALE_CASES], ids=[c[0] for c in SCALE_CASES])
def test_scale_refusals(call, exception, words):
    outs = [np.full((4, 6), 55, np.uint8), np.full((2, 3, 2), 55, np.uint8)]
    before = [o.copy() for o in outs]
    with pytest.raises(exception) as raised:
        call(outs)
    assert words in str(raised.value)
    for o, b in zip(outs, before):
        np.testing.assert_array_equal(o, b)


def test_a_plane_the_library_refuses_leaves_every_plane_unwritten():
    y = np.full((8, 10), 3, np.uint8)
    out = [np.full((4, 6), 55, np.uint8), np.zeros((1, 2**28), np.uint8)]
    with pytest.raises(kaldrix.Error) as raised:
        kaldrix.Scaler(2).scale([y, y], [(6, 4), (2**28, 1)], out=out)
    assert raised.value.status == kaldrix.Status.ERROR_SIZE
    assert "planes[1] of 10x8 to 268435456x1" in str(raised.value)
    assert (out[0] == 55).all()


# (id, call, words the message must hold): keywords other libraries use, each with the
# parameter meant, and the parameters that exist.
KEYWORD_CASES = [
    ("cv2's interpolation", lambda: kaldrix.resize(IMG, (8, 6), interpolation=1),
     ["'interpolation'", "did you mean filter?", '"lanczos"',
      "resize() takes img, dsize, threads, out, filter and bits"]),
    ("a depth", lambda: kaldrix.resize(DEEP, (8, 6), depth=10),
     ["'depth'", "did you mean bits?", "9 to 16 (16 by default)"]),
    ("a bit depth to a Scaler", lambda: kaldrix.Scaler().scale([DEEP], [(8, 6)], bit_depth=10),
     ["'bit_depth'", "did you mean bits?"]),
    ("Pillow's resample", lambda: kaldrix.resize(IMG, (8, 6), resample=1),
     ["'resample'", "did you mean filter?"]),
    ("cv2's fx", lambda: kaldrix.resize(IMG, None, fx=0.5, fy=0.5),
     ["'fx'", "not factors", "round(width * fx)"]),
    ("a size by another name", lambda: kaldrix.resize(IMG, size=(8, 6)),
     ["'size'", "did you mean dsize?", "given second: resize(img, (w, h))"]),
    ("cv2's src and dst", lambda: kaldrix.resize(src=IMG, dsize=(8, 6)),
     ["'src'", "did you mean img?"]),
    ("a thread count by another name", lambda: kaldrix.resize(IMG, (8, 6), num_threads=2),
     ["'num_threads'", "did you mean threads?"]),
    ("a name of its own", lambda: kaldrix.resize(IMG, (8, 6), antialias=True),
     ["unexpected keyword argument 'antialias'; resize() takes img"]),
    ("Scaler's", lambda: kaldrix.Scaler(interpolation="area"),
     ["Scaler() got an unexpected keyword argument 'interpolation'", "did you mean filter?",
      "Scaler() takes threads and filter"]),
    ("a Scaler's own filter", lambda: kaldrix.Scaler().resize(IMG, (8, 6), filter="exact"),
     ["Scaler.resize() got an unexpected keyword argument 'filter'",
      "given when it is made", "Scaler.resize() takes img, dsize, out and bits"]),
    ("Scaler.scale's", lambda: kaldrix.Scaler().scale([IMG], [(8, 6)], interpolation=1),
     ["Scaler.scale() got an unexpected keyword argument 'interpolation'"]),
    ("too many", lambda: kaldrix.resize(DEEP, (8, 6), 1, None, "area", 10, 3),
     ["resize() takes at most 6 positional arguments", "but 7 were given"]),
    ("too many for Scaler.resize", lambda: kaldrix.Scaler().resize(DEEP, (8, 6), None, 10, 3),
     ["Scaler.resize() takes at most 4 positional arguments", "but 5 were given"]),
    ("twice", lambda: kaldrix.resize(IMG, (8, 6), img=IMG),
     ["resize() got multiple values for argument 'img'"]),
    ("missing", lambda: kaldrix.resize(IMG), ["resize() missing required argument 'dsize'"]),
    ("missing in Scaler.scale", lambda: kaldrix.Scaler().scale(sizes=[(8, 6)]),
     ["Scaler.scale() missing required argument 'planes'"]),
]


@pytest.mark.parametrize("call, words", [c[1:] for c in KEYWORD_CASES],
                         ids=[c[0] for c in KEYWORD_CASES])
def test_argument_mistakes_are_named(call, words):
    with pytest.raises(TypeError) as raised:
        call()
    for w in words:
        assert w in str(raised.value)


# An array where each argument goes, or where it does not: every message names the types
# and sizes involved, never the samples (219 is in no size or message of this file).
SAMPLES = np.full((30, 20, 3), 219, np.uint8)
ARRAY_CASES = [
    lambda: kaldrix.resize(SAMPLES, SAMPLES),
    lambda: kaldrix.resize(SAMPLES, (8, 6), threads=SAMPLES),
    lambda: kaldrix.resize(SAMPLES, (8, 6), out=SAMPLES),
    lambda: kaldrix.resize(SAMPLES, (8, 6), filter=SAMPLES),
    lambda: kaldrix.resize(SAMPLES, (8, 6), interpolation=SAMPLES),
    lambda: kaldrix.resize(SAMPLES.astype(np.float32), (8, 6)),
    lambda: kaldrix.resize(SAMPLES[None], (8, 6)),
    lambda: kaldrix.resize(SAMPLES, (8, 6), SAMPLES, SAMPLES, SAMPLES, SAMPLES),
    lambda: kaldrix.Scaler(SAMPLES),
    lambda: kaldrix.Scaler(1, SAMPLES),
    lambda: kaldrix.Scaler.resize(SAMPLES, SAMPLES, (8, 6)),
    lambda: kaldrix.Scaler.scale(SAMPLES, [SAMPLES], [(8, 6)]),
    lambda: kaldrix.Scaler().resize(SAMPLES, SAMPLES),
    lambda: kaldrix.Scaler().scale(SAMPLES, [(8, 6)]),
    lambda: kaldrix.Scaler().scale([SAMPLES], SAMPLES),
    lambda: kaldrix.Scaler().scale([SAMPLES], [(8, 6)], out=[SAMPLES]),
    lambda: kaldrix.resize(SAMPLES, (20, 30), out=SAMPLES),
    lambda: kaldrix._packed_resize(SAMPLES, (8, 6)),
    lambda: kaldrix.resize(SAMPLES.astype(np.uint16), (8, 6), bits=SAMPLES),
    lambda: kaldrix.resize(SAMPLES.astype(np.uint16), (8, 6), filter="exact"),
    lambda: kaldrix.resize(SAMPLES.astype(np.uint16), (8, 6), bits=7),
    lambda: kaldrix.resize(SAMPLES, (8, 6), bits=SAMPLES),
    lambda: kaldrix.Scaler().scale([SAMPLES.astype(np.uint16), SAMPLES], [(8, 6)] * 2),
]


@pytest.mark.parametrize("call", ARRAY_CASES)
def test_no_message_shows_an_array(call):
    with pytest.raises((TypeError, ValueError)) as raised:
        call()
    message = str(raised.value)
    assert "219" not in message and "array(" not in message, message
