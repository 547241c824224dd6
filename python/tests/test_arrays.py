"""Pixels in and out of layers as numpy arrays."""
import numpy as np
from conftest import picture
import pytest


def test_uint8_round_trip_and_sixteen_bit_view(page, rng):
    layer = page.add_layer()
    img = picture(rng, page.height, page.width)
    layer.from_array(img)
    np.testing.assert_array_equal(layer.to_array(), img)
    # 8-bit values load as v << 8.
    np.testing.assert_array_equal(layer.to_array(np.uint16), img.astype(np.uint16) << 8)


def test_uint16_round_trip_keeps_low_bytes(page, rng):
    layer = page.add_layer()
    img = rng.integers(0, 65536, (page.height, page.width, 4), dtype=np.uint16)
    layer.from_array(img)
    np.testing.assert_array_equal(layer.to_array(np.uint16), img)
    np.testing.assert_array_equal(layer.to_array(), (img >> 8).astype(np.uint8))


def test_a_crop_of_a_larger_image_loads_without_copy_at_an_offset(page, rng):
    big = picture(rng, 200, 300)
    crop = big[50:70, 100:140]  # rows 1200 bytes apart: passed as it is
    layer = page.add_layer()
    layer.from_array(crop, x=10, y=5)
    got = layer.to_array()
    np.testing.assert_array_equal(got[5:25, 10:50], crop)
    assert not got[:5].any() and not got[25:].any() and not got[:, :10].any()


def test_a_block_is_clipped_to_the_layer(page):
    layer = page.add_layer()
    block = np.full((30, 30, 4), 200, np.uint8)
    layer.from_array(block, x=page.width - 10, y=page.height - 5)
    got = layer.to_array()
    assert (got[-5:, -10:] == 200).all()
    assert got[:-5].sum() == 0
    wide = np.full((30, 30, 4), 7000, np.uint16)
    layer.from_array(wide, x=-20, y=-25)
    np.testing.assert_array_equal(layer.to_array(np.uint16)[:5, :10], wide[25:, 20:])


def test_reading_into_a_given_array_and_a_strided_one(page, rng):
    layer = page.add_layer()
    img = picture(rng, page.height, page.width)
    layer.from_array(img)
    out = np.zeros((page.height, page.width, 4), np.uint8)
    assert layer.to_array(out=out) is out
    np.testing.assert_array_equal(out, img)
    canvas = np.zeros((page.height + 4, page.width + 8, 4), np.uint8)
    window = canvas[2:-2, 4:-4]
    layer.to_array(out=window)
    np.testing.assert_array_equal(canvas[2:-2, 4:-4], img)
    assert not canvas[:2].any() and not canvas[:, :4].any()


@pytest.mark.parametrize("bad, error", [
    (np.zeros((10, 10, 3), np.uint8), ValueError),
    (np.zeros((10, 10, 4), np.float32), TypeError),
    (np.zeros((10, 10), np.uint8), ValueError),
])
def test_wrong_arrays_are_refused(page, bad, error):
    with pytest.raises(error):
        page.add_layer().from_array(bad)


def test_read_only_output_is_refused(page):
    layer = page.add_layer()
    out = np.zeros((page.height, page.width, 4), np.uint8)
    out.flags.writeable = False
    with pytest.raises(ValueError):
        layer.to_array(out=out)


def test_mask_round_trip_and_its_effect_on_masked_loads(page):
    m = np.zeros((page.height, page.width), np.uint16)
    m[:, : page.width // 2] = 0xFFFF
    page.mask = m
    np.testing.assert_array_equal(page.mask, m)
    page.enable_mask(True)
    layer = page.add_layer()
    layer.from_array(np.full((page.height, page.width, 4), 255, np.uint8), masked=True)
    a = layer.to_array()[..., 3]
    assert (a[:, : page.width // 2] == 255).all()
    assert (a[:, page.width // 2:] == 0).all()
    with pytest.raises(ValueError):
        page.mask = np.zeros((3, 3), np.uint16)


def test_layer_options_and_unknown_modes(page):
    layer = page.add_layer(mode="Multiply", opacity=50)
    assert (layer.mode, layer.opacity) == ("Multiply", 50)
    with pytest.raises(ValueError):
        layer.mode = "No Such Mode"
    assert layer.mode == "Multiply"
    layer.visible = False
    assert page.layer(layer.slot) is layer and not layer.visible
    with pytest.raises(ValueError):
        page.add_layer(layer.slot)


def test_resize_keeps_pixels_in_place(page, rng):
    layer = page.add_layer()
    img = picture(rng, page.height, page.width)
    layer.from_array(img)
    page.resize(120, 40)
    assert page.size == (120, 40)
    got = layer.to_array()
    np.testing.assert_array_equal(got[:, :96], img[:40])
    assert not got[:, 96:].any()
