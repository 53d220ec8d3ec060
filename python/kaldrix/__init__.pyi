"""kaldrix: fast scaling of 8- and 16-bit images held in numpy arrays."""

import enum
from collections.abc import Sequence
from typing import Literal, NoReturn, SupportsIndex, overload

import numpy as np
import numpy.typing as npt

__version__: str

_Array8 = npt.NDArray[np.uint8]
_Array16 = npt.NDArray[np.uint16]
_Size = tuple[SupportsIndex, SupportsIndex] | Sequence[SupportsIndex]
# "area" is the default; "exact" is the library's own quarter-step arithmetic.
_Filter = Literal["exact", "area", "cubic", "lanczos"]
# The filters with a 16-bit form: "exact" with uint16 raises kaldrix.Error.
_Filter16 = Literal["area", "cubic", "lanczos"]

class Status(enum.IntEnum):
    OK = 0
    ERROR_NULL = 1
    ERROR_PLANES = 2
    ERROR_SIZE = 3
    ERROR_STRIDE = 4
    ERROR_OVERLAP = 5
    ERROR_MEMORY = 6
    ERROR_FILTER = 7
    ERROR_DEPTH = 8

class Error(ValueError):
    """A call the library refused: ``status`` says why, ``text`` in the library's words."""

    status: Status
    text: str
    def __init__(self, message: str, status: int, text: str) -> None: ...

# A bool is an int to a type checker, and TypeError to kaldrix: the overloads that take one
# return NoReturn, so that a checker finds the code after such a call unreachable (mypy's
# --warn-unreachable reports it) and its result of no type. The result has the source's
# dtype, and bits is uint16's alone (TypeError with uint8): one overload per dtype, the
# general one, uint16's, last. numpy's stubs derive uint8's bit width from uint16's, so mypy
# takes their overloads to overlap (the ignores below); the first that matches is chosen.
@overload
def resize(
    img: _Array8 | _Array16,
    dsize: _Size,
    threads: bool,
    out: _Array8 | _Array16 | None = None,
    filter: _Filter = "area",
    bits: int = 16,
) -> NoReturn: ...
@overload
def resize(  # type: ignore[misc]
    img: _Array8,
    dsize: _Size,
    threads: int = 1,
    out: _Array8 | None = None,
    filter: _Filter = "area",
) -> _Array8: ...
@overload
def resize(
    img: _Array16,
    dsize: _Size,
    threads: int = 1,
    out: _Array16 | None = None,
    filter: _Filter16 = "area",
    bits: int = 16,
) -> _Array16:
    """Scales img, uint8 or uint16 (H, W) or (H, W, C) with C 1..4, to dsize = (width, height)."""

class Scaler:
    """A scaler that keeps prepared geometries and its threads; one thread at a time."""

    @overload
    def __new__(cls, threads: bool, filter: _Filter = "area") -> NoReturn: ...
    @overload
    def __new__(cls, threads: int = 1, filter: _Filter = "area") -> Scaler: ...
    @property
    def threads(self) -> int: ...
    @property
    def filter(self) -> _Filter: ...
    @overload
    def resize(  # type: ignore[misc]
        self, img: _Array8, dsize: _Size, out: _Array8 | None = None
    ) -> _Array8: ...
    @overload
    def resize(
        self, img: _Array16, dsize: _Size, out: _Array16 | None = None, bits: int = 16
    ) -> _Array16:
        """As kaldrix.resize, on this scaler."""
    @overload
    def scale(  # type: ignore[misc]
        self,
        planes: Sequence[_Array8],
        sizes: Sequence[_Size],
        out: Sequence[_Array8] | None = None,
    ) -> list[_Array8]: ...
    @overload
    def scale(
        self,
        planes: Sequence[_Array16],
        sizes: Sequence[_Size],
        out: Sequence[_Array16] | None = None,
        bits: int = 16,
    ) -> list[_Array16]:
        """Scales 1 to 4 planes (I420, NV12, I010, ...), all uint8 or all uint16, in one call."""

def _packed_resize(plane: _Array8, dsize: _Size) -> _Array8: ...
