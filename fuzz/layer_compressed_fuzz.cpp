// The compressed layer loader on fuzzed blocks. A block that is corrupt,
// truncated or not exactly the layer's pixels must leave the layer as it was;
// a block that loads must read back as a block that loads to the same pixels.
// Either way no other layer and not the mask may change.
#include "fuzz_common.h"

using namespace tvn_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LivePage();
  const std::vector<uint16_t> l1 = Layer(1), l2 = Layer(2), l3 = Layer(3), m = Mask();
  TVN_LoadRGBA32LayerCompressed(data, 0, int32_t(std::min<size_t>(size, INT32_MAX)), 2);
  TVN_FUZZ_CHECK(Layer(1) == l1 && Layer(3) == l3, "the loader changed another layer");
  TVN_FUZZ_CHECK(Mask() == m, "the loader changed the mask");
  const std::vector<uint16_t> got = Layer(2);
  if (got == l2) return 0;
  // Loaded: the layer holds 8-bit values as v << 8 and round-trips exactly.
  for (uint16_t v : got) TVN_FUZZ_CHECK((v & 0xFF) == 0, "loaded value with a low byte");
  std::vector<uint8_t> block(size_t(kW) * kH * 4 * 2 + 1024);
  const int32_t n = TVN_GetRGBA32LayerCompressed(block.data(), 0, int32_t(block.size()), 2, 6);
  TVN_FUZZ_CHECK(n > 0, "a loaded layer does not compress");
  TVN_ClearLayer(2, 1, 2, 3, 4);
  TVN_LoadRGBA32LayerCompressed(block.data(), 0, n, 2);
  TVN_FUZZ_CHECK(Layer(2) == got, "compressed round trip");
  return 0;
}
