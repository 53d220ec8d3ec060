from ._errors import Error, Status
from ._kaldrix import Scaler, __doc__, __version__, _packed_resize, resize

__all__ = ["Error", "Scaler", "Status", "__version__", "resize"]
