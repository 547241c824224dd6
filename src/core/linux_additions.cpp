// Calls a Linux host needs that the Windows engine did not offer.
#include <omp.h>

#include "core/guard.h"
#include "core/state.h"

using namespace tvn;

namespace {
int g_default_threads = 0;
}

extern "C" {

TVN_API const char* TVN_GetVersion(void) { return TVN_VERSION_STRING; }

TVN_API void TVN_SetThreadCount(int32_t n) {
  Guard("SetThreadCount", [&] {
    if (!g_default_threads) g_default_threads = omp_get_num_procs();
    omp_set_num_threads(n > 0 ? n : g_default_threads);
  });
}

TVN_API int32_t TVN_GetThreadCount(void) {
  return Guard("GetThreadCount", 1, [] { return int32_t(omp_get_max_threads()); });
}

TVN_API int32_t TVN_GetPageWidth(void) { return PageWidth; }
TVN_API int32_t TVN_GetPageHeight(void) { return PageHeight; }

}  // extern "C"
