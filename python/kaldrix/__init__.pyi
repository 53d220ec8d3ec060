"""kaldrix: fast scaling of 8-bit images held in numpy arrays."""

import enum
from collections.abc import Sequence
from typing import Literal, NoReturn, SupportsIndex, overload

import numpy as np
import numpy.typing as npt

__version__: str

_Array = npt.NDArray[np.uint8]
_Size = tuple[SupportsIndex, SupportsIndex] | Sequence[SupportsIndex]
# "area" is the default; "exact" is the library's own quarter-step arithmetic.
_Filter = Literal["exact", "area", "cubic", "lanczos"]

class Status(enum.IntEnum):
    OK = 0
    ERROR_NULL = 1
    ERROR_PLANES = 2
    ERROR_SIZE = 3
    ERROR_STRIDE = 4
    ERROR_OVERLAP = 5
    ERROR_MEMORY = 6
    ERROR_FILTER = 7

class Error(ValueError):
    """A call the library refused: ``status`` says why, ``text`` in the library's words."""

    status: Status
    text: str
    def __init__(self, message: str, status: int, text: str) -> None: ...

# A bool is an int to a type checker, and TypeError to kaldrix: the overloads that take one
# return NoReturn, so that a checker finds the code after such a call unreachable (mypy's
# --warn-unreachable reports it) and its result of no type.
@overload
def resize(
    img: _Array,
    dsize: _Size,
    threads: bool,
    out: _Array | None = None,
    filter: _Filter = "area",
) -> NoReturn: ...
@overload
def resize(
    img: _Array,
    dsize: _Size,
    threads: int = 1,
    out: _Array | None = None,
    filter: _Filter = "area",
) -> _Array:
    """Scales img, (H, W) or (H, W, C) with C 1..4, to dsize = (width, height)."""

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
    def resize(self, img: _Array, dsize: _Size, out: _Array | None = None) -> _Array:
        """As kaldrix.resize, on this scaler."""
    def scale(
        self,
        planes: Sequence[_Array],
        sizes: Sequence[_Size],
        out: Sequence[_Array] | None = None,
    ) -> list[_Array]:
        """Scales 1 to 4 planes (I420, NV12, ...) in one call."""

def _packed_resize(plane: _Array, dsize: _Size) -> _Array: ...
