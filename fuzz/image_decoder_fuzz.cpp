// The image reader on fuzzed files, through the entry the codecs expose
// (tvn::imaging::read_image_rgba_mem), so that every format its reader table
// holds is reached, the ones added later included. Contents the engine's own
// decoders do not claim go to ImageMagick, which is not ours to fuzz (and may
// run external delegates): those inputs are skipped.
//
// Checked: a decoded picture has a size within the reader's limit and a
// buffer of exactly that size (every byte is read back), and the picture
// written as PNG reads back exactly.
#include "fuzz_common.h"
#include "platform/imaging/codecs.h"

using namespace tvn_fuzz;
namespace img = tvn::imaging;

namespace {
bool EngineDecoderClaims(const uint8_t* data, size_t size) {
  if (img::guess_file_type_mem(data, size) != img::kFileTypeUnknown) return true;
  // The GIF decoder's own signature test (GIF87a / GIF89a).
  return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!EngineDecoderClaims(data, size)) return 0;
  int w = -7, h = -7;
  uint8_t* px = img::read_image_rgba_mem(data, size, &w, &h);
  if (!px) {
    TVN_FUZZ_CHECK(w == -7 && h == -7, "a failed decode changed the size");
    return 0;
  }
  TVN_FUZZ_CHECK(w > 0 && h > 0 && int64_t(w) * h <= INT32_MAX / 4, "decoded size out of range");
  const size_t bytes = size_t(w) * h * 4;
  unsigned sum = 0;
  for (size_t i = 0; i < bytes; ++i) sum += px[i];
  if (bytes <= (size_t(1) << 22)) {
    const std::string path = WorkDir() + "roundtrip.png";
    TVN_FUZZ_CHECK(img::write_png(path.c_str(), px, w, h, w * 4, 6, 0, 0) == 1, "PNG write failed");
    int w2 = 0, h2 = 0;
    uint8_t* back = img::read_image_rgba(path.c_str(), &w2, &h2);
    TVN_FUZZ_CHECK(back && w2 == w && h2 == h && std::memcmp(back, px, bytes) == 0, "PNG round trip");
    std::free(back);
  }
  std::free(px);
  return int(sum & 0);
}
