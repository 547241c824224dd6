// The plug-in list and the plug-in row. A host library would call the scan
// callback once per plug-in; the list keeps them newest first and the name
// iterator drains it one formatted name at a time.
#include "effects/plugins.h"

#include <cstdio>
#include <string>

#include "core/guard.h"
#include "tolvane.h"

namespace tvn::effects {

namespace {

struct PluginEntry {
  std::string first, second, third;
  PluginEntry* next;
};

PluginEntry* PluginList = nullptr;
char PluginName[1024];

}  // namespace

namespace detail {
int AddScannedPlugin(const char* first, const char* second, const char* third) {
  return Guard("PhotoshopPluginScan_cb", 0, [&] {
    PluginList = new PluginEntry{first ? first : "", second ? second : "", third ? third : "", PluginList};
    return 0;
  });
}
}  // namespace detail

void RunPhotoshopPlugin(const char* path, int32_t flag1) {
  // No plug-in host exists on this platform, so the invocation fails as a
  // host returning non-zero would: the layer is not changed.
  (void)path;
  (void)flag1;
}

}  // namespace tvn::effects

using namespace tvn;
using namespace tvn::effects;

TVN_API int32_t TVN_PhotoshopPluginScan(const char* folder) {
  return Guard("PhotoshopPluginScan", int32_t(0), [&] {
    (void)folder;  // no host library: nothing is searched and nothing found
    return int32_t(0);
  });
}

TVN_API const char* TVN_PhotoshopPluginNextName(void) {
  return Guard("TVN_PhotoshopPluginNextName", static_cast<const char*>(PluginName), [&] {
    PluginName[0] = '\0';
    PluginEntry* head = PluginList;
    if (!head) return static_cast<const char*>(PluginName);
    std::snprintf(PluginName, sizeof(PluginName), "%s :: %s :: %s", head->second.c_str(), head->third.c_str(),
                  head->first.c_str());
    PluginList = head->next;
    delete head;
    return static_cast<const char*>(PluginName);
  });
}
