-- Halftone: the picture as black dots on white paper, one dot per square
-- cell, each as large as its cell is dark.
--
--   slider 1  cell size in pixels / 100 (80 gives 8-pixel cells; 0 gives 6)
--   slider 2  dot growth, 0..1000 (0 and 500 draw the usual dots; above
--             500 dots swell and merge sooner)
--   flag 1    dots on a diagonal screen: every other row of cells is
--             shifted by half a cell
--
-- Alpha is kept; the cell averages are read from the untouched source, so
-- the result does not depend on the order in which cells are drawn.

local cell = math.floor(sliderVal1 * 100)
if cell < 2 then cell = 6 end
local growth = sliderVal2
if growth == 0 then growth = 0.5 end
local gain = 1.42 * growth * 2   -- a full-black cell's dot reaches its corners

local function shade(x0, y0)
  local sum, n = 0, 0
  for y = y0, y0 + cell - 1 do
    for x = x0, x0 + cell - 1 do
      if x >= 0 and x < width and y >= 0 and y < height then
        sum = sum + get_value(x, y)
        n = n + 1
      end
    end
  end
  if n == 0 then return 1 end
  return sum / n
end

local row = 0
for y0 = 0, height - 1, cell do
  if is_escape() == 1 then break end
  progress(y0, height)
  local offset = 0
  if flagVal1 and row % 2 == 1 then offset = -math.floor(cell / 2) end
  for x0 = offset, width - 1, cell do
    local radius = cell * 0.5 * math.sqrt(1 - shade(x0, y0)) * gain
    local cx, cy = x0 + (cell - 1) / 2, y0 + (cell - 1) / 2
    for y = y0, y0 + cell - 1 do
      for x = x0, x0 + cell - 1 do
        local dx, dy = x - cx, y - cy
        -- writes off the page are ignored by set_value
        if dx * dx + dy * dy < radius * radius then
          set_value(x, y, 0)
        else
          set_value(x, y, 1)
        end
      end
    end
  end
  row = row + 1
end
