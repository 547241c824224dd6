"""OpenRaster documents through Page.open / Page.save (the engine's loader and writer)."""
import zipfile

import numpy as np
import pytest

import tolvane


def _layered_page():
    page = tolvane.Page(32, 24, background=(250, 240, 230, 255))
    page.layer(tolvane.page.BACKGROUND).name = "paper"
    ink = page.add_layer(mode="Multiply", opacity=50, pixels=np.full((24, 32, 4), (200, 10, 10, 255), np.uint8))
    ink.name = "ink"
    glow = page.add_layer(mode="Alpha Smooth Lum4 Gold", opacity=75, visible=False)
    glow.from_array(np.full((5, 6, 4), (1, 2, 3, 128), np.uint8), x=3, y=4)
    glow.name = "glow"
    ink.select()
    return page


def test_a_saved_document_opens_with_every_layer(tmp_path):
    page = _layered_page()
    before = {l.slot: (l.to_array(), l.mode, l.opacity, l.visible, l.name) for l in page.layers}
    path = tmp_path / "doc.ora"
    page.save(path)
    with zipfile.ZipFile(path) as z:
        assert z.namelist()[0] == "mimetype" and z.read("mimetype") == b"image/openraster"
        assert z.getinfo("mimetype").compress_type == zipfile.ZIP_STORED
        stack = z.read("stack.xml").decode()
    assert 'composite-op="tolvane:alpha-smooth-lum4-gold"' in stack and 'composite-op="svg:multiply"' in stack
    page.close()

    again = tolvane.Page.open(path)
    assert again.size == (32, 24)
    assert [l.slot for l in again.layers] == sorted(before)
    assert again.current.slot == 2
    for layer in again.layers:
        pixels, mode, opacity, visible, name = before[layer.slot]
        assert np.array_equal(layer.to_array(), pixels)
        assert (layer.mode, layer.opacity, layer.visible, layer.name) == (mode, opacity, visible, name)
    # The document is a working page: a stroke paints on its current layer.
    assert again.stroke([(4, 4, 1.0), (20, 12, 1.0)], size=6, color=(0, 0, 255)) > 0
    again.close()


def test_a_damaged_document_raises_with_the_reason(tmp_path):
    path = tmp_path / "broken.ora"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("mimetype", "image/openraster")
        z.writestr("stack.xml", '<image w="4" h="4"><stack><layer src="../outside.png"/></stack></image>')
    with pytest.raises(tolvane.TolvaneError) as e:
        tolvane.Page.open(path)
    assert "points outside the archive" in e.value.text


def test_a_failed_save_leaves_no_file(tmp_path):
    page = tolvane.Page(8, 8)
    with pytest.raises(tolvane.TolvaneError):
        page.save(tmp_path / "missing" / "doc.ora")
    assert not (tmp_path / "missing").exists()
    with pytest.raises(ValueError):
        page.save(tmp_path / "doc.ora", layer=1)
    page.close()
