"""The command-line host's built-in brushes and its dab placement, for
strokes painted from Python.

A brush is a set of engine tool settings plus the host's own part: how far
apart its dabs fall and how pen pressure maps to dab size and opacity. The
values are those of the command line's brushes (cli/paint_brushes.c), and
the dabs fall where its paint replay puts them (cli/dab_path.c), so that a
stroke painted here matches the same stroke painted by `tolvane paint`.
"""

from __future__ import annotations

import dataclasses
import math
from typing import Callable, Iterable, Sequence

import numpy as np

from . import _api as api

PAINT, SMEAR, IMAGE, ERASER, MASK = range(5)

# Blend buffers: 0 carries the smear's paint, 1 the image brush's picture.
SMEAR_BUFFER, IMAGE_BUFFER = 0, 1
IMAGE_SIDE = 64


@dataclasses.dataclass(frozen=True)
class Brush:
    name: str
    summary: str
    kind: int
    shape_edge: int
    grit_size: int
    grit_cell: int
    grit_dot: int
    grit_length: int
    blend_strength: int
    primary_strength: int
    remix: int
    spacing: float     # dab distance as a fraction of the dab side
    size_min: float    # dab side at zero pressure, fraction of the brush size
    alpha_min: float   # dab opacity at zero pressure, fraction of full
    alpha_full: float  # dab opacity at full pressure, fraction of the brush opacity
    density_min: float  # grit density at zero pressure, fraction of the set density


BRUSHES: dict[str, Brush] = {b.name: b for b in (
    Brush("round", "firm round brush; pressure widens and darkens the line", PAINT, 60, 0, 0, 0, 0, 0, 0, 0,
          0.12, 0.30, 0.35, 1.0, 1.0),
    Brush("airbrush", "very soft spray built up from faint dabs; pressure sprays more paint", PAINT, 255,
          0, 0, 0, 0, 0, 0, 0, 0.08, 1.0, 0.0, 0.10, 1.0),
    Brush("grit", "dry chalk: speckled grit dots; pressure lets more dots through", PAINT, 40, 2, 150, 190,
          6, 0, 0, 0, 0.20, 0.50, 0.60, 1.0, 0.35),
    Brush("smear", "smudges the layer's own colours along the stroke (blend buffer with remix)", SMEAR, 170,
          0, 0, 0, 0, 200, 0, 1, 0.06, 1.0, 0.30, 0.80, 1.0),
    Brush("image", "stamps a flower picture in the current colour (image brush)", IMAGE, 0, 0, 0, 0, 0, 256,
          0, 0, 0.70, 0.45, 1.0, 1.0, 1.0),
    Brush("eraser", "lowers the layer's alpha; pressure widens it", ERASER, 90, 0, 0, 0, 0, 0, 0, 0, 0.12,
          0.40, 0.50, 1.0, 1.0),
    Brush("mask", "paints the selection mask: light colours protect, dark ones free", MASK, 120, 0, 0, 0, 0,
          0, 0, 0, 0.12, 0.50, 1.0, 1.0, 1.0),
)}


def find(name: str) -> Brush:
    """The built-in brush of that name (any case)."""
    b = BRUSHES.get(name.lower())
    if b is None:
        raise ValueError(f"unknown brush {name!r}; built-in brushes: {', '.join(BRUSHES)}")
    return b


def mix_mode_valid(m: int) -> bool:
    return m in (32, 33) or 34 <= m <= 48 or 249 <= m <= 262 or m in (295, 340, 387, 388, 425)


def flower(side: int, color: Sequence[int]) -> np.ndarray:
    """The image brush's picture: five petals in the colour, lighter toward
    their tips, round a golden centre; a one-pixel soft edge."""
    c = (side - 1) * 0.5
    radius = side * 0.5 - 1
    y, x = np.mgrid[0:side, 0:side].astype(np.float64)
    dx, dy = x - c, y - c
    r = np.sqrt(dx * dx + dy * dy)
    th = np.arctan2(dy, dx)
    edge = radius * (0.55 + 0.45 * np.abs(np.cos(2.5 * th)))
    a = np.clip(edge - r + 0.5, 0, 1)
    centre = r < radius * 0.22
    shade = 1.0 - 0.35 * (r / (radius * 0.22))
    t = r / edge
    out = np.empty((side, side, 4), np.uint8)
    for k, gold in enumerate((240, 186, 40)):
        petal = color[k] * (0.7 + 0.3 * t) + 255 * 0.35 * t * t
        v = np.where(centre, gold * shade, petal)
        out[..., k] = np.clip(v, 0, 255).astype(np.uint8)  # truncation, as the C cast
    out[..., 3] = np.floor(a * 255 + 0.5).astype(np.uint8)
    return out


def _lround(v: float) -> int:
    return int(math.floor(v + 0.5)) if v >= 0 else -int(math.floor(-v + 0.5))


class BrushState:
    """The current tool of a stroke: brush, size, opacity, density, colour."""

    def __init__(self, brush: Brush, size: int, opacity: int, density: int, color: Sequence[int], max_size: int,
                 mix_mode: int = 0, mix_value: int = 0, rotate: bool = False, angle: float = 0.0):
        self.brush = brush
        self.size = size
        self.opacity = opacity
        self.density = density
        self.color = tuple(int(c) for c in color)
        self.max_size = max_size
        self.mix_mode = mix_mode
        self.mix_value = mix_value
        self.rotate = rotate
        self.angle = angle
        self.picked = False

    def effective_mix_mode(self) -> int:
        return self.mix_mode or 32

    def uses_paint_layer(self) -> bool:
        # The effect mix modes combine the paint with what lies under the
        # dab, so they paint straight into the layer.
        return self.brush.kind in (PAINT, IMAGE) and self.effective_mix_mode() == 32

    def clamped_size(self) -> int:
        return max(1, min(self.size, self.max_size))

    def apply(self) -> None:
        """Loads the whole tool into the engine."""
        b = self.brush
        api.TVN_SetSize(self.clamped_size())
        api.TVN_SetTool(1.0, b.grit_size, b.grit_cell, b.grit_dot, b.shape_edge, 0, b.grit_length,
                        b.blend_strength, b.primary_strength, b.remix, 0, 0, 0, "", "", 0)
        api.TVN_SetMixMode(self.effective_mix_mode(), self.mix_value if self.mix_value > 0 else 256)
        api.TVN_SetImageBrushMode(int(b.kind == IMAGE))
        api.TVN_SetDensity(self.density)
        api.TVN_SetRotateBrushMode(0, 0)
        if b.kind == SMEAR:
            api.TVN_SelectBlendBuffer(SMEAR_BUFFER)
        if b.kind == IMAGE:
            api.TVN_SelectBlendBuffer(IMAGE_BUFFER)
        if b.kind == MASK:
            api.TVN_SetMaskMakerOn()
        api.TVN_SetColor(*self.color)
        self.picked = False

    def dab_side(self, pressure: float) -> int:
        f = self.brush.size_min + (1.0 - self.brush.size_min) * pressure
        return max(1, _lround(self.clamped_size() * f))

    def spacing(self, pressure: float) -> float:
        return self.brush.spacing * self.dab_side(pressure)

    def dab(self, x: float, y: float, pressure: float, dir_x: float, dir_y: float) -> bool:
        b = self.brush
        ix, iy = int(math.floor(x + 0.5)), int(math.floor(y + 0.5))
        base = 100.0 if self.uses_paint_layer() else float(self.opacity)
        percent = _lround(base * b.alpha_full * (b.alpha_min + (1.0 - b.alpha_min) * pressure))
        if percent < 1:
            return False
        api.TVN_SetAlpha(min(percent, 100))
        api.TVN_SetScaleSize(self.dab_side(pressure))
        if b.grit_size > 0:
            api.TVN_SetDensity(_lround(1 + (self.density - 1) * (b.density_min + (1.0 - b.density_min) * pressure)))
        if self.rotate:
            deg = self.angle + math.degrees(math.atan2(dir_y, dir_x))
            api.TVN_SetRotateBrushMode(1, _lround(math.fmod(deg, 360.0)))
        if not self.picked:
            if b.kind == SMEAR:
                api.TVN_CopyBlendBufferSurface(ix, iy, 0, 0)
            if b.kind == IMAGE:
                side = min(self.max_size, IMAGE_SIDE)
                api.TVN_LoadImageBrushFromRGBA32(np.ascontiguousarray(flower(side, self.color)), side, side)
                api.TVN_CopyFromImageBrush(0)
            self.picked = True
        if b.kind == ERASER:
            api.TVN_SetEraseModeOn()
        api.TVN_DrawDabGrit(ix, iy, self.color[0] << 8, self.color[1] << 8, self.color[2] << 8)
        api.TVN_DecDrawingLength()
        return True


DabFn = Callable[[float, float, float, float, float], object]


def place_dabs(samples: Iterable[Sequence[float]], dab: DabFn, spacing: Callable[[float], float],
               smooth: bool = True) -> int:
    """Walks the pen samples (x, y, pressure) and calls dab(x, y, pressure,
    dir_x, dir_y) at every spacing(pressure) along the path, through a
    Catmull-Rom curve when smooth. Returns the number of dabs."""
    pts: list[tuple[float, float, float]] = []
    for s in samples:
        x, y = float(s[0]), float(s[1])
        p = float(s[2]) if len(s) > 2 else 1.0
        if not (math.isfinite(x) and math.isfinite(y)):
            continue
        pts.append((x, y, min(1.0, max(0.0, p)) if math.isfinite(p) else 0.0))
    if not pts:
        return 0
    st = {"x": pts[0][0], "y": pts[0][1], "dx": 1.0, "dy": 0.0, "need": 0.0, "walked": 0.0, "dabs": 0}

    def next_spacing(pressure: float) -> float:
        d = spacing(pressure)
        return d if d >= 1.0 else 1.0

    def walk(x: float, y: float, p0: float, p1: float) -> None:
        ax, ay = st["x"], st["y"]
        dx, dy = x - ax, y - ay
        length = math.sqrt(dx * dx + dy * dy)
        if length <= 1e-9:
            return
        st["dx"], st["dy"] = dx / length, dy / length
        at = 0.0
        while st["need"] - st["walked"] <= length - at:
            at += st["need"] - st["walked"]
            st["walked"] = 0.0
            t = at / length
            pressure = p0 + (p1 - p0) * t
            dab(ax + dx * t, ay + dy * t, pressure, st["dx"], st["dy"])
            st["dabs"] += 1
            st["need"] = next_spacing(pressure)
        st["walked"] += length - at
        st["x"], st["y"] = x, y

    def segment(a, b, c, d) -> None:
        if not smooth:
            walk(c[0], c[1], b[2], c[2])
            return
        chord = math.hypot(c[0] - b[0], c[1] - b[1])
        pieces = min(512, max(1, math.ceil(chord / 2.0)))
        prev = b[2]
        for i in range(1, pieces + 1):
            t = i / pieces
            t2, t3 = t * t, t * t * t
            x = 0.5 * (2 * b[0] + (c[0] - a[0]) * t + (2 * a[0] - 5 * b[0] + 4 * c[0] - d[0]) * t2 +
                       (3 * b[0] - a[0] - 3 * c[0] + d[0]) * t3)
            y = 0.5 * (2 * b[1] + (c[1] - a[1]) * t + (2 * a[1] - 5 * b[1] + 4 * c[1] - d[1]) * t2 +
                       (3 * b[1] - a[1] - 3 * c[1] + d[1]) * t3)
            pr = b[2] + (c[2] - b[2]) * t
            walk(x, y, prev, pr)
            prev = pr

    first = pts[0]
    dab(first[0], first[1], first[2], st["dx"], st["dy"])
    st["dabs"] += 1
    st["need"] = next_spacing(first[2])
    n = len(pts)
    for k in range(2, n + 1):  # k samples added so far
        if not smooth:
            segment(None, pts[k - 2], pts[k - 1], None)
        elif k >= 3:
            segment(pts[k - 4] if k >= 4 else pts[k - 3], pts[k - 3], pts[k - 2], pts[k - 1])
    if smooth and n >= 2:
        segment(pts[n - 3] if n >= 3 else pts[n - 2], pts[n - 2], pts[n - 1], pts[n - 1])
    return st["dabs"]
