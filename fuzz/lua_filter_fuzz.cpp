// The Lua filter runtime on generated scripts: a sequence of calls to the
// functions the runtime registers (taken from its own tables, so a new
// function is called as soon as it exists), each with fuzzed arguments --
// numbers of every size, nil, strings, tables -- some inside small loops.
// Loops are bounded by construction so that every script ends. Checked: the
// run returns, the page keeps its size, the layers the filter does not
// touch keep their pixels unless the script painted through the recorder.
#include "fuzz_common.h"
#include "scripting/lua_filter.h"

using namespace tvn_fuzz;

namespace {

const std::vector<std::string>& FunctionNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const luaL_Reg* list : {tvn::kPixelFunctions, tvn::kMiscFunctions, tvn::kPaintFunctions,
                                 tvn::kDebugFunctions})
      for (const luaL_Reg* f = list; f->name; ++f) out.push_back(f->name);
    return out;
  }();
  return names;
}

std::string Argument(Bytes& in) {
  switch (in.U8() % 10) {
    case 0: return "nil";
    case 1: return "\"" + std::to_string(in.U8()) + "\"";
    case 2: return "{1, 2, 3}";
    case 3: return std::to_string(in.I32());
    case 4: return "1e300";
    case 5: return "-1/0";
    case 6: return "0/0";
    case 7: return "x";
    case 8: return std::to_string(int(in.U8()) - 16) + "." + std::to_string(in.U8() % 10);
    default: return std::to_string(in.U16() % 40);
  }
}

std::string Script(Bytes& in) {
  const auto& names = FunctionNames();
  std::string s = "local x = 0\n";
  int calls = 0;
  while (in.Left() > 0 && calls < 40) {
    const uint8_t op = in.U8();
    const std::string& f = names[op % names.size()];
    std::string call = f + "(";
    const int n = in.U8() % 8;
    for (int i = 0; i < n; ++i) call += (i ? ", " : "") + Argument(in);
    call += ")";
    if (op & 0x80)  // a few rows or columns of the same call
      s += "for x = 0, " + std::to_string(in.U8() % 24) + " do " + call + " end\n";
    else
      s += "local r" + std::to_string(calls) + " = " + call + "\n";
    ++calls;
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  LivePage();
  int32_t v[15];
  for (int32_t& a : v) a = in.Value(1000);
  const std::string path = WorkDir() + "filter.lua";
  const std::string script = Script(in);
  WriteFile(path, script.data(), script.size());
  const std::vector<uint16_t> l1 = Layer(1);
  TVN_LuaFilterRun(path.c_str(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                   v[12], v[13], v[14]);
  TVN_FUZZ_CHECK(TVN_GetPageWidth() == kW && TVN_GetPageHeight() == kH, "the filter changed the page size");
  if (script.find("paint_") == std::string::npos)
    TVN_FUZZ_CHECK(Layer(1) == l1, "a filter that did not paint changed another layer");
  return 0;
}
