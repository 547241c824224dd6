// The blend-mode names of OpenRaster documents (TVN_LoadOpenRaster,
// TVN_SaveOpenRaster).
#pragma once
#include <cstdint>
#include <string>

namespace tvn {

// The composite-op a layer of this mode is written with: the svg: operation
// that does the same, else "tolvane:" and the mode's name in lower case with
// hyphens for blanks ("tolvane:alpha-smooth-lum4-gold"). Numbers without a
// name write svg:src-over.
std::string OpenRasterCompositeOp(int32_t mode);
// The mode of a composite-op: the inverse of OpenRasterCompositeOp for
// every mode; 0 for an empty op; -1 for an op the engine does not know.
int32_t OpenRasterMode(const std::string& op);

}  // namespace tvn
