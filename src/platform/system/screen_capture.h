// The whole primary screen as a picture: the root window of the X display's
// default screen.
#pragma once
#include <cstdint>

namespace tvn::sys {

// A malloc'd RGBA32 picture of the screen (alpha 255), or null when no
// display can be opened or the server refuses the image. Uses shared memory
// (MIT-SHM) where the server offers it, a plain GetImage otherwise.
uint8_t* capture_screen(int32_t* width, int32_t* height);

// Size of the default screen in pixels; false without a display.
bool screen_size(int32_t* width, int32_t* height);

}  // namespace tvn::sys
