// The last-error text and the guard's fault-injection hook.
#include <cstdio>
#include <cstring>
#include <new>

#include "core/guard.h"
#include "core/state.h"

namespace tvn {

void SetLastErrorExcpt(const char* name) {
  char text[sizeof(LastErrorText)];
  std::snprintf(text, sizeof text, "%s Excpt", name ? name : "");
  TVN_SetLastError(text);
}

namespace fault {
int ThrowCountdown = 0;
void InjectionPoint() {
  if (ThrowCountdown > 0 && --ThrowCountdown == 0) throw std::bad_alloc();
}
void ArmThrow(int nth) { ThrowCountdown = nth > 0 ? nth : 0; }
}  // namespace fault

}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_SetLastError(const char* text) {
  // No guard of its own: it is what the guard calls, and it cannot fail.
  if (!text) return;
  std::size_t n = strnlen(text, sizeof(LastErrorText) - 1);
  std::memcpy(LastErrorText, text, n);
  LastErrorText[n] = '\0';
}

TVN_API const char* TVN_GetLastError(void) { return LastErrorText; }

}  // extern "C"
