"""What help(), inspect and type checkers see: each function's signature with its names and
defaults, docstrings that say what each filter is and which is the default, and stubs
that agree with the run time (a type checker refuses what the run time refuses)."""

import ast
import inspect
import pathlib
import pydoc
import subprocess
import sys
import textwrap

import pytest

import kaldrix

FUNCTIONS = {
    "resize": (kaldrix.resize, "(img, dsize, threads=1, out=None, filter='area', bits=16)"),
    "Scaler": (kaldrix.Scaler, "(threads=1, filter='area')"),
    "Scaler.resize": (kaldrix.Scaler.resize, "(self, img, dsize, out=None, bits=16)"),
    "Scaler.scale": (kaldrix.Scaler.scale, "(self, planes, sizes, out=None, bits=16)"),
}


@pytest.mark.parametrize("name", FUNCTIONS)
def test_signatures(name):
    function, signature = FUNCTIONS[name]
    assert str(inspect.signature(function)) == signature
    text = pydoc.render_doc(function, renderer=pydoc.plaintext)
    assert name.split(".")[-1] + signature in text
    # pybind11's own __new__, inherited, is the one line of (*args, **kwargs).
    assert "PyCapsule" not in text and "(...)" not in text


def test_a_bound_method_has_its_parameters():
    assert str(inspect.signature(kaldrix.Scaler().resize)) == "(img, dsize, out=None, bits=16)"


@pytest.mark.parametrize("doc", [kaldrix.resize.__doc__, kaldrix.Scaler.__doc__, kaldrix.__doc__])
def test_the_docstrings_name_every_filter_and_the_default(doc):
    for name in ('"area" (the default)', '"cubic"', '"lanczos"', '"exact"'):
        assert name in doc
    assert "--" not in doc.splitlines()[0]


@pytest.mark.parametrize("doc", [kaldrix.resize.__doc__, kaldrix.__doc__])
def test_the_docstrings_say_what_uint16_takes(doc):
    for words in ("uint8 or uint16", "2**bits - 1", "straight alpha", "premultiplied"):
        assert words in doc


def test_the_resize_docstring_says_why_bits():
    doc = " ".join(kaldrix.resize.__doc__.split())
    for words in ("bits, for uint16 only", "9 to 16", '"cubic" and "lanczos" have negative lobes',
                  "overshoot stops at 1023", "bits given with uint8 raises TypeError",
                  '"exact" with uint16 (ERROR_FILTER)', "bits outside 9 to 16 (ERROR_DEPTH)"):
        assert words in doc
    assert "bits for uint16 only" in kaldrix.Scaler.resize.__doc__
    assert "bits=10" in kaldrix.Scaler.scale.__doc__


def test_help_of_the_package():
    text = pydoc.render_doc(kaldrix, renderer=pydoc.plaintext)
    assert "resize(img, dsize, threads=1, out=None, filter='area', bits=16)" in text
    assert "Keys' cubic" in text and "3 lobes" in text


STUB = pathlib.Path(kaldrix.__file__).with_name("__init__.pyi")


def stub_parameters(name):
    """The parameter names, defaults and annotations of the stub's last definition of
    `name` (its overloads come first; the last is the general one, uint16's where the
    dtypes have one each)."""
    tree = ast.parse(STUB.read_text())
    scope = tree.body
    *owners, function = name.split(".")
    for owner in owners:
        scope = next(n for n in scope if isinstance(n, ast.ClassDef) and n.name == owner).body
    if function == "Scaler":
        scope = next(n for n in scope if isinstance(n, ast.ClassDef) and n.name == "Scaler").body
        function = "__new__"
    node = [n for n in scope if isinstance(n, ast.FunctionDef) and n.name == function][-1]
    args = node.args.args
    defaults = [None] * (len(args) - len(node.args.defaults)) + node.args.defaults
    return [(a.arg, None if d is None else ast.literal_eval(d), ast.unparse(a.annotation)
             if a.annotation else None) for a, d in zip(args, defaults)]


@pytest.mark.parametrize("name", FUNCTIONS)
def test_the_stubs_agree_with_the_run_time(name):
    function, _ = FUNCTIONS[name]
    run_time = [(p.name, None if p.default is p.empty else p.default)
                for p in inspect.signature(function).parameters.values()]
    stub = stub_parameters(name)
    assert [(n, d) for n, d, _ in stub if n not in ("self", "cls")] == \
           [(n, d) for n, d in run_time if n != "self"]
    annotations = {parameter: annotation for parameter, _, annotation in stub}
    assert annotations.get("threads", "int") == "int"
    assert annotations.get("bits", "int") == "int"
    # uint16 has no "exact": its overload's filters are the others.
    deep = "_Array16" in (annotations.get("img"), annotations.get("planes"))
    if "filter" in annotations:
        assert annotations["filter"] == ("_Filter16" if deep else "_Filter")
    text = ast.unparse(ast.parse(STUB.read_text()))
    assert "_Filter = Literal['exact', 'area', 'cubic', 'lanczos']" in text
    assert "_Filter16 = Literal['area', 'cubic', 'lanczos']" in text


# Run by mypy against the package as built: the good uses check clean under --strict; each
# bad one is reported (a bool thread count by the code after it, which a NoReturn overload
# makes unreachable).
GOOD = """
    import numpy as np
    import numpy.typing as npt
    import kaldrix
    img = np.zeros((4, 4, 3), np.uint8)
    a = kaldrix.resize(img, (2, 2), threads=2, filter="lanczos")
    b = kaldrix.resize(img, [2, 2], 0, None, "exact")
    s = kaldrix.Scaler(3, "cubic")
    c = s.resize(img, (2, 2), out=a)
    d = s.scale([img[..., 0], img], [(2, 2), (1, 1)])
    e: str = s.filter
    f: int = s.threads
    deep = np.zeros((4, 4, 3), np.uint16)
    g: npt.NDArray[np.uint16] = kaldrix.resize(deep, (2, 2), filter="cubic", bits=10)
    h: npt.NDArray[np.uint16] = kaldrix.resize(deep, (2, 2), 1, None, "area", 12)
    i: npt.NDArray[np.uint16] = s.resize(deep, (2, 2), out=g, bits=12)
    j: list[npt.NDArray[np.uint16]] = s.scale([deep[..., 0], deep], [(2, 2), (1, 1)], bits=10)
    k: npt.NDArray[np.uint8] = kaldrix.resize(img, (2, 2))
    print(a, b, c, d, e, f, g, h, i, j, k, kaldrix.__version__, kaldrix.Status.ERROR_DEPTH)
"""
BAD = {
    "threads a bool": "kaldrix.resize(img, (2, 2), threads=True)\nprint(1)",
    "Scaler threads a bool": "s = kaldrix.Scaler(False)\nprint(s)",
    "filter an unknown name": 'kaldrix.resize(img, (2, 2), filter="bilinear")',
    "filter an int": "kaldrix.resize(img, (2, 2), filter=1)",
    "cv2's keyword": "kaldrix.resize(img, (2, 2), interpolation=1)",
    "a Scaler's own filter": 'kaldrix.Scaler().resize(img, (2, 2), filter="area")',
    "threads a float": "kaldrix.Scaler(2.0)",
    "bits with uint8": "kaldrix.resize(img, (2, 2), bits=10)",
    "bits with uint8, to a Scaler": "kaldrix.Scaler().resize(img, (2, 2), bits=16)",
    "exact with uint16": 'kaldrix.resize(deep, (2, 2), filter="exact")',
    "a uint16 result as uint8": "x: npt.NDArray[np.uint8] = kaldrix.resize(deep, (2, 2))",
    "an out of the other dtype": "kaldrix.resize(deep, (2, 2), out=img)",
    "planes of two dtypes": "kaldrix.Scaler().scale([deep, img], [(2, 2), (2, 2)])",
    "bits a string": 'kaldrix.resize(deep, (2, 2), bits="10")',
}


def mypy(tmp_path, source):
    mypy_missing = subprocess.run([sys.executable, "-c", "import mypy"],
                                  capture_output=True).returncode
    if mypy_missing:
        pytest.fail("mypy is missing: scripts/install-deps installs python3-mypy")
    path = tmp_path / "use.py"
    path.write_text(textwrap.dedent(source))
    env = {"PATH": "/usr/bin:/bin"}
    package = pathlib.Path(kaldrix.__file__).parents[1]
    # Installed, mypy finds the package where the interpreter does (it has py.typed); the
    # build tree's copy is found by path.
    if package.name != "site-packages":
        env["MYPYPATH"] = str(package)
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--warn-unreachable", "--no-incremental",
         "--cache-dir", str(tmp_path / "cache"), str(path)],
        capture_output=True, text=True, env=env, cwd=tmp_path, timeout=300)


def test_a_type_checker_takes_the_good_uses(tmp_path):
    run = mypy(tmp_path, GOOD)
    assert run.returncode == 0, run.stdout + run.stderr


def test_a_type_checker_refuses_what_the_run_time_refuses(tmp_path):
    # One file, each bad use in a function of its own so that one's unreachable code does
    # not hide the next.
    source = ("import numpy as np\nimport numpy.typing as npt\nimport kaldrix\n"
              "img = np.zeros((4, 4), np.uint8)\ndeep = np.zeros((4, 4), np.uint16)\n")
    for i, line in enumerate(BAD.values()):
        source += f"def case{i}() -> None:\n" + textwrap.indent(line, "    ") + "\n"
    run = mypy(tmp_path, source)
    lines = source.splitlines()
    reported = {int(l.split(":")[1]) for l in run.stdout.splitlines() if ": error:" in l}
    for i, (name, line) in enumerate(BAD.items()):
        first = lines.index(f"def case{i}() -> None:") + 2  # 1-based, the body's first line
        body = range(first, first + len(line.splitlines()))
        assert reported & set(body), f"{name} was not reported:\n{run.stdout}"
