-- How argument values become lines: numbers as "%.14g", strings as they
-- are, values without a text form (nil, booleans, tables) as no line, and
-- the colour records' integers unclamped.
paint_open()
paint_dab(1/3, 1e20, 12)
paint_dab(0.5, -0, 2^53)
paint_dab(1e-5, -1.25, 123456789012345678)
paint_dab("12", "a\nb", "")
paint_line(1, 2, 3)
paint_line(nil, 2, nil, 4)
paint_line({}, true, false, print)
paint_line(1, 2, 3, 4, 5, 6)
paint_brush_color(1.2, -0.5, 0.999)
paint_brush_color(nil, "0.5", 1/255)
paint_set_color_banks(nil, 2, -1, 0.25)
paint_stroke_start()
paint_stroke_pos(1)
paint_select_brush(nil, nil, "x")
