"""Errors as exceptions, and files through the engine's readers and writers."""
import os
import subprocess
import sys

import numpy as np
import pytest

import tolvane
from conftest import ROOT
from tolvane import _runtime, api


def test_a_failing_call_raises_with_the_engine_text():
    api.TVN_DeleteImage()
    api.TVN_CreateImage(None, 40, 30, 16, 0)
    api.TVN_CreateLayer(1, 40, 30)
    api.TVN_SetViewSize(40, 30)
    buf = np.zeros((30, 40, 3), np.uint8)
    with pytest.raises(tolvane.TolvaneError) as e:
        api.TVN_Render(buf, 120, 0, 0, 40, 30)  # no layer selected yet
    assert e.value.text == "Render Excpt" and e.value.function == "TVN_Render"
    api.TVN_DeleteImage()


def test_the_python_side_clears_the_text_before_each_call():
    api.TVN_SetLastError("left over")
    assert api.TVN_GetLastError() == "left over"
    assert api.TVN_GetVersion()  # does not raise for the older text
    assert api.TVN_GetLastError() == ""


def test_buffers_the_engine_writes_must_be_writable():
    with pytest.raises(ValueError):
        api.TVN_GetMaskData16(b"\0" * 16)


def test_a_replaced_page_refuses_use():
    first = tolvane.Page(10, 10)
    second = tolvane.Page(12, 12)
    with pytest.raises(tolvane.TolvaneError):
        first.add_layer()
    assert second.size == (12, 12)
    second.close()


def test_an_entry_point_the_library_lacks_raises_not_implemented():
    table = _runtime.bind({"TVN_NotInThisLibrary": (None, [])})
    with pytest.raises(NotImplementedError):
        table.TVN_NotInThisLibrary()


FILES = all(_runtime.provides(n) for n in ("TVN_ReadFromFile", "TVN_WriteToFileRGBA32", "TVN_WriteToFileRGB24"))


def test_file_methods_without_the_engine_readers_say_so(tmp_path):
    if FILES:
        pytest.skip("the engine has its file readers")
    page = tolvane.Page(8, 8)
    with pytest.raises(tolvane.EngineFunctionMissing):
        page.save(tmp_path / "x.png")
    (tmp_path / "x.png").write_bytes(b"not a picture")
    with pytest.raises(tolvane.EngineFunctionMissing):
        tolvane.Page.open(tmp_path / "x.png")
    page.close()


@pytest.mark.skipif(not FILES, reason="this engine library has no file readers yet")
@pytest.mark.parametrize("ext, alpha", [(".png", True), (".bmp", False)])
def test_save_and_open_round_trip(tmp_path, rng, ext, alpha):
    page = tolvane.Page(40, 24, background=None)
    img = rng.integers(0, 256, (24, 40, 4), dtype=np.uint8)
    img[..., 3] = rng.integers(1, 256, (24, 40)) if alpha else 255
    page.layer(1).from_array(img)
    path = tmp_path / f"pic{ext}"
    page.save(path, layer=1)
    back = tolvane.Page.open(path)
    assert back.size == (40, 24)
    got = back.layer(1).to_array()
    np.testing.assert_array_equal(got[..., :3], img[..., :3])
    if alpha:
        np.testing.assert_array_equal(got[..., 3], img[..., 3])
    back.close()


@pytest.mark.skipif(not FILES, reason="this engine library has no file readers yet")
def test_unreadable_files_raise(tmp_path):
    bad = tmp_path / "bad.png"
    bad.write_bytes(b"\x89PNG not really")
    with pytest.raises(tolvane.TolvaneError):
        tolvane.Page.open(bad)
    with pytest.raises(FileNotFoundError):
        tolvane.Page.open(tmp_path / "absent.png")


def test_strided_arrays_only_where_the_call_takes_a_row_pitch():
    page = tolvane.Page(16, 8)
    wide = np.zeros((8, 32), np.uint16)
    with pytest.raises(ValueError):
        api.TVN_SetMaskData16(wide[:, :16])  # no row pitch: would read the wrong values
    rows = np.zeros((8, 24, 4), np.uint8)
    api.TVN_GetRGBA32Layer(rows[:, 4:20], rows.strides[0], 1)  # rows 96 bytes apart
    assert (rows[:, 4:20] == 255).all() and not rows[:, :4].any()
    page.close()


def test_the_library_named_by_the_environment_is_the_one_loaded(tmp_path):
    env = dict(os.environ, TOLVANE_LIBRARY=str(tmp_path / "libnothere.so"), PYTHONPATH=str(ROOT / "python"))
    r = subprocess.run([sys.executable, "-c", "import tolvane"], env=env, capture_output=True, text=True)
    assert r.returncode != 0 and "libnothere.so" in r.stderr and "TOLVANE_LIBRARY" in r.stderr
    env["TOLVANE_LIBRARY"] = tolvane.library_path
    r = subprocess.run([sys.executable, "-c", "import tolvane; print(tolvane.library_path)"], env=env,
                       capture_output=True, text=True, check=True)
    assert r.stdout.strip() == tolvane.library_path
