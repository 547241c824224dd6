import sys
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))

import tolvane  # noqa: E402


@pytest.fixture
def page():
    p = tolvane.Page(96, 64, max_brush=64)
    yield p
    p.close()


@pytest.fixture
def rng():
    return np.random.default_rng(1234)


def picture(rng, h, w):
    """Random RGBA32 pixels; alpha from 1 up, since the loader clears the
    colour of fully transparent pixels."""
    img = rng.integers(0, 256, (h, w, 4), dtype=np.uint8)
    img[..., 3] |= 1
    return img
