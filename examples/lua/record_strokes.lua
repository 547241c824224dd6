-- Records a paint script instead of painting: a fan of curved strokes in
-- the current colour, for the host to replay with its own brush. The
-- script goes to "scripts/luapaint.srp" under the start directory.
--
--   variant   random seed written into the script
--   slider 1  number of strokes / 50 (500 gives 10; 0 gives 6)
--   slider 2  brush size in pixels / 10 (0 gives 12)
--   flag 1    also record a mask of the middle of the page first
--
-- The layer itself is not changed.

local strokes = math.floor(sliderVal1 * 20)
if strokes < 1 then strokes = 6 end
local size = math.floor(sliderVal2 * 100)
if size < 1 then size = 12 end

paint_open(variantVal)
paint_select_brush("Round", 0, 0)
paint_brush_size(size)
paint_brush_opacity(100)
paint_brush_density(256)
paint_brush_color(get_color())

if flagVal1 then
  paint_mask_clear()
  paint_mask_ellipse(width * 0.25, height * 0.25, width * 0.75, height * 0.75, 1)
  paint_mask_on(1)
end

local cx, cy = width / 2, height
local steps = 24
for s = 1, strokes do
  local angle = math.pi * s / (strokes + 1)
  local reach = math.min(width, height) * 0.9
  paint_stroke_start(cx, cy)
  for i = 1, steps do
    local t = i / steps
    -- a gentle bend: the stroke turns while it grows
    local a = angle + (t - 0.5) * 0.4
    local x = cx - math.cos(a) * reach * t
    local y = cy - math.sin(a) * reach * t
    local pressure = math.sin(t * math.pi)  -- swells and tapers
    paint_stroke_pos(math.floor(x * 100 + 0.5) / 100, math.floor(y * 100 + 0.5) / 100, pressure)
  end
  paint_stroke_stop()
end

paint_close()
