// The one failure boundary of the engine. Every entry point runs its body
// through Guard: whatever escapes (std::bad_alloc included) becomes the
// last-error text "<name> Excpt" and the neutral result, so no C++
// exception ever crosses the C ABI.
#pragma once
#include <exception>
#include <type_traits>
#include <utility>

namespace tvn {

// Thrown inside a guarded body when a routine reports failure (returns 0)
// where the caller has no result of its own to give: the guard then records
// the entry point's error text instead of the call passing for a success.
struct RoutineFailure : std::exception {
  const char* what() const noexcept override { return "routine failed"; }
};
inline void RequireSuccess(int result) {
  if (!result) throw RoutineFailure();
}

void SetLastErrorExcpt(const char* name);  // stores "<name> Excpt"

namespace fault {
// Test hook: when armed, the n-th guarded body from now throws
// std::bad_alloc before it runs. Costs one load of a global when unarmed.
extern int ThrowCountdown;
void InjectionPoint();  // throws when the countdown reaches zero
void ArmThrow(int nth);  // nth >= 1; 0 disarms
}  // namespace fault

template <class R, class F>
inline R Guard(const char* name, R neutral, F&& body) noexcept {
  try {
    if (fault::ThrowCountdown) fault::InjectionPoint();
    return std::forward<F>(body)();
  } catch (...) {
    SetLastErrorExcpt(name);
    return neutral;
  }
}

template <class F>
inline void Guard(const char* name, F&& body) noexcept {
  try {
    if (fault::ThrowCountdown) fault::InjectionPoint();
    std::forward<F>(body)();
  } catch (...) {
    SetLastErrorExcpt(name);
  }
}

}  // namespace tvn
