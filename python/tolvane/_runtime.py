"""Loading libtolvane.so and the conversions the generated API relies on."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
from pathlib import Path
from typing import Any, Callable

import numpy as np

Buffer = Any  # numpy array, bytes-like object, ctypes object, address or None

__all__ = ["TolvaneError", "EngineFunctionMissing", "library_path", "lib"]


class TolvaneError(RuntimeError):
    """A call failed; ``text`` is the engine's last-error text (or the
    Python side's own explanation) and ``function`` the call that failed."""

    def __init__(self, text: str, function: str | None = None):
        super().__init__(f"{function}: {text}" if function else text)
        self.text = text
        self.function = function


class EngineFunctionMissing(TolvaneError, NotImplementedError):
    """The loaded library does not provide the entry point called."""

    def __init__(self, function: str, path: str):
        super().__init__(f"not provided by the engine library {path}", function)


def _candidates() -> list[Path | str]:
    env = os.environ.get("TOLVANE_LIBRARY")
    if env:
        return [Path(env)]
    found: list[Path | str] = []
    # The source tree's build folders (python/tolvane -> source root).
    root = Path(__file__).resolve().parents[2]
    build = root / "build"
    preferred = build / "release" / "libtolvane.so"
    if preferred.exists():
        found.append(preferred)
    if build.is_dir():
        found += sorted(p for p in build.glob("*/libtolvane.so") if p != preferred and "asan" not in p.parts[-2])
    # Installed: the loader's own search, then the soname.
    name = ctypes.util.find_library("tolvane")
    if name:
        found.append(name)
    found += ["libtolvane.so.0", "libtolvane.so"]
    return found


def _load() -> tuple[ctypes.CDLL, str]:
    tried = []
    env_set = "TOLVANE_LIBRARY" in os.environ and os.environ["TOLVANE_LIBRARY"]
    for c in _candidates():
        try:
            return ctypes.CDLL(str(c)), str(c)
        except OSError as e:
            tried.append(f"{c}: {e}")
            if env_set:
                break
    raise ImportError("tolvane: cannot load the engine library (set TOLVANE_LIBRARY to libtolvane.so):\n  " +
                      "\n  ".join(tried))


lib, library_path = _load()
_set_error = lib.TVN_SetLastError
_set_error.argtypes = [ctypes.c_char_p]
_set_error.restype = None
_get_error = lib.TVN_GetLastError
_get_error.argtypes = []
_get_error.restype = ctypes.c_char_p
_EMPTY = b""


def clear_error() -> None:
    _set_error(_EMPTY)


def last_error() -> str:
    raw = _get_error()
    return raw.decode("utf-8", "replace") if raw else ""


def check(function: str) -> None:
    text = last_error()
    if text:
        raise TolvaneError(text, function)


class _Missing:
    def __init__(self, name: str):
        self.name = name

    def __call__(self, *args: Any) -> Any:
        raise EngineFunctionMissing(self.name, library_path)


class _Table:
    pass


def bind(signatures: dict[str, tuple[Any, list[Any]]]) -> _Table:
    """The library's functions with their C types; a name the library does
    not export becomes a stub that raises EngineFunctionMissing."""
    table = _Table()
    for name, (restype, argtypes) in signatures.items():
        try:
            fn = getattr(lib, name)
        except AttributeError:
            setattr(table, name, _Missing(name))
            continue
        fn.restype = restype
        fn.argtypes = argtypes
        setattr(table, name, fn)
    return table


def provides(name: str) -> bool:
    """Whether the loaded library exports the entry point."""
    try:
        getattr(lib, name)
        return True
    except AttributeError:
        return False


# ---- argument conversions ----------------------------------------------

def text(value: str | bytes | None) -> bytes | None:
    if value is None or isinstance(value, bytes):
        return value
    if isinstance(value, os.PathLike):
        return os.fsencode(value)
    if isinstance(value, str):
        return value.encode("utf-8")
    raise TypeError(f"expected str, bytes or None, not {type(value).__name__}")


def decode(value: bytes | None) -> str | None:
    return None if value is None else value.decode("utf-8", "replace")


def or_none(p: Any) -> Any:
    return p if p else None


def _address(value: Buffer, writable: bool, rows: bool = False) -> int | None:
    if value is None:
        return None
    if isinstance(value, int):
        return value
    if isinstance(value, np.ndarray):
        if writable and not value.flags.writeable:
            raise ValueError("the engine writes into this buffer, but the array is read-only")
        if not value.flags.c_contiguous and not (rows and _rows_contiguous(value)):
            raise ValueError("the array must be C-contiguous" + (" (or rows of packed values)" if rows else ""))
        return value.ctypes.data
    if isinstance(value, ctypes._Pointer):
        return ctypes.cast(value, ctypes.c_void_p).value
    if isinstance(value, (ctypes._SimpleCData, ctypes.Structure, ctypes.Array)):
        return ctypes.addressof(value)
    if isinstance(value, bytes):
        if writable:
            raise ValueError("the engine writes into this buffer: pass a bytearray or an array, not bytes")
        return ctypes.cast(ctypes.c_char_p(value), ctypes.c_void_p).value
    if isinstance(value, (bytearray, memoryview)):
        mv = memoryview(value)
        if writable and mv.readonly:
            raise ValueError("the engine writes into this buffer, but it is read-only")
        return np.frombuffer(mv, dtype=np.uint8).ctypes.data if mv.nbytes else None
    raise TypeError(f"cannot pass a {type(value).__name__} as a buffer")


def _rows_contiguous(a: np.ndarray) -> bool:
    """Rows of packed pixels some row stride apart (a crop of a bigger
    image): the calls that take a row-bytes argument read these directly."""
    if a.ndim < 2 or a.strides[0] <= 0:
        return False
    inner = a[0]
    return inner.flags.c_contiguous


def in_pointer(value: Buffer) -> int | None:
    return _address(value, False)


def out_pointer(value: Buffer) -> int | None:
    return _address(value, True)


def in_rows(value: Buffer) -> int | None:
    return _address(value, False, rows=True)


def out_rows(value: Buffer) -> int | None:
    return _address(value, True, rows=True)


# ---- callbacks -------------------------------------------------------------

_callback_types: dict[str, tuple[Any, int]] = {}
# The engine keeps a callback after the call that handed it over; the
# Python object must live as long.
_kept_callbacks: dict[str, Any] = {}


def register_callback_type(name: str, cfunctype: Any, arity: int) -> None:
    _callback_types[name] = (cfunctype, arity)
    globals()[f"callback_{name}"] = lambda fn, _n=name: _wrap_callback(_n, fn)


def _wrap_callback(name: str, fn: Callable[..., None] | None) -> Any:
    cfunctype, _ = _callback_types[name]
    if fn is None:
        _kept_callbacks.pop(name, None)
        return ctypes.cast(None, cfunctype)
    if isinstance(fn, cfunctype):
        wrapped = fn
    else:
        def trampoline(*args: Any) -> None:
            fn(*(a.decode("utf-8", "replace") if isinstance(a, bytes) else a for a in args))
        wrapped = cfunctype(trampoline)
    _kept_callbacks[name] = wrapped
    return wrapped
