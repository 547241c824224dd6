// The 4000 x 3000 RGBA picture both blur benchmarks blur: smooth gradients
// with hard-edged blocks and noise on top, alpha varying, so no filter gets
// an easy flat image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tvn_bench {

constexpr int kBlurWidth = 4000, kBlurHeight = 3000;

inline const std::vector<uint8_t>& BlurPicture() {
  static const std::vector<uint8_t> img = [] {
    std::vector<uint8_t> p(std::size_t(kBlurWidth) * kBlurHeight * 4);
    uint32_t seed = 1;
    for (int y = 0; y < kBlurHeight; ++y)
      for (int x = 0; x < kBlurWidth; ++x) {
        uint8_t* q = &p[(std::size_t(y) * kBlurWidth + x) * 4];
        seed = seed * 214013u + 2531011u;
        const int noise = int((seed >> 16) & 31);
        const int block = ((x / 97 + y / 61) & 1) ? 80 : 0;
        q[0] = uint8_t((x * 255 / kBlurWidth + noise + block) & 255);
        q[1] = uint8_t((y * 255 / kBlurHeight + noise) & 255);
        q[2] = uint8_t(block + noise * 4);
        q[3] = uint8_t(255 - ((x + y) & 63));
      }
    return p;
  }();
  return img;
}

}  // namespace tvn_bench
