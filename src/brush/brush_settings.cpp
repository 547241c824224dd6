// Storage of the brush settings declared in brush_settings.h.
#include "brush/brush_settings.h"

namespace tvn {

int32_t AlphaLocked = 0;

}  // namespace tvn
