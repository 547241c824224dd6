"""Strokes, effects, the page view, undo and Lua filters."""
import os
import subprocess

import numpy as np
import pytest

import tolvane
from conftest import ROOT, picture
from tolvane import api

LINE = [(10, 32, 0.2), (30, 20, 0.6), (60, 44, 1.0), (86, 30, 0.8)]


def test_a_stroke_paints_along_its_path_and_is_one_undo_step(page):
    ink = page.add_layer()
    dabs = page.stroke(LINE, brush="round", size=10, color=(200, 30, 30))
    assert dabs > 10
    a = ink.to_array()
    assert a[32, 10, 3] > 0 and a[44, 60, 3] == 255
    assert np.abs(a[44, 60, :3].astype(int) - (200, 30, 30)).max() <= 1
    assert a[5, 90, 3] == 0
    x0, y0, x1, y1 = ink.extents
    assert x0 <= 10 <= 86 <= x1 and y0 <= 20 and y1 >= 44
    page.undo()
    assert ink.extents is None
    assert not ink.to_array().any()
    page.redo()
    np.testing.assert_array_equal(ink.to_array(), a)


@pytest.mark.parametrize("brush", sorted(tolvane.BRUSHES))
def test_every_built_in_brush_strokes(page, brush):
    page.layer(1).clear((90, 140, 200))
    target = page.layer(1) if brush in ("smear", "eraser") else page.add_layer()
    before = target.to_array()
    mask_before = page.mask
    page.stroke(LINE, brush=brush, size=14, color=(250, 250, 250), layer=target)
    changed = not np.array_equal(target.to_array(), before) or not np.array_equal(page.mask, mask_before)
    if brush == "smear":  # smearing one flat colour changes nothing
        return
    assert changed, brush


def test_stroke_arguments_are_checked(page):
    with pytest.raises(ValueError):
        page.stroke(LINE, brush="crayon")
    with pytest.raises(ValueError):
        page.stroke(LINE, size=0)


def test_a_stroke_matches_the_command_line_replay(tmp_path):
    """The same samples through `tolvane paint` and through Page.stroke give
    the same picture."""
    cli = os.environ.get("TOLVANE_CLI")
    if not cli:
        pytest.skip("TOLVANE_CLI names the command-line host")
    Image = pytest.importorskip("PIL.Image")
    lines = ["1554", "RandomSeed", "11"]
    for brush, color in (("round", (28, 52, 130)), ("grit", (180, 60, 20)), ("airbrush", (20, 140, 60))):
        lines += ["SelectBrush", brush, "0", "0", "SetBrushSize", "16", "SetBrushOpacity", "80",
                  "SetColor", *map(str, color)]
        dy = (brush == "grit") * 10
        x0, y0, p0 = LINE[0]
        lines += ["DrawStart", str(x0), str(y0 + dy), str(p0), "SmoothPlot2", "0", "0", "0", "1", "0"]
        for x, y, p in LINE[1:]:
            lines += ["SmoothPlot2", str(x), str(y + dy), str(p), "0", "0"]
        lines += ["SmoothPlot2", "0", "0", "0", "0", "1", "DrawStop", "1"]
    lines.append("ScriptEnd")
    script = tmp_path / "line.srp"
    script.write_text("\n".join(lines) + "\n")
    out = tmp_path / "cli.png"
    subprocess.run([cli, "paint", str(script), "-o", str(out), "--size", "96x64", "--max-brush", "64"], check=True,
                   capture_output=True)
    expected = np.asarray(Image.open(out).convert("RGB"))

    page = tolvane.Page(96, 64, max_brush=64)
    page.add_layer()
    api.TVN_SetRandomSeed(11)
    for brush, color in (("round", (28, 52, 130)), ("grit", (180, 60, 20)), ("airbrush", (20, 140, 60))):
        samples = [(x, y + (brush == "grit") * 10, p) for x, y, p in LINE]
        page.stroke(samples, brush=brush, size=16, opacity=80, color=color)
    np.testing.assert_array_equal(page.render(1), expected)
    page.close()


def test_gaussian_blur_spreads_an_edge_and_undo_restores(page):
    layer = page.layer(1)
    img = np.zeros((page.height, page.width, 4), np.uint8)
    img[..., 3] = 255
    img[:, page.width // 2:, :3] = 255
    layer.from_array(img)
    page.effect("Gaussian Blur", p1=50)
    out = layer.to_array()
    row = out[32, :, 0].astype(int)
    assert 0 < row[page.width // 2 - 1] < 255 and 0 < row[page.width // 2] < 255
    assert row[0] == 0 and row[-1] == 255
    assert np.all(np.diff(row) >= 0)
    page.undo()
    np.testing.assert_array_equal(layer.to_array(), img)


def test_effect_results_do_not_depend_on_the_thread_count(page, rng):
    layer = page.layer(1)
    img = picture(rng, page.height, page.width)
    results = []
    for n in (1, 4):
        tolvane.set_thread_count(n)
        layer.from_array(img)
        page.effect("Gaussian Blur", p1=80)
        results.append(layer.to_array())
    tolvane.set_thread_count(0)
    np.testing.assert_array_equal(results[0], results[1])


def test_effect_names_are_checked(page):
    assert "Gaussian Blur" in tolvane.effect_names()
    with pytest.raises(ValueError):
        page.effect("Gaussian Blurr")
    with pytest.raises(TypeError):
        page.effect("Gaussian Blur", p10=3)


def test_render_zooms_and_shows_the_flattened_page(page, rng):
    img = picture(rng, page.height, page.width)
    img[..., 3] = 255
    page.layer(1).from_array(img)
    view = page.render(1)
    np.testing.assert_array_equal(view, img[..., :3])
    np.testing.assert_array_equal(page.flatten()[..., :3], img[..., :3])
    big = page.render(2)
    assert big.shape == (128, 192, 3)
    np.testing.assert_array_equal(big[::2, ::2], img[..., :3])
    assert page.render("1/2").shape == (32, 48, 3)
    with pytest.raises(ValueError):
        page.render(1.5)


def test_lua_filter_runs_and_script_errors_raise(page, tmp_path):
    layer = page.layer(1)
    layer.clear((100, 100, 100))
    page.lua_filter(ROOT / "examples" / "lua" / "colour_grade.lua", sliders=(800, 0, 900))
    assert not np.array_equal(layer.to_array()[..., :3], np.full((page.height, page.width, 3), 100, np.uint8))
    broken = tmp_path / "broken.lua"
    broken.write_text("this is not lua\n")
    with pytest.raises(tolvane.TolvaneError) as e:
        page.lua_filter(broken)
    assert "broken.lua" in e.value.text


def test_a_recording_lua_filter_writes_a_paint_script_that_strokes_can_replay(page, tmp_path):
    page.lua_filter(ROOT / "examples" / "lua" / "record_strokes.lua", start_dir=tmp_path / "rec", sliders=(100,))
    script = (tmp_path / "rec" / "scripts" / "luapaint.srp").read_text()
    assert script.startswith("1554") and "SelectBrush" in script and script.rstrip().endswith("ScriptEnd")
