// The 3 x 3 Sobel gradient shared by the edge and relief routines.
#pragma once

namespace tvn::imaging {

// gx (rising to the right) and gy (rising downwards) at (x, y), where at(x,
// y) reads the field with whatever edge rule the caller keeps.
template <class At>
inline void Sobel(const At& at, int x, int y, int& gx, int& gy) {
  gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x - 1, y) - at(x - 1, y + 1);
  gy = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x, y - 1) - at(x + 1, y - 1);
}

}  // namespace tvn::imaging
