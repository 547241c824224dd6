// Writes the seed corpora of the fuzz targets: usage make_seeds <corpus dir>.
// Each target's directory gets a few valid inputs (encoded lines, a
// compressed layer, one small file of each image format, generator bytes);
// the paint-script seeds are the example scripts, which run_fuzzers.sh adds.
#include <sys/stat.h>

#include "fuzz_common.h"
#include "platform/imaging/codecs.h"

using namespace tvn_fuzz;

namespace {

std::string g_root;

void Seed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string dir = g_root + "/" + target;
  mkdir(dir.c_str(), 0755);
  WriteFile(dir + "/seed-" + name, bytes.data(), bytes.size());
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
  }
  return out;
}

// A value the targets' Bytes::Value reads back as v (0 <= v < 65536).
void PushValue(std::vector<uint8_t>& b, int v) {
  b.push_back(2);
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  g_root = argv[1];
  mkdir(g_root.c_str(), 0755);
  LivePage();

  // Run-length lines: a colour line, a grey line, a page row of each kind.
  std::vector<uint16_t> line(size_t(kW) * 4);
  TVN_GetRGBA64LayerRect(line.data(), kW * 8, 2, 0, 3, kW, 1);
  std::vector<uint8_t> rec(size_t(kW) * 8);
  int32_t n = TVN_RLECompressRGBA64ToRGBA32(line.data(), rec.data(), kW);
  std::vector<uint8_t> b = {0, uint8_t(kW - 1), 0};
  b.insert(b.end(), rec.begin(), rec.begin() + n);
  Seed("rle", "colour", b);
  n = TVN_RLECompressG16ToG8(line.data(), rec.data(), kW * 4);
  b = {1, uint8_t(kW * 4 - 1), 0};
  b.insert(b.end(), rec.begin(), rec.begin() + n);
  Seed("rle", "grey", b);
  n = TVN_GetRGBA32LayerLineRLE(rec.data(), 2, 5);
  b = {2, 0, 2, 5, 0, 1};
  b.insert(b.end(), rec.begin(), rec.begin() + n);
  Seed("rle", "layer-row", b);
  n = TVN_GetMaskLineRLE(rec.data(), 5);
  b = {2, 1, 2, 5, 0, 1};
  b.insert(b.end(), rec.begin(), rec.begin() + n);
  Seed("rle", "mask-row", b);

  // Compressed layers at two levels.
  for (int level : {0, 9}) {
    std::vector<uint8_t> block(size_t(kW) * kH * 8 + 1024);
    n = TVN_GetRGBA32LayerCompressed(block.data(), 0, int32_t(block.size()), 2, level);
    block.resize(size_t(n));
    Seed("layer_compressed", "level" + std::to_string(level), block);
  }

  // One small file of each format the writers make, and a GIF.
  const int w = 7, h = 5;
  std::vector<uint8_t> rgba = Picture(4, size_t(w) * h * 4), rgb(size_t(w) * h * 3);
  for (int i = 0; i < w * h; ++i) std::memcpy(&rgb[size_t(i) * 3], &rgba[size_t(i) * 4], 3);
  namespace img = tvn::imaging;
  const std::string f = WorkDir() + "seed";
  img::write_png((f + ".png").c_str(), rgba.data(), w, h, w * 4, 6, 2835, 1);
  img::write_png((f + "3.png").c_str(), rgb.data(), w, h, w * 3, 2, 0, 0);
  img::write_jpeg((f + ".jpg").c_str(), rgb.data(), w, h, w * 3, 80, 72);
  img::write_tiff((f + ".tif").c_str(), rgba.data(), w, h, w * 4, 32, 72, 2);
  img::write_bmp((f + ".bmp").c_str(), rgb.data(), w, h, w * 3, 24, 2835);
  img::write_bmp((f + "32.bmp").c_str(), rgba.data(), w, h, w * 4, 32, 2835);
  for (const char* ext : {".png", "3.png", ".jpg", ".tif", ".bmp", "32.bmp"})
    Seed("image_decoder", std::string("file") + ext, ReadAll(f + ext));
  // 2 x 2 GIF89a, four palette colours, one of them transparent.
  Seed("image_decoder", "file.gif",
       {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x81, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255,
        0x21, 0xF9, 4, 1, 0, 0, 3, 0, 0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 3, 0x84, 0x1D, 0x05, 0, 0x3B});

  // Generator bytes: a few texels and effect chains; one raw script.
  for (int s = 0; s < 4; ++s) {
    std::vector<uint8_t> g = Picture(100 + s, 48);
    g[0] = 0;
    Seed("texture_script", "generated" + std::to_string(s), g);
  }
  const std::string raw = std::string("\x01") +
                          "#!tvn-texture 8 8\nfunction texel(x, y) return noise(x, y), fbm(x, y, 3), 0.5 end\n";
  Seed("texture_script", "raw", std::vector<uint8_t>(raw.begin(), raw.end()));

  for (int s = 0; s < 4; ++s) {
    Seed("lua_filter", "generated" + std::to_string(s), Picture(200 + s, 96));
    Seed("entry_points", "calls" + std::to_string(s), Picture(300 + s, 128));
  }

  // Every effect of the catalogue with middling sliders.
  const int32_t count = TVN_IPLGetEffectCount();
  for (int32_t i = 0; i < count; ++i) {
    b = {0, uint8_t(i), uint8_t(i >> 8)};
    for (int k = 0; k < 19; ++k) PushValue(b, k < 6 ? 500 : (k == 7 ? 1 : 0));
    for (int k = 0; k < 6; ++k) b.push_back(k == 0);
    Seed("effect_dispatcher", "effect" + std::to_string(i), b);
  }
  TVN_DeleteImage();
  return 0;
}
