// Scanner acquisition into the import image.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/guard.h"
#include "core/new_rgba.h"
#include "platform/system/scanner.h"
#include "tolvane.h"

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_IsTwain(void) {
  return Guard("IsTwain", 0, [] { return int32_t(sys::scanner_available()); });
}

TVN_API int32_t TVN_TwainSelectSource(void) {
  // Passes the current selection back in, so the chosen scanner stays the same and only the call's
  // result is new.
  return Guard("TwainSelectSource", 0, [] { return int32_t(sys::scanner_select(sys::scanner_selected())); });
}

TVN_API int32_t TVN_SelectScanner(const char* name) {
  // A null name becomes an empty string.
  return Guard("SelectScanner", 0, [&] { return int32_t(sys::scanner_select(name ? name : "")); });
}

TVN_API const char* TVN_GetScannerName(void) {
  return Guard("GetScannerName", static_cast<const char*>(nullptr),
               [] { return sys::scanner_selected().c_str(); });
}

TVN_API int32_t TVN_TwainAcquire(void) {
  return Guard("TwainAcquire", 0, []() -> int32_t {
    int32_t w = 0, h = 0;
    // The pixels are released with free on each return path.
    std::unique_ptr<uint8_t, void (*)(void*)> px(sys::scanner_acquire(&w, &h), std::free);
    // The scan is tested first, so a failed one never reaches CreateNewRGBA.
    if (!px || !CreateNewRGBA(w, h)) return 0;
    // Widened before multiplying: 30000 x 20000 pixels take 2,400,000,000 bytes, too many for
    // int32_t.
    std::memcpy(NewRGBA, px.get(), size_t(w) * size_t(h) * 4);
    return 1;
  });
}

}  // extern "C"
