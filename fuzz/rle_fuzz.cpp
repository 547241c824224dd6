// The run-length line decoders on fuzzed records, and the layer and mask line
// calls on a live page. Records are given the worst-case length the contract
// asks the caller for (5 bytes a pixel for colour, 2 a value for grey), so any
// read past it is the engine's. Checked beyond the sanitizers: a decoded line
// encodes and decodes back to itself exactly, the encoder stays within its
// worst case, and a line put into row r of a layer or the mask changes no
// other row and no other layer.
#include "fuzz_common.h"

using namespace tvn_fuzz;

namespace {

std::vector<uint8_t> Records(Bytes& in, size_t worst) {
  std::vector<uint8_t> rec(worst, 0);
  const size_t n = std::min(worst, in.Left());
  std::memcpy(rec.data(), in.Rest(), n);
  return rec;
}

void ColourLine(Bytes& in) {
  const int32_t count = 1 + in.U16() % 600;
  const std::vector<uint8_t> rec = Records(in, size_t(count) * 5);
  std::vector<uint16_t> line(size_t(count) * 4, 0x1234);
  TVN_RLEUncompressRGBA32ToRGBA64(rec.data(), line.data(), count);
  // Decoded values are byte << 8, or the fill where the records ran out.
  for (uint16_t& v : line) v &= 0xFF00;
  std::vector<uint8_t> enc(size_t(count) * 5);
  const int32_t n = TVN_RLECompressRGBA64ToRGBA32(line.data(), enc.data(), count);
  TVN_FUZZ_CHECK(n > 0 && n % 5 == 0 && n <= count * 5, "colour encoder length");
  std::vector<uint16_t> back(size_t(count) * 4, 0);
  TVN_RLEUncompressRGBA32ToRGBA64(enc.data(), back.data(), count);
  TVN_FUZZ_CHECK(back == line, "colour line round trip");
}

void GreyLine(Bytes& in) {
  const int32_t count = 1 + in.U16() % 2000;
  const std::vector<uint8_t> rec = Records(in, size_t(count) * 2);
  std::vector<uint16_t> line(size_t(count), 0x1234);
  TVN_RLEUncompressG8ToG16(rec.data(), line.data(), count);
  for (uint16_t& v : line) v &= 0xFF00;
  std::vector<uint8_t> enc(size_t(count) * 2);
  const int32_t n = TVN_RLECompressG16ToG8(line.data(), enc.data(), count);
  TVN_FUZZ_CHECK(n > 0 && n % 2 == 0 && n <= count * 2, "grey encoder length");
  std::vector<uint16_t> back(size_t(count), 0);
  TVN_RLEUncompressG8ToG16(enc.data(), back.data(), count);
  TVN_FUZZ_CHECK(back == line, "grey line round trip");
}

bool SameOutsideRow(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int32_t row, size_t rowValues) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (int32_t(i / rowValues) != row && a[i] != b[i]) return false;
  return true;
}

void PageLines(Bytes& in) {
  LivePage();
  const bool mask = in.U8() & 1;
  const int32_t row = in.Value(kH + 2);
  const int32_t slot = (in.U8() & 3) == 0 ? in.Value(300) : 2;
  const std::vector<uint16_t> l1 = Layer(1), l2 = Layer(2), l3 = Layer(3), m = Mask();
  const std::vector<uint8_t> rec = Records(in, size_t(kW) * 5);
  if (mask) {
    TVN_PutMaskLineRLE(rec.data(), row);
    TVN_FUZZ_CHECK(SameOutsideRow(m, Mask(), row, kW), "mask line wrote outside its row");
    TVN_FUZZ_CHECK(Layer(2) == l2, "mask line changed a layer");
    // A row read as records and put back reads as the same records.
    if (row >= 0 && row < kH) {
      std::vector<uint8_t> out(size_t(kW) * 2), again(size_t(kW) * 2);
      const int32_t n = TVN_GetMaskLineRLE(out.data(), row);
      TVN_FUZZ_CHECK(n > 0 && n <= kW * 2, "mask line length");
      TVN_PutMaskLineRLE(out.data(), row);
      TVN_FUZZ_CHECK(TVN_GetMaskLineRLE(again.data(), row) == n && again == out, "mask line round trip");
    }
    return;
  }
  TVN_PutRGBA32LayerLineRLE(rec.data(), slot, row);
  TVN_FUZZ_CHECK((Layer(1) == l1 || slot == 1) && (Layer(3) == l3 || slot == 3), "line changed another layer");
  if (slot == 2) TVN_FUZZ_CHECK(SameOutsideRow(l2, Layer(2), row, kW * 4), "layer line wrote outside its row");
  TVN_FUZZ_CHECK(Mask() == m, "layer line changed the mask");
  if (slot == 2 && row >= 0 && row < kH) {
    std::vector<uint8_t> out(size_t(kW) * 5), again(size_t(kW) * 5);
    const int32_t n = TVN_GetRGBA32LayerLineRLE(out.data(), 2, row);
    TVN_FUZZ_CHECK(n > 0 && n <= kW * 5, "layer line length");
    TVN_PutRGBA32LayerLineRLE(out.data(), 2, row);
    TVN_FUZZ_CHECK(TVN_GetRGBA32LayerLineRLE(again.data(), 2, row) == n && again == out, "layer line round trip");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  switch (in.U8() % 3) {
    case 0: ColourLine(in); break;
    case 1: GreyLine(in); break;
    default: PageLines(in); break;
  }
  return 0;
}
