-- Colour grade: warms or cools the picture, changes its contrast and
-- strengthens or mutes its colours.
--
--   slider 1  temperature, 1..1000: above 500 warms, below cools
--   slider 2  contrast,    1..1000: above 500 more, below less
--   slider 3  saturation,  1..1000: above 500 stronger, 1 nearly grey
--   flag 1    keep each pixel's lightness while its colour changes
--
-- A slider left at 0 counts as 500: no change. Alpha is kept. Escape stops
-- early; the rows done so far are kept.

local function setting(v)
  if v == 0 then return 0.5 end
  return v
end

local warmth = (setting(sliderVal1) - 0.5) * 0.3
local contrast = setting(sliderVal2) * 2
local saturation = setting(sliderVal3) * 2

local function clamp(v)
  if v < 0 then return 0 elseif v > 1 then return 1 end
  return v
end

for y = bound_y0, bound_y1 do
  if is_escape() == 1 then break end
  progress(y - bound_y0, bound_y1 - bound_y0 + 1)
  for x = bound_x0, bound_x1 do
    local r, g, b = get_rgb(x, y)
    local before = (r + g + b) / 3
    -- temperature: red and blue move apart, green follows a little
    r, g, b = r + warmth, g + warmth * 0.25, b - warmth
    -- contrast around mid grey
    r, g, b = (r - 0.5) * contrast + 0.5, (g - 0.5) * contrast + 0.5, (b - 0.5) * contrast + 0.5
    -- saturation around the pixel's own grey
    local grey = (r + g + b) / 3
    r, g, b = grey + (r - grey) * saturation, grey + (g - grey) * saturation, grey + (b - grey) * saturation
    if flagVal1 then
      local shift = before - (r + g + b) / 3
      r, g, b = r + shift, g + shift, b + shift
    end
    set_rgb(x, y, clamp(r), clamp(g), clamp(b))
  end
end
