// Filter plug-ins of the Photoshop filter interface. Linux has no host
// library for that format: a scan finds nothing, and running a plug-in
// leaves the layer as a failed host call would.
#pragma once
#include <cstdint>

namespace tvn::effects {

// The "Adobe Compatible Plug-ins" row: the plug-in at `path` on the current
// layer (flag1 = 1 keeps the layer's alpha). Without a host the layer stays
// as it was.
void RunPhotoshopPlugin(const char* path, int32_t flag1);

namespace detail {
// The scan callback: pushes one found plug-in (three texts, copied) at the
// head of the list. Returns 0, as the host expects. A host would call it
// once per plug-in; tests call it directly.
int AddScannedPlugin(const char* first, const char* second, const char* third);
}  // namespace detail

}  // namespace tvn::effects
