// The effect dispatcher with fuzzed names (catalogue names, altered ones and
// raw text) and all 21 arguments on a small page. Checked: the call returns 1
// with the processing buffers allocated; apart from the processing and work
// buffers an effect changes only the current layer, so the other layers keep
// every pixel, and the page keeps its size.
#include "fuzz_common.h"

using namespace tvn_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const int32_t count = TVN_IPLGetEffectCount();
  std::string name;
  const uint8_t how = in.U8();
  const char* listed = TVN_IPLGetEffectName(int32_t(in.U16() % (count > 0 ? count : 1)));
  name = listed ? listed : "";
  if ((how & 7) == 6 && !name.empty()) name[in.U8() % name.size()] ^= char(1 + (in.U8() & 31));
  if ((how & 7) == 7) name = in.Text(60);
  int32_t a[19];
  for (int32_t& v : a) v = in.Value(1100);
  const int32_t flags[5] = {in.U8() & 1, in.U8() & 1, in.U8() & 1, in.U8() & 1, in.U8() & 1};
  static const char* texts[] = {"", "no such file", "/"};
  const char* text = texts[in.U8() % 3];

  LivePage();
  if (how & 0x40) TVN_EnableMask(1);
  const std::vector<uint16_t> l1 = Layer(1), l3 = Layer(3);
  const int32_t r = TVN_IPLImageProcess(0, name.c_str(), a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                        a[8], flags[0], flags[1], flags[2], flags[3], flags[4], a[9],
                                        a[10] & 0xFF, a[11] & 0xFF, a[12] & 0xFF, text);
  TVN_FUZZ_CHECK(r == 1, "the dispatcher refused a call with both buffers allocated");
  TVN_FUZZ_CHECK(TVN_GetPageWidth() == kW && TVN_GetPageHeight() == kH, "an effect changed the page size");
  TVN_FUZZ_CHECK(Layer(1) == l1 && Layer(3) == l3, "an effect changed a layer other than the current one");
  return 0;
}
