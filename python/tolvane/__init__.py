"""tolvane: the painting and image-processing engine from Python.

    import tolvane
    page = tolvane.Page(640, 480)
    ink = page.add_layer()
    page.stroke([(40, 40, 0.2), (320, 200, 1.0), (600, 80, 0.5)], brush="round", size=24, color=(200, 30, 30))
    page.effect("Gaussian Blur", p1=50)
    view = page.render(1)          # H x W x 3 RGB uint8

The whole C API is in tolvane.api (one function per entry point of
tolvane.h, generated from the header); the engine library is the file
named by TOLVANE_LIBRARY, else the source tree's build, else the installed
libtolvane.so.
"""

from . import _api as api
from ._runtime import EngineFunctionMissing, TolvaneError, library_path
from .brushes import BRUSHES
from .page import Layer, Page, effect_names

__all__ = ["api", "Page", "Layer", "TolvaneError", "EngineFunctionMissing", "BRUSHES", "effect_names",
           "library_path", "version", "set_thread_count", "thread_count"]


def version() -> str:
    """The engine's version, "major.minor.patch"."""
    return api.TVN_GetVersion()


def set_thread_count(n: int) -> None:
    """Threads of the engine's parallel loops (0: one per processor)."""
    api.TVN_SetThreadCount(n)


def thread_count() -> int:
    return api.TVN_GetThreadCount()
