// Choosing where the clipboard picture goes: the host's provider, the X11
// selection or the in-process store.
#include "platform/system/clipboard.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/guard.h"
#include "tolvane.h"

namespace tvn::sys {
namespace {

// Either callback may be null on its own: clipboard_put looks at g_put first and clipboard_get at
// g_get.
TVN_ClipboardPutPicture g_put = nullptr;
TVN_ClipboardGetPicture g_get = nullptr;
void* g_user = nullptr;

struct LocalClipboard {
  uint8_t* px = nullptr;
  int32_t w = 0, h = 0;
};
LocalClipboard g_local;
bool g_forceLocal = false;

bool UseX11() { return !g_forceLocal && x11::display_available(); }

bool SidesAllowed(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kClipboardMaxSide && h <= kClipboardMaxSide;
}

// The product is formed in size_t; at the largest sides it is 10000 x 10000 x 4 = 400,000,000
// bytes. Null when the allocation fails.
uint8_t* CopyOf(const uint8_t* rgba, int32_t w, int32_t h) {
  const size_t bytes = size_t(w) * size_t(h) * 4;
  uint8_t* p = static_cast<uint8_t*>(std::malloc(bytes));
  if (p) std::memcpy(p, rgba, bytes);
  return p;
}

// The copy is made before the old picture is freed, so running out of memory leaves the old one in
// place.
bool PutLocal(const uint8_t* rgba, int32_t w, int32_t h) {
  uint8_t* p = CopyOf(rgba, w, h);
  if (!p) return false;
  clipboard_clear_local();
  g_local = {p, w, h};
  return true;
}

uint8_t* GetLocal(int32_t* w, int32_t* h) {
  if (!g_local.px) return nullptr;
  uint8_t* p = CopyOf(g_local.px, g_local.w, g_local.h);
  if (!p) return nullptr;
  *w = g_local.w;
  *h = g_local.h;
  return p;
}

// The host's callback may be C++ that throws; nothing may pass the C frames
// between it and us, so a throw counts as a refusal.
bool PutProvider(const uint8_t* outward, int32_t w, int32_t h) {
  try {
    return g_put(outward, w, h, g_user) != 0;
  } catch (...) {
    return false;
  }
}

// The host's pixels are copied and never freed here. The sizes start at 0, so a callback that
// returns pixels without setting them is refused.
uint8_t* GetProvider(int32_t* w, int32_t* h) {
  int32_t pw = 0, ph = 0;
  const uint8_t* px = nullptr;
  try {
    px = g_get(&pw, &ph, g_user);
  } catch (...) {
    return nullptr;
  }
  if (!px || !SidesAllowed(pw, ph)) return nullptr;
  uint8_t* p = CopyOf(px, pw, ph);
  if (!p) return nullptr;
  *w = pw;
  *h = ph;
  return p;
}

}  // namespace

// A single non-zero alpha leaves the whole picture alone: alphas 0, 0 become 255, 255, while 0, 7
// stay as they are. The scan must therefore finish before anything is written.
void external_alpha(uint8_t* rgba, int64_t pixels) {
  for (int64_t i = 0; i < pixels; ++i)
    if (rgba[i * 4 + 3]) return;
  for (int64_t i = 0; i < pixels; ++i) rgba[i * 4 + 3] = 255;
}

void clipboard_clear_local() {
  std::free(g_local.px);
  g_local = {};
}

// The in-process store gets the bytes unchanged; the other two get a copy, because external_alpha
// writes in place. When an installed provider refuses, the call fails and no other place is tried.
bool clipboard_put(const uint8_t* rgba, int32_t width, int32_t height) {
  if (!rgba || !SidesAllowed(width, height)) return false;
  if (!g_put && !UseX11()) return PutLocal(rgba, width, height);
  uint8_t* outward = CopyOf(rgba, width, height);
  if (!outward) return false;
  external_alpha(outward, int64_t(width) * height);
  const bool ok = g_put ? PutProvider(outward, width, height) : x11::put_png(outward, width, height);
  std::free(outward);
  return ok;
}

uint8_t* clipboard_get(int32_t* width, int32_t* height) {
  if (!width || !height) return nullptr;
  if (g_get) return GetProvider(width, height);
  // Reading on from X11 or the local store could return a different picture from the one last
  // handed to the provider.
  if (g_put) return nullptr;  // a provider that only takes pictures
  if (UseX11()) return x11::get(width, height);
  return GetLocal(width, height);
}

namespace fault {
void ForceLocalClipboard(bool on) { g_forceLocal = on; }
}  // namespace fault

// These three go straight to the X11 backend, whether or not a provider or the local store is in
// use.
bool clipboard_serving() { return x11::serving(); }
bool clipboard_serve_for(int32_t milliseconds) { return x11::serve_for(milliseconds); }
void clipboard_stop(bool handOff) { x11::stop(handOff); }

}  // namespace tvn::sys

extern "C" {

TVN_API void TVN_SetClipboardProvider(TVN_ClipboardPutPicture put, TVN_ClipboardGetPicture get, void* user) {
  tvn::Guard("SetClipboardProvider", [&] {
    tvn::sys::g_put = put;
    tvn::sys::g_get = get;
    // With both callbacks null the provider is removed, and the host's pointer is dropped with it.
    tvn::sys::g_user = (put || get) ? user : nullptr;
  });
}

TVN_API int32_t TVN_ClipboardServe(int32_t milliseconds) {
  return tvn::Guard("ClipboardServe", 0, [&] { return int32_t(tvn::sys::clipboard_serve_for(milliseconds)); });
}

TVN_API void TVN_ClipboardRelease(void) {
  tvn::Guard("ClipboardRelease", [] { tvn::sys::clipboard_stop(true); });
}

}  // extern "C"
