// Shared by the fuzz targets: a small live page, reading fuzz bytes, and the
// checks that go beyond "no crash".
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "reliability_entry_points.h"
#include "tolvane.h"

namespace tvn_fuzz {

constexpr int32_t kW = 24, kH = 16, kBrush = 16;

// A finding the sanitizers cannot see: print it and abort, so that libFuzzer
// records the input.
#define TVN_FUZZ_CHECK(cond, what)                                                   \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

// Bytes of the input taken in order; zeros once it runs out.
class Bytes {
 public:
  Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint8_t U8() { return i_ < n_ ? d_[i_++] : 0; }
  uint16_t U16() { return uint16_t(U8() | (U8() << 8)); }
  int32_t I32() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t(U8()) << (8 * k);
    return int32_t(v);
  }
  // Mostly small values, sometimes the extremes that break arithmetic.
  int32_t Value(int32_t small) {
    switch (U8() & 7) {
      case 0: return I32();
      case 1: return -int32_t(U16() % (small + 1));
      default: return int32_t(U16() % (small + 1));
    }
  }
  size_t Left() const { return n_ - i_; }
  const uint8_t* Rest() const { return d_ + i_; }
  std::string Text(size_t max) {
    std::string s;
    while (s.size() < max && i_ < n_) {
      const char c = char(d_[i_++]);
      if (c == 0) break;
      s += c;
    }
    return s;
  }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t i_ = 0;
};

inline void QuietSink(const char*, const char*, void*) {}

using tvn_sweep::Picture;

// A directory of this process for the files a target writes.
inline const std::string& WorkDir() {
  static const std::string dir = [] {
    std::string d = "/tmp/tvn_fuzz_" + std::to_string(getpid()) + "/";
    std::string mk = "mkdir -p " + d;
    if (std::system(mk.c_str()) != 0) std::abort();
    return d;
  }();
  return dir;
}

inline void WriteFile(const std::string& path, const void* data, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (n) std::fwrite(data, 1, n, f);
  std::fclose(f);
}

// Layers 1..3 with pictures, layer 2 current, processing buffers, a mask and
// one undo step, on a kW x kH page.
inline void LivePage() {
  TVN_DeleteImage();
  TVN_CreateImage(nullptr, kW, kH, kBrush, 0);
  TVN_SetMessageSink(QuietSink, nullptr);
  TVN_SetStartDir(WorkDir().c_str());
  TVN_SetRandomSeed(3);
  for (int32_t slot = 1; slot <= 3; ++slot) {
    TVN_CreateLayer(slot, kW, kH);
    const std::vector<uint8_t> px = Picture(slot, size_t(kW) * kH * 4);
    TVN_LoadRGBA32Layer(px.data(), kW * 4, slot, 0, 0, kW, kH, 0);
  }
  TVN_SetLayer(2);
  TVN_SetViewSize(kW, kH);
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  TVN_IPLUpdateSrcBuffer32();
  TVN_SaveUndoBuffer(1, 1);
}

// A layer's full 16-bit pixels, or nothing for an empty slot.
inline std::vector<uint16_t> Layer(int32_t slot) {
  std::vector<uint16_t> px(size_t(TVN_GetPageWidth()) * TVN_GetPageHeight() * 4);
  TVN_GetRGBA64Layer(px.data(), TVN_GetPageWidth() * 8, slot);
  return px;
}

inline std::vector<uint16_t> Mask() {
  std::vector<uint16_t> m(size_t(TVN_GetPageWidth()) * TVN_GetPageHeight());
  TVN_GetMaskData16(m.data());
  return m;
}

}  // namespace tvn_fuzz
