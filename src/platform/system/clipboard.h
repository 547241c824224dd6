// The picture exchange behind copy and paste. Three places can hold the
// picture, tried in this order:
//  1. a provider the host installed (TVN_SetClipboardProvider), for toolkits
//     that own the clipboard themselves;
//  2. the X11 CLIPBOARD selection, when an X display can be opened: the
//     engine offers image/png and serves it from a small thread while it owns
//     the selection, and reads image/png, image/bmp or image/jpeg from others;
//  3. an in-process clipboard, so that hosts without a display and the tests
//     get the same behaviour.
//
// Pictures are RGBA32 (bytes R, G, B, A, rows packed). The in-process
// clipboard keeps the bytes exactly as given, as the Windows clipboard kept a
// 32-bit DIB. What leaves the process (provider, X11) is a picture any
// program can use as it is: an alpha channel that is 0 everywhere carries no
// transparency in the engine's convention, so it is sent as 255.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tvn::sys {

// Sides above this are refused both ways (the page limit).
constexpr int32_t kClipboardMaxSide = 10000;

// True when the clipboard now holds the picture.
bool clipboard_put(const uint8_t* rgba, int32_t width, int32_t height);
// The clipboard's picture in a malloc'd buffer (free with std::free), or null
// when it holds none, holds one larger than the page limit, or the data
// cannot be decoded. *width and *height are set only on success.
uint8_t* clipboard_get(int32_t* width, int32_t* height);

// 1 when the engine's X11 selection thread runs (it owns CLIPBOARD).
bool clipboard_serving();
// Waits up to `milliseconds` while the engine still owns the X11 selection;
// true when it still does at the end.
bool clipboard_serve_for(int32_t milliseconds);
// Stops the selection thread; with handOff, first gives the picture to a
// clipboard manager when one runs (waiting a bounded time for it).
void clipboard_stop(bool handOff);

// The in-process store, also used directly by tests.
void clipboard_clear_local();

// Sends the alpha convention outwards: all-zero alpha becomes 255.
void external_alpha(uint8_t* rgba, int64_t pixels);

namespace fault {
// Test hook: while on, the in-process clipboard serves even where an X
// display could be opened (a host provider still comes first).
void ForceLocalClipboard(bool on);
}  // namespace fault

// X11 backend (clipboard_x11.cpp).
namespace x11 {
bool display_available();
bool put_png(const uint8_t* rgba, int32_t width, int32_t height);
uint8_t* get(int32_t* width, int32_t* height);
bool serving();
bool serve_for(int32_t milliseconds);
void stop(bool handOff);
}  // namespace x11

// Encodes RGBA32 as a PNG in memory (clipboard_png.cpp); false on failure.
bool encode_png_rgba(const uint8_t* rgba, int32_t width, int32_t height, uint8_t** out, size_t* size);
// Width and height from a PNG, BMP or JPEG header without decoding; false
// for anything else or a header too short to say.
bool probe_picture_size(const uint8_t* data, size_t size, int64_t* width, int64_t* height);

}  // namespace tvn::sys
