// Sequences of calls to any entry point of tolvane.h (the table generated
// from the header, as in the bad-argument sweep) with fuzzed arguments, on a
// live page. Pointer arguments are a large buffer or null; the arguments
// that size a caller's buffer stay within that buffer while pointers are
// given, so a finding is always the engine's. A few entry points whose
// arguments are not plain data are left out: TVN_Free (takes only blocks of
// TVN_Alloc) and TVN_Memcpy/BankAdrs (caller memory by definition).
#include <cmath>

#include "fuzz_common.h"
#include "reliability_entry_points.h"

using namespace tvn_fuzz;
using tvn_sweep::Args;
using tvn_sweep::Entry;
using tvn_sweep::Kind;

namespace {

constexpr size_t kArena = size_t(8) << 20, kMiddle = size_t(4) << 20;

uint8_t* Arena(int i) {
  static std::vector<std::vector<uint8_t>> arenas;
  while (int(arenas.size()) <= i) arenas.emplace_back(kArena, 0x5A);
  return arenas[i].data() + kMiddle;
}

const std::vector<const Entry*>& Callable() {
  static const std::vector<const Entry*> list = [] {
    std::vector<const Entry*> out;
    for (const Entry& e : tvn_sweep::AllEntryPoints()) {
      const std::string n = e.name;
      if (n == "TVN_Free" || n == "TVN_Memcpy" || n == "BankAdrs") continue;
      out.push_back(&e);
    }
    return out;
  }();
  return list;
}

const char* Text(Bytes& in) {
  static const char* texts[] = {nullptr, "", "Normal", "Multiply", "Gaussian Blur", "Add", "Subtract",
                                "/", "no such file", "Layer Mask"};
  const uint8_t k = in.U8();
  if (k < 200) return texts[k % 10];
  const int32_t count = TVN_IPLGetEffectCount();
  return TVN_IPLGetEffectName(count > 0 ? int32_t(in.U8()) % count : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  LivePage();
  const auto& entries = Callable();
  for (int step = 0; step < 8 && in.Left() > 0; ++step) {
    const Entry& e = *entries[in.U16() % entries.size()];
    const bool nullPointers = in.U8() & 1;
    Args a;
    int ptrs = 0;
    for (size_t i = 0; i < e.params.size(); ++i) {
      const Kind k = e.params[i].kind;
      if (k == Kind::I32) {
        const bool bounded = !nullPointers && tvn_sweep::IsSizing(e, e.params[i].name);
        a.i32[i] = bounded ? int32_t(in.U8()) - 2 : in.Value(300);
      } else if (k == Kind::U32) {
        a.u32[i] = uint32_t(in.Value(300));
      } else if (k == Kind::F32) {
        const int32_t v = in.Value(300);
        a.f32[i] = (v & 0xF) == 0xF ? float(NAN) : float(v) / 4;
      } else if (k == Kind::F64) {
        a.f64[i] = double(in.Value(300)) / 8;
      } else if (k == Kind::Str) {
        a.str[i] = Text(in);
      } else if (k == Kind::Ptr) {
        a.ptr[i] = nullPointers ? nullptr : Arena(ptrs++);
      } else if (k == Kind::Sink) {
        a.sink = QuietSink;
      }  // Kind::Fn: callbacks stay null
    }
    static const bool trace = std::getenv("TVN_FUZZ_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "call %s\n", e.name);
    const tvn_sweep::Result r = e.call(a);
    if (std::string(e.name) == "TVN_Alloc" && r.pointer) TVN_Free(const_cast<void*>(r.pointer));
    if (r.isString && r.pointer) (void)std::strlen(static_cast<const char*>(r.pointer));
    if (std::string(e.name) == "TVN_SetThreadCount") TVN_SetThreadCount(2);
    if (std::string(e.name) == "TVN_SetMessageSink") TVN_SetMessageSink(QuietSink, nullptr);
  }
  // Whatever the calls did, the engine still makes a page and keeps a picture.
  TVN_DeleteImage();
  TVN_CreateImage(nullptr, kW, kH, kBrush, 0);
  TVN_CreateLayer(1, kW, kH);
  std::vector<uint8_t> px = Picture(7, size_t(kW) * kH * 4), back(px.size());
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  TVN_LoadRGBA32Layer(px.data(), kW * 4, 1, 0, 0, kW, kH, 0);
  TVN_GetRGBA32Layer(back.data(), kW * 4, 1);
  TVN_FUZZ_CHECK(back == px, "the engine lost a picture after the calls");
  return 0;
}
