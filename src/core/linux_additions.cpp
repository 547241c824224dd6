// Calls a Linux host needs that the Windows engine did not offer.
#include "core/guard.h"
#include "core/parallel.h"
#include "core/state.h"

using namespace tvn;

extern "C" {

TVN_API const char* TVN_GetVersion(void) { return TVN_VERSION_STRING; }

TVN_API void TVN_SetThreadCount(int32_t n) {
  Guard("SetThreadCount", [&] { par::SetThreadCount(n); });
}

TVN_API int32_t TVN_GetThreadCount(void) {
  return Guard("GetThreadCount", 1, [] { return int32_t(par::ThreadCount()); });
}

TVN_API int32_t TVN_GetPageWidth(void) { return PageWidth; }
TVN_API int32_t TVN_GetPageHeight(void) { return PageHeight; }

}  // extern "C"
