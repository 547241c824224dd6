// Brush settings that other subsystems read.
#pragma once
#include <cstdint>

namespace tvn {

// Non-zero: painting keeps the destination's alpha (the brush's alpha lock).
// Merging the paint layer and showing the stroke honour it as well as the
// layer's own lock.
extern int32_t AlphaLocked;

}  // namespace tvn
