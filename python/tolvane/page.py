"""A Pythonic page over the engine's C API.

The engine holds one page at a time; a Page is the handle to it. Creating
a new Page (or Page.open) replaces the previous page, whose handle then
refuses further use.
"""

from __future__ import annotations

import os
from fractions import Fraction
from typing import Iterable, Sequence

import numpy as np

from . import _api as api
from . import _runtime as rt
from . import brushes as _brushes
from ._runtime import EngineFunctionMissing, TolvaneError

BACKGROUND = 1
FIRST_LAYER = 2
_EFFECT_INTS = ("p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8")
_EFFECT_FLAGS = ("flag1", "flag2", "flag3", "flag4", "flag5")
# Formats the 8-bit RGBA writer keeps alpha in; the rest are written as RGB.
_ALPHA_FORMATS = (".png", ".tga", ".tif")
# Layered documents the engine reads and writes whole.
_OPENRASTER = ".ora"


def _engine_function(name: str):
    """The generated wrapper of an entry point, or a stub raising
    EngineFunctionMissing when the header or the library lacks it."""
    fn = getattr(api, name, None)
    if fn is None or not rt.provides(name):
        def missing(*args, **kwargs):
            raise EngineFunctionMissing(name, rt.library_path)
        return missing
    return fn


def effect_names() -> list[str]:
    """Every effect name the engine knows, in catalogue order."""
    return [api.TVN_IPLGetEffectName(i) for i in range(api.TVN_IPLGetEffectCount())]


def _effect_index(name: str) -> int:
    for i in range(api.TVN_IPLGetEffectCount()):
        if api.TVN_IPLGetEffectName(i) == name:
            return i
    return -1


def _pixels_arg(array: np.ndarray, dtype: type) -> tuple[np.ndarray, int]:
    """The array as the engine reads it and its row bytes: an H x W x 4
    array whose rows hold packed pixels is passed as it is (a crop of a
    larger image too); anything else is copied once into that form."""
    a = np.asarray(array)
    if a.ndim != 3 or a.shape[2] != 4:
        raise ValueError(f"expected an H x W x 4 RGBA array, got shape {a.shape}")
    if a.dtype != dtype:
        raise TypeError(f"expected {np.dtype(dtype).name} pixels, got {a.dtype}")
    item = a.itemsize
    if not (a.strides[2] == item and a.strides[1] == 4 * item and a.strides[0] >= a.shape[1] * 4 * item):
        a = np.ascontiguousarray(a)
    return a, a.strides[0]


class Layer:
    """One layer slot of the page, with the options the host sets on it."""

    def __init__(self, page: "Page", slot: int, visible: bool = True, lock_alpha: bool = False,
                 opacity: float = 100.0, mode: str = "Normal"):
        self.page = page
        self.slot = slot
        self._visible, self._lock_alpha, self._opacity, self._mode = visible, lock_alpha, opacity, mode

    def __repr__(self) -> str:
        return (f"Layer(slot={self.slot}, mode={self._mode!r}, opacity={self._opacity}, "
                f"visible={self._visible}, lock_alpha={self._lock_alpha})")

    # ---- options ----------------------------------------------------------
    def set_options(self, *, visible: bool | None = None, lock_alpha: bool | None = None,
                    opacity: float | None = None, mode: str | None = None) -> int:
        """Sets any of the options; returns the blend-mode number. An unknown
        mode name raises ValueError and leaves the options as they were."""
        self.page._live()
        v = self._visible if visible is None else bool(visible)
        la = self._lock_alpha if lock_alpha is None else bool(lock_alpha)
        op = self._opacity if opacity is None else float(opacity)
        m = self._mode if mode is None else str(mode)
        if not 0.0 <= op <= 100.0:
            raise ValueError(f"opacity is a percentage 0..100, not {op}")
        number = api.TVN_SetLayerOptions(self.slot, int(v), int(la), op, m)
        if number == 0 and m != "Normal":
            api.TVN_SetLayerOptions(self.slot, int(self._visible), int(self._lock_alpha), self._opacity,
                                    self._mode)
            raise ValueError(f"unknown blend mode {m!r}")
        self._visible, self._lock_alpha, self._opacity, self._mode = v, la, op, m
        return number

    @property
    def name(self) -> str:
        """The layer's name (kept by the engine per slot; OpenRaster
        documents carry it)."""
        self.page._live()
        return _engine_function("TVN_GetLayerName")(self.slot)

    @name.setter
    def name(self, value: str) -> None:
        self.page._live()
        _engine_function("TVN_SetLayerName")(self.slot, str(value))

    visible = property(lambda self: self._visible, lambda self, v: self.set_options(visible=v))
    lock_alpha = property(lambda self: self._lock_alpha, lambda self, v: self.set_options(lock_alpha=v))
    opacity = property(lambda self: self._opacity, lambda self, v: self.set_options(opacity=v))
    mode = property(lambda self: self._mode, lambda self, v: self.set_options(mode=v))

    # ---- pixels -------------------------------------------------------------
    def to_array(self, dtype: type = np.uint8, out: np.ndarray | None = None) -> np.ndarray:
        """The layer's page-sized pixels, H x W x 4 RGBA, uint8 (high bytes)
        or uint16. With out, the engine writes straight into that array
        (rows of packed pixels, any row stride)."""
        p = self.page._live()
        dtype = np.dtype(dtype).type
        if dtype not in (np.uint8, np.uint16):
            raise TypeError("layer pixels are uint8 or uint16")
        if out is None:
            out = np.empty((p.height, p.width, 4), dtype)
        if out.shape != (p.height, p.width, 4) or out.dtype != dtype:
            raise ValueError(f"out must be a {p.height} x {p.width} x 4 {np.dtype(dtype).name} array")
        target, row_bytes = _pixels_arg(out, dtype)
        if target is not out:
            raise ValueError("out must hold packed pixels in its rows")
        if not out.flags.writeable:
            raise ValueError("out is read-only")
        if dtype is np.uint8:
            api.TVN_GetRGBA32Layer(out, row_bytes, self.slot)
        else:
            api.TVN_GetRGBA64Layer(out, row_bytes, self.slot)
        return out

    def from_array(self, pixels: np.ndarray, x: int = 0, y: int = 0, masked: bool = False) -> None:
        """Writes H x W x 4 RGBA pixels into the layer with their first pixel
        at (x, y), clipped to the layer. uint8 values load as v << 8;
        uint16 ones as they are (masked is then not available)."""
        p = self.page._live()
        a = np.asarray(pixels)
        if a.dtype == np.uint8:
            src, row_bytes = _pixels_arg(a, np.uint8)
            api.TVN_LoadRGBA32Layer(src, row_bytes, self.slot, int(x), int(y), src.shape[1], src.shape[0],
                                    int(bool(masked)))
            self._loaded()
            return
        if a.dtype != np.uint16:
            raise TypeError(f"layer pixels are uint8 or uint16, not {a.dtype}")
        if masked:
            raise ValueError("16-bit pixels load unmasked")
        src, row_bytes = _pixels_arg(a, np.uint16)
        if (x, y) == (0, 0) and src.shape[:2] == (p.height, p.width):
            api.TVN_SetRGBA64Layer(src, row_bytes, self.slot)
            self._loaded()
            return
        # The engine's 16-bit loader takes whole pages: place the block on a
        # copy of the layer.
        whole = self.to_array(np.uint16)
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(p.width, x + src.shape[1]), min(p.height, y + src.shape[0])
        if x1 > x0 and y1 > y0:
            whole[y0:y1, x0:x1] = src[y0 - y:y1 - y, x0 - x:x1 - x]
            api.TVN_SetRGBA64Layer(whole, whole.strides[0], self.slot)
            self._loaded()

    def _loaded(self) -> None:
        # Loads are not undo steps: the undo store's copy of the current
        # layer takes the new pixels, so that undoing the next operation
        # comes back to them.
        if self.slot == self.page._current:
            api.TVN_SaveUndoBackBuffer(self.slot)

    def clear(self, color: Sequence[int] = (0, 0, 0, 0)) -> None:
        """Fills the layer with an 8-bit RGBA colour."""
        self.page._live()
        c = tuple(int(v) for v in color)
        if len(c) not in (3, 4):
            raise ValueError("a colour is (r, g, b) or (r, g, b, a)")
        r, g, b, a = c if len(c) == 4 else c + (255,)
        api.TVN_ClearLayer(self.slot, r, g, b, a)
        self._loaded()

    def select(self) -> "Layer":
        """Makes this the current layer (strokes, effects and filters work on it)."""
        self.page._live()
        api.TVN_SetLayer(self.slot)
        self.page._current = self.slot
        return self

    @property
    def extents(self) -> tuple[int, int, int, int] | None:
        """Inclusive (x0, y0, x1, y1) of what the layer holds; None when empty."""
        p = self.page._live()
        v = np.zeros(4, np.int32)
        api.TVN_FindDataExtentsLayer(self.slot, v[0:1], v[1:2], v[2:3], v[3:4])
        t = tuple(int(i) for i in v)
        return None if t == (p.width, p.height, 0, 0) else t

    def delete(self) -> None:
        p = self.page._live()
        api.TVN_DeleteLayer(self.slot)
        p._layers.pop(self.slot, None)
        if p._current == self.slot:
            p._current = 0


class Page:
    """The engine's page: layers by slot, selection mask, strokes, effects,
    Lua filters, the page view and undo."""

    _generation = 0

    def __init__(self, width: int, height: int, *, max_brush: int = 128,
                 background: Sequence[int] | None = (255, 255, 255, 255), undo_levels: int = 100,
                 undo_mb: int = 256):
        for side in (width, height):
            if not 1 <= int(side) <= api.TVN_MAX_PAGE_SIDE:
                raise ValueError(f"page sides are 1..{api.TVN_MAX_PAGE_SIDE}, not {side}")
        if not 0 <= max_brush <= 1000:
            raise ValueError("max_brush is 0..1000")
        Page._generation += 1
        self._gen = Page._generation
        self.max_brush = int(max_brush)
        self._layers: dict[int, Layer] = {}
        self._current = 0
        self._messages: list[tuple[str | None, str]] = []
        api.TVN_DeleteImage()
        api.TVN_CreateImage(None, int(width), int(height), self.max_brush, 0)
        api.TVN_SetUndoLevels(undo_levels)
        api.TVN_SetUndoMB(undo_mb)
        api.TVN_CalculateAlphaSmoothLum4Values()
        api.TVN_SetBlendBufferCount(2)
        api.TVN_IPLInit(0)
        bg = self.add_layer(BACKGROUND)
        if background is not None:
            bg.clear(background)
        bg.select()

    def _live(self) -> "Page":
        if self._gen != Page._generation:
            raise TolvaneError("this page has been replaced by a newer one (the engine holds one page)")
        return self

    def close(self) -> None:
        """Frees the page."""
        if self._gen == Page._generation:
            api.TVN_DeleteImage()
            Page._generation += 1

    def __enter__(self) -> "Page":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    # ---- geometry -----------------------------------------------------------
    @property
    def width(self) -> int:
        self._live()
        return api.TVN_GetPageWidth()

    @property
    def height(self) -> int:
        self._live()
        return api.TVN_GetPageHeight()

    @property
    def size(self) -> tuple[int, int]:
        return self.width, self.height

    def resize(self, width: int, height: int) -> None:
        """Changes the page size; every layer keeps its pixels at their
        places (cut at the new right and bottom edges, transparent where the
        page grows). The undo store and the paint layer start afresh."""
        self._live()
        for side in (width, height):
            if not 1 <= int(side) <= api.TVN_MAX_PAGE_SIDE:
                raise ValueError(f"page sides are 1..{api.TVN_MAX_PAGE_SIDE}, not {side}")
        kept = {slot: layer.to_array(np.uint16) for slot, layer in self._layers.items()}
        api.TVN_NewSize(None, int(width), int(height), self.max_brush, 0)
        for slot, old in kept.items():
            new = np.zeros((height, width, 4), np.uint16)
            h, w = min(height, old.shape[0]), min(width, old.shape[1])
            new[:h, :w] = old[:h, :w]
            api.TVN_DeleteLayer(slot)
            api.TVN_CreateLayer(slot, int(width), int(height))
            api.TVN_SetRGBA64Layer(new, new.strides[0], slot)
            self._layers[slot].set_options()
        if self._current:
            api.TVN_SetLayer(self._current)

    # ---- layers ---------------------------------------------------------------
    def add_layer(self, slot: int | None = None, *, mode: str = "Normal", opacity: float = 100.0,
                  visible: bool = True, lock_alpha: bool = False, pixels: np.ndarray | None = None,
                  select: bool = True) -> Layer:
        """Creates a page-sized transparent layer in the slot (the lowest free
        one from 2 up when not given) with its options and makes it the
        current layer (unless select is False); pixels, if given, are loaded
        at (0, 0)."""
        self._live()
        if slot is None:
            slot = next((s for s in range(FIRST_LAYER, api.TVN_LAYER_SLOTS) if s not in self._layers), None)
            if slot is None:
                raise TolvaneError("every layer slot is taken")
        if not 0 <= slot < api.TVN_LAYER_SLOTS:
            raise ValueError(f"layer slots are 0..{api.TVN_LAYER_SLOTS - 1}, not {slot}")
        if slot in self._layers:
            raise ValueError(f"slot {slot} already holds a layer")
        if not api.TVN_CreateLayer(slot, self.width, self.height):
            raise TolvaneError(f"slot {slot}: the layer could not be created", "TVN_CreateLayer")
        layer = Layer(self, slot)
        self._layers[slot] = layer
        try:
            layer.set_options(visible=visible, lock_alpha=lock_alpha, opacity=opacity, mode=mode)
        except ValueError:
            layer.delete()
            raise
        if pixels is not None:
            layer.from_array(pixels)
        if select:
            layer.select()
        return layer

    def layer(self, slot: int) -> Layer:
        self._live()
        try:
            return self._layers[slot]
        except KeyError:
            raise KeyError(f"slot {slot} holds no layer") from None

    __getitem__ = layer

    @property
    def layers(self) -> list[Layer]:
        """The layers, bottom to top."""
        self._live()
        return [self._layers[s] for s in sorted(self._layers)]

    @property
    def current(self) -> Layer | None:
        self._live()
        return self._layers.get(self._current)

    def _target(self, layer: Layer | int | None) -> Layer:
        if layer is None:
            cur = self.current
            if cur is None:
                raise TolvaneError("no current layer: select one first")
            return cur
        lay = self.layer(layer) if isinstance(layer, int) else layer
        if lay.slot != self._current:
            lay.select()
        return lay

    # ---- the whole page ------------------------------------------------------
    def flatten(self, dtype: type = np.uint8) -> np.ndarray:
        """The visible layers composited, H x W x 4 RGBA (uint8 or uint16)."""
        self._live()
        merged = np.empty((self.height, self.width, 4), np.uint16)
        api.TVN_Merge(merged)
        if np.dtype(dtype) == np.uint16:
            return merged
        out = np.empty((self.height, self.width, 4), np.uint8)
        api.TVN_GetRGBA32FromRGBA64(out, out.strides[0], self.width, self.height, merged, merged.strides[0])
        return out

    def render(self, zoom: float | str | Fraction = 1) -> np.ndarray:
        """The page view at the zoom (an integer enlargement 1..64, or a
        reduction such as 0.5 or "1/2") as an RGB uint8 array: visible layers
        over the checkerboard, with the mask tint when the mask is shown.
        The array is a view of the engine's blue-green-red output."""
        self._live()
        if self.current is None:
            raise TolvaneError("no current layer: select one first")
        z = Fraction(zoom) if not isinstance(zoom, float) else Fraction(zoom).limit_denominator(1000)
        if z >= 1:
            if z.denominator != 1 or z > 64:
                raise ValueError("enlargements are whole numbers 1..64")
            enlarge, reduce = int(z), 1.0
        else:
            if z < Fraction(1, 1000):
                raise ValueError("reductions go down to 1/1000")
            enlarge, reduce = 1, float(1 / z)
        w, h = self.width, self.height
        vw, vh = (int(w / reduce), int(h / reduce)) if reduce > 1.0 else (w * enlarge, h * enlarge)
        if vw < 1 or vh < 1:
            raise ValueError("the view would be empty at this zoom")
        bgr = np.zeros((vh, vw, 3), np.uint8)
        api.TVN_SetViewSize(vw, vh)
        if reduce > 1.0:
            api.TVN_SetScale(1, reduce)
        elif enlarge > 1:
            api.TVN_SetScale(enlarge, 0.0)
        else:
            api.TVN_SetScale(1, 1.0)
        try:
            api.TVN_Render(bgr, bgr.strides[0], 0, 0, w, h)
        finally:
            api.TVN_SetScale(1, 1.0)
        return bgr[..., ::-1]

    # ---- selection mask --------------------------------------------------------
    @property
    def mask(self) -> np.ndarray:
        """The selection mask, H x W uint16 (0xFFFF takes paint fully, 0
        protects). Assigning an array of that shape sets it."""
        self._live()
        out = np.empty((self.height, self.width), np.uint16)
        api.TVN_GetMaskData16(out)
        return out

    @mask.setter
    def mask(self, values: np.ndarray) -> None:
        self._live()
        a = np.ascontiguousarray(values, dtype=np.uint16) if np.asarray(values).dtype == np.uint16 else None
        if a is None:
            raise TypeError("the mask is uint16")
        if a.shape != (self.height, self.width):
            raise ValueError(f"the mask is {self.height} x {self.width}, not {a.shape}")
        api.TVN_SetMaskData16(a)
        if self._current:
            api.TVN_SaveUndoBackBuffer(self._current)

    def enable_mask(self, on: bool = True) -> None:
        """Whether painting and effects honour the mask."""
        self._live()
        api.TVN_EnableMask(int(bool(on)))

    def invert_mask(self) -> None:
        self._live()
        api.TVN_InvertMask()

    # ---- undo --------------------------------------------------------------------
    def save_undo(self, image: bool = True, mask: bool = False) -> None:
        """Records a save point; undo goes back to the one before it."""
        self._live()
        api.TVN_SaveUndoBuffer(int(image), int(mask))

    def undo(self) -> bool:
        """Takes the last change back; False when there is nothing to undo."""
        self._live()
        if not api.TVN_CanUndo():
            return False
        api.TVN_Undo()
        return True

    def redo(self) -> bool:
        self._live()
        if not api.TVN_CanRedo():
            return False
        api.TVN_Redo()
        return True

    @property
    def can_undo(self) -> bool:
        return bool(self._live() and api.TVN_CanUndo())

    @property
    def can_redo(self) -> bool:
        return bool(self._live() and api.TVN_CanRedo())

    # ---- effects -----------------------------------------------------------------
    def effect(self, name: str, *, layer: Layer | int | None = None, seed: int = 0,
               color: Sequence[int] = (0, 0, 0), text: str = "", p9: int = 0, undo: bool = True,
               **params: int) -> None:
        """Runs the named effect (exact name, see effect_names()) on the layer
        (the current one by default). params are p1..p8 (sliders mostly
        0..1000 read as tenths, p7 and p8 selectors) and flag1..flag5."""
        self._live()
        for key in params:
            if key not in _EFFECT_INTS and key not in _EFFECT_FLAGS:
                raise TypeError(f"effect() got an unexpected parameter {key!r}")
        index = _effect_index(name)
        if index < 0:
            raise ValueError(f"no effect is named {name!r}")
        if not api.TVN_IPLIsEffectAvailable(index):
            raise EngineFunctionMissing(f"effect {name!r}", rt.library_path)
        self._target(layer)
        api.TVN_IPLAllocSrcBuffer32()
        api.TVN_IPLAllocDstBuffer32()
        api.TVN_IPLUpdateSrcBuffer32()
        ints = [int(params.get(k, 0)) for k in _EFFECT_INTS]
        flags = [int(params.get(k, 0)) for k in _EFFECT_FLAGS]
        r, g, b = (int(c) for c in color)
        done = api.TVN_IPLImageProcess(0, name, int(seed), *ints, *flags, int(p9), r, g, b, text)
        if not done:
            raise TolvaneError("the processing buffers could not be allocated", "TVN_IPLImageProcess")
        if undo:
            api.TVN_SaveUndoBuffer(1, 0)

    # ---- Lua filters ----------------------------------------------------------------
    def lua_filter(self, script: str | os.PathLike, *, layer: Layer | int | None = None, variant: int = 0,
                   sliders: Sequence[int] = (), styles: Sequence[int] = (), flags: Sequence[int] = (),
                   start_dir: str | os.PathLike | None = None, undo: bool = True) -> list[tuple[str | None, str]]:
        """Runs a Lua filter script on the layer. sliders (up to six, read by
        the script as value * 0.001), styles (two) and flags (six). A paint
        script the filter records is written under start_dir
        (scripts/luapaint.srp). Returns the messages the script showed; a
        script error raises TolvaneError with Lua's message."""
        self._live()
        if not os.path.isfile(script):
            raise FileNotFoundError(script)
        self._target(layer)
        s = (list(sliders) + [0] * 6)[:6]
        st = (list(styles) + [0] * 2)[:2]
        f = (list(flags) + [0] * 6)[:6]
        if start_dir is not None:
            # The recorder appends "scripts/luapaint.srp" to the folder as it
            # stands and makes no folders.
            folder = os.path.join(os.fspath(start_dir), "")
            os.makedirs(os.path.join(folder, "scripts"), exist_ok=True)
            api.TVN_SetStartDir(folder)
        messages: list[tuple[str | None, str]] = []
        api.TVN_SetMessageSink(lambda caption, text, user: messages.append((caption, text)), None)
        try:
            api.TVN_IPLAllocSrcBuffer32()
            api.TVN_IPLAllocDstBuffer32()
            api.TVN_IPLUpdateSrcBuffer32()
            api.TVN_LuaFilterRun(os.fspath(script), int(variant), *map(int, s), *map(int, st), *map(int, f))
        finally:
            api.TVN_SetMessageSink(None, None)
        errors = [t for c, t in messages if c == "Lua Script Error"]
        if errors:
            raise TolvaneError(errors[0], "TVN_LuaFilterRun")
        if undo:
            api.TVN_SaveUndoBuffer(1, 0)
        return messages

    # ---- strokes ------------------------------------------------------------------------
    def stroke(self, samples: Iterable[Sequence[float]], *, brush: str = "round", size: int = 12,
               opacity: int = 100, color: Sequence[int] = (0, 0, 0), density: int = 256, smooth: bool = True,
               layer: Layer | int | None = None, mix_mode: int = 0, mix_value: int = 0) -> int:
        """Paints one stroke through the (x, y, pressure) samples with a
        built-in brush of the command line (brushes.BRUSHES). Pressure is
        0..1 (1 when a sample has only x and y). Returns the dabs painted;
        the stroke is one undo step."""
        self._live()
        b = _brushes.find(brush)
        if not 1 <= size <= 1000:
            raise ValueError("size is 1..1000 pixels")
        if not 0 <= opacity <= 100:
            raise ValueError("opacity is 0..100 percent")
        if not 1 <= density <= 256:
            raise ValueError("density is 1..256")
        if mix_mode and not _brushes.mix_mode_valid(mix_mode):
            raise ValueError(f"{mix_mode} is not a brush mix mode")
        if self.max_brush < 1:
            raise TolvaneError("this page has no brush buffers (max_brush=0)")
        target = self._target(layer)
        st = _brushes.BrushState(b, int(size), int(opacity), int(density), color, self.max_brush, mix_mode,
                                 mix_value)
        st.apply()
        paint_layer = st.uses_paint_layer()
        if paint_layer:
            api.TVN_CreatePaintLayer(float(opacity), 100.0, "Normal")
        else:
            api.TVN_DeletePaintLayer()
        try:
            dabs = _brushes.place_dabs(samples, st.dab, st.spacing, smooth)
        except BaseException:
            if paint_layer:
                api.TVN_ClearPaintLayer()
            raise
        if b.kind == _brushes.MASK:
            api.TVN_SaveUndoBuffer(0, 1)
        elif paint_layer:
            api.TVN_MergePaintLayer(target.slot)
            api.TVN_SaveUndoBuffer(1, 0)
        else:
            api.TVN_SaveUndoBuffer(1, 0)
        return dabs

    # ---- files ----------------------------------------------------------------------------
    @classmethod
    def open(cls, path: str | os.PathLike, **page_options) -> "Page":
        """A page the size of the picture, which becomes its background
        (decoded by the engine's file reader). An OpenRaster document
        (.ora) brings all its layers with their options and names; its
        selected layer (else the topmost) is the current one."""
        path = os.fspath(path)
        if not os.path.isfile(path):
            raise FileNotFoundError(path)
        if path.lower().endswith(_OPENRASTER):
            return cls._open_openraster(path, **page_options)
        read = _engine_function("TVN_ReadFromFile")
        rt.clear_error()
        if not read(path):
            raise TolvaneError(f"cannot read {path}", "TVN_ReadFromFile")
        w, h = api.TVN_GetNewRGBAWidth(), api.TVN_GetNewRGBAHeight()
        picture = np.empty((h, w, 4), np.uint8)
        api.TVN_GetNewRGBA32(picture)
        if rt.provides("TVN_DeleteNewRGBA"):
            _engine_function("TVN_DeleteNewRGBA")()  # the engine's copy is no longer needed
        page = cls(w, h, background=None, **page_options)
        page.layer(BACKGROUND).from_array(picture)
        return page

    @classmethod
    def _open_openraster(cls, path: str, **page_options) -> "Page":
        page = cls(1, 1, background=None, **page_options)
        _engine_function("TVN_LoadOpenRaster")(path)  # raises with the engine's reason
        # The load made the page anew: the brush engine's buffers with it.
        api.TVN_SetBlendBufferCount(2)
        page._layers.clear()
        options = _engine_function("TVN_GetLayerOptions")
        visible, lock, opacity = (np.zeros(1, np.int32) for _ in range(3))
        mode = np.zeros(64, np.uint8)
        for slot in range(BACKGROUND, api.TVN_LAYER_SLOTS):
            if not options(slot, visible, lock, opacity, mode):
                continue
            name = bytes(mode).split(b"\0", 1)[0].decode()
            # opacity * 100 / 256 is exact in binary and maps back to the
            # same engine opacity.
            page._layers[slot] = Layer(page, slot, bool(visible[0]), bool(lock[0]), int(opacity[0]) * 25 / 64, name)
        page._current = api.TVN_GetLayerNum() if page._layers else 0
        return page

    def save(self, path: str | os.PathLike, *, dpi: int = 72, layer: Layer | int | None = None) -> None:
        """Writes the flattened page (or one layer) through the engine's file
        writer; the file's extension chooses the format (.png, .tga and .tif
        keep alpha). A path ending in .ora writes every layer as an
        OpenRaster document (layer and dpi do not apply)."""
        self._live()
        path = os.fspath(path)
        ext = os.path.splitext(path)[1].lower()
        if ext == _OPENRASTER:
            if layer is not None:
                raise ValueError("an OpenRaster document holds every layer; layer= does not apply")
            _engine_function("TVN_SaveOpenRaster")(path)  # raises with the engine's reason
            return
        pixels = self.flatten() if layer is None else (
            self.layer(layer) if isinstance(layer, int) else layer).to_array()
        h, w = pixels.shape[:2]
        if ext in _ALPHA_FORMATS:
            ok = _engine_function("TVN_WriteToFileRGBA32")(pixels, w, h, path, ext, int(dpi))
        else:
            rgb = np.ascontiguousarray(pixels[..., :3])
            ok = _engine_function("TVN_WriteToFileRGB24")(rgb, w, h, path, ext, int(dpi))
        if not ok:
            raise TolvaneError(f"cannot write {path} (format {ext or 'unknown'})", "TVN_WriteToFile")
