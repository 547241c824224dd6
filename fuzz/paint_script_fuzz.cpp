// The command line's paint-script replayer on fuzzed scripts, on a small
// page prepared as the replay expects. Checked: the replay returns, its
// counts are sane, the page keeps its size and the layers the strokes do not
// go to keep their pixels.
extern "C" {
#include "paint_command.h"
}
#include "fuzz_common.h"

using namespace tvn_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LivePage();
  tvn_paint_prepare_page();
  static FILE* devnull = std::fopen("/dev/null", "w");
  TvnPaintOptions opt{2, kBrush, 1, devnull};
  TvnPaintStats stats{};
  const std::vector<uint16_t> l1 = Layer(1), l3 = Layer(3);
  tvn_paint_replay(reinterpret_cast<const char*>(data), size, "fuzz.srp", &opt, &stats);
  TVN_FUZZ_CHECK(stats.records >= 0 && stats.strokes >= 0 && stats.dabs >= 0 && stats.skipped >= 0,
                 "negative counts");
  TVN_FUZZ_CHECK(TVN_GetPageWidth() == kW && TVN_GetPageHeight() == kH, "the replay changed the page size");
  TVN_FUZZ_CHECK(Layer(1) == l1 && Layer(3) == l3, "the replay changed a layer it does not paint");
  return 0;
}
