"""kaldrix.Error and kaldrix.Status: what the library refuses, and why."""

import enum


class Status(enum.IntEnum):
    """The library's kaldrix_status values."""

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
    """A call the library refused before writing anything.

    ``status`` is the library's reason (a Status), ``text`` its sentence for it; the
    message also says what the call was asked. A memory failure is MemoryError instead.
    """

    def __init__(self, message, status, text):
        super().__init__(message)
        self.status = Status(status)
        self.text = text

    def __reduce__(self):
        # Exceptions travel between processes (dask, multiprocessing) by pickle, which
        # otherwise calls the class with the message alone.
        return (type(self), (self.args[0], int(self.status), self.text))


# Both are kaldrix's own names (pickle finds them there too).
Status.__module__ = Error.__module__ = "kaldrix"
