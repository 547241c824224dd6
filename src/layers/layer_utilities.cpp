// Whole-layer queries and alpha/colour utilities, plus the RGBA32 buffer
// helpers the host uses around them.
#include <algorithm>
#include <mutex>
#include <cstdint>
#include <cstring>

#include "core/parallel.h"
#include "core/guard.h"
#include "core/state.h"
#include "layers/layers.h"

namespace tvn {
namespace {

// Loops go parallel only above this count: 40 x 25 = 1000 pixels stays serial, 40 x 26 = 1040 is
// split.
constexpr int64_t kParallelPixels = 1000;

// Runs fn(pixel) over every pixel of a layer, rows split across threads.
template <class F>
void ForEachPixel(LayerRecord& L, F fn) {
  // Covers the layer's own width and height, not the page. L.pixels is not checked, so the caller
  // must pass a layer that has a buffer.
  const int32_t w = L.width, h = L.height;
  if (w <= 0 || h <= 0) return;
  // Rows may run at the same time, so fn may write only the pixel it is given. The stride counts
  // 16-bit values, hence no further scaling.
  ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int32_t y) {
    uint16_t* p = L.pixels + int64_t(y) * L.stride;
    for (int32_t x = 0; x < w; ++x, p += 4) fn(p);
  });
}

// The same over a packed RGBA32 buffer of w x h pixels.
template <class F>
void ForEachRGBA32(uint8_t* buf, int32_t w, int32_t h, F fn) {
  // The null test here lets the entry points below hand over the host's pointer unchecked. Rows
  // are packed, w * 4 bytes each.
  if (!buf || w <= 0 || h <= 0) return;
  ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int32_t y) {
    uint8_t* p = buf + int64_t(y) * w * 4;
    for (int32_t x = 0; x < w; ++x, p += 4) fn(p);
  });
}

// Packs the four channels into one value so a single compare covers colour and alpha. The number
// depends on byte order, so use it only for equality.
uint64_t PixelBits(const uint16_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The page-sized scans below read the part of the layer that lies on the
// page: a layer left from before a page resize may be smaller than the page.
int32_t ScanWidth(const LayerRecord& L) { return std::max(0, std::min(PageWidth, L.width)); }
int32_t ScanHeight(const LayerRecord& L) { return std::max(0, std::min(PageHeight, L.height)); }

// Inclusive bounding box of the pixels for which hit(pixel) holds, starting
// from the empty box (PageWidth, PageHeight, 0, 0).
template <class Hit>
void BoundingBox(const LayerRecord& L, Hit hit, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  int32_t bx0 = PageWidth, by0 = PageHeight, bx1 = 0, by1 = 0;
  const int32_t w = ScanWidth(L), h = ScanHeight(L);
  std::mutex merge;
  ParallelForBlocks(0, h, int64_t(w) * h > kParallelPixels, [&](int64_t rowFirst, int64_t rowLast) {
    // Each block starts from the empty box, which changes nothing under min and max, so a block
    // without hits merges harmlessly. If no pixel hits at all, the caller gets x0 = PageWidth and
    // x1 = 0, unlike a lone hit at (0, 0), which gives four zeros.
    int32_t lx0 = PageWidth, ly0 = PageHeight, lx1 = 0, ly1 = 0;
    for (int32_t y = int32_t(rowFirst); y < int32_t(rowLast); ++y) {
      const uint16_t* row = L.pixels + int64_t(y) * L.stride;
      int32_t first = -1, last = -1;
      for (int32_t x = 0; x < w; ++x)
        if (hit(row + int64_t(x) * 4)) {
          first = x;
          break;
        }
      if (first < 0) continue;
      // Scanning back from the right edge stops at first at the latest, so last is always set;
      // pixels between the two ends are never tested.
      for (int32_t x = w - 1; x >= first; --x)
        if (hit(row + int64_t(x) * 4)) {
          last = x;
          break;
        }
      lx0 = std::min(lx0, first);
      lx1 = std::max(lx1, last);
      ly0 = std::min(ly0, y);
      ly1 = std::max(ly1, y);
    }
    // Taken once per block, after its rows are done. Min and max give the same box whatever order
    // the blocks finish in.
    std::lock_guard<std::mutex> lock(merge);
    bx0 = std::min(bx0, lx0);
    bx1 = std::max(bx1, lx1);
    by0 = std::min(by0, ly0);
    by1 = std::max(by1, ly1);
  });
  *x0 = bx0;
  *y0 = by0;
  *x1 = bx1;
  *y1 = by1;
}

bool OutputsGiven(const int32_t* x0, const int32_t* y0, const int32_t* x1, const int32_t* y1) {
  return x0 && y0 && x1 && y1;
}

}  // namespace

void SetRGBA32Alpha(uint8_t* buf, int32_t w, int32_t h, uint8_t a) {
  ForEachRGBA32(buf, w, h, [a](uint8_t* p) { p[3] = a; });
}

}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_FindDataExtentsLayer(int32_t n, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  Guard("FindDataExtentsLayer", [&] {
    const LayerRecord* L = LayerAt(n);
    if (!L || !OutputsGiven(x0, y0, x1, y1)) return;
    BoundingBox(*L, [](const uint16_t* p) { return p[3] != 0; }, x0, y0, x1, y1);
  });
}

TVN_API void TVN_FindDataExtentsLayerEX(int32_t n, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  Guard("FindDataExtentsLayerEX", [&] {
    const LayerRecord* L = LayerAt(n);
    if (!L || !OutputsGiven(x0, y0, x1, y1)) return;
    // The top-left pixel picks the rule, and any non-zero alpha, even 1, selects the background
    // compare. A layer of one uniform colour then yields the empty box, while transparent pixels
    // count as content.
    if (L->pixels[3] == 0) {
      BoundingBox(*L, [](const uint16_t* p) { return p[3] != 0; }, x0, y0, x1, y1);
      return;
    }
    // An opaque corner is taken as the background colour: the box covers
    // whatever differs from it in any channel.
    const uint64_t background = PixelBits(L->pixels);
    BoundingBox(*L, [background](const uint16_t* p) { return PixelBits(p) != background; }, x0, y0,
                x1, y1);
  });
}

// Returns 1 for a missing layer and at the first pixel whose alpha has a high byte below 255. An
// 8-bit 255 shifted left 8 is 0xFF00 and so passes as opaque. Page area outside a smaller layer is
// not considered.
TVN_API int32_t TVN_IsLayerTransparent(int32_t n) {
  return Guard("IsLayerTransparent", 0, [&]() -> int32_t {
    const LayerRecord* L = LayerAt(n);
    if (!L) return 1;
    const int32_t w = ScanWidth(*L), h = ScanHeight(*L);
    for (int32_t y = 0; y < h; ++y) {
      const uint16_t* p = L->pixels + int64_t(y) * L->stride;
      for (int32_t x = 0; x < w; ++x, p += 4)
        if (p[3] < 0xFF00) return 1;
    }
    return 0;
  });
}

// Reads the whole layer, even beyond the page. Alpha and the colour under transparent pixels count
// too, so two fully transparent pixels can still differ.
TVN_API int32_t TVN_IsSingleColor(int32_t n) {
  return Guard("IsSingleColor", 0, [&]() -> int32_t {
    const LayerRecord* L = LayerAt(n);
    if (!L || L->width <= 0 || L->height <= 0) return 0;
    const uint64_t first = PixelBits(L->pixels);
    for (int32_t y = 0; y < L->height; ++y) {
      const uint16_t* p = L->pixels + int64_t(y) * L->stride;
      for (int32_t x = 0; x < L->width; ++x, p += 4)
        if (PixelBits(p) != first) return 0;
    }
    return 1;
  });
}

TVN_API void TVN_InvertAlpha(int32_t n) {
  Guard("InvertAlpha", [&] {
    if (LayerRecord* L = LayerAt(n)) ForEachPixel(*L, [](uint16_t* p) { p[3] = uint16_t(0xFFFF - p[3]); });
  });
}

// The buffer must hold PageWidth * PageHeight * 4 bytes, as no size is passed in.
TVN_API void TVN_InvertAlpha_RGBA32(uint8_t* rgba) {
  Guard("InvertAlpha_RGBA32", [&] {
    ForEachRGBA32(rgba, PageWidth, PageHeight, [](uint8_t* p) { p[3] = uint8_t(255 - p[3]); });
  });
}

TVN_API void TVN_SetLayerAlpha(int32_t n, int32_t value) {
  Guard("SetLayerAlpha", [&] {
    // The value is on the 16-bit scale and keeps its low 16 bits: 65535 is opaque, 65536 wraps to
    // 0.
    const uint16_t a = uint16_t(value);
    if (LayerRecord* L = LayerAt(n)) ForEachPixel(*L, [a](uint16_t* p) { p[3] = a; });
  });
}

TVN_API void TVN_NormalizeLayerAlpha(int32_t n) {
  Guard("NormalizeLayerAlpha", [&] {
    LayerRecord* L = LayerAt(n);
    // Alpha modes read alpha as shape, not coverage: baking opacity in
    // would change what they draw.
    if (!L || L->mode > kModeLastColour) return;
    const uint32_t opacity = L->opacity;
    // Opacity 256 is full and leaves alpha as it is; 128 turns 65535 into 32767.
    ForEachPixel(*L, [opacity](uint16_t* p) { p[3] = uint16_t((opacity * p[3]) >> 8); });
    // The opacity now lives in the pixels, so it must return to full or it would be applied twice.
    // A repeated call then changes nothing.
    L->opacity = 256;
  });
}

TVN_API void TVN_SetColorAlpha(int32_t r, int32_t g, int32_t b) {
  Guard("SetColorAlpha", [&] {
    LayerRecord* L = CurrentWithPixels();
    if (!L) return;
    // Multiplying by 257 maps 0..255 onto the full 16-bit range: 128 gives 32896, 255 gives 65535.
    const uint16_t R = uint16_t(uint32_t(r) * 257u), G = uint16_t(uint32_t(g) * 257u),
                   B = uint16_t(uint32_t(b) * 257u);
    ForEachPixel(*L, [=](uint16_t* p) {
      // Alphas 1 to 255 are zero in their high byte; they count as transparent and are cleared to
      // exactly 0.
      if (p[3] < 256) {
        p[0] = R;
        p[1] = G;
        p[2] = B;
        p[3] = 0;
      }
    });
  });
}

TVN_API void TVN_SetColorAlphaRGBABuf(uint8_t* rgba, int32_t w, int32_t h, int32_t r, int32_t g,
                                      int32_t b) {
  Guard("SetColorAlphaRGBABuf", [&] {
    const uint8_t R = uint8_t(r), G = uint8_t(g), B = uint8_t(b);
    ForEachRGBA32(rgba, w, h, [=](uint8_t* p) {
      // Only an alpha of exactly 0 qualifies here, and it stays 0.
      if (p[3] == 0) {
        p[0] = R;
        p[1] = G;
        p[2] = B;
      }
    });
  });
}

TVN_API void TVN_SetColorRGBABuf(uint8_t* rgba, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b) {
  Guard("SetColorRGBABuf", [&] {
    const uint8_t R = uint8_t(r), G = uint8_t(g), B = uint8_t(b);
    ForEachRGBA32(rgba, w, h, [=](uint8_t* p) {
      p[0] = R;
      p[1] = G;
      p[2] = B;
    });
  });
}

TVN_API void TVN_SetAlphaFromRGBAImageColor(uint8_t* rgba, int32_t r, int32_t g, int32_t b) {
  Guard("SetAlphaFromRGBAImageColor", [&] {
    ForEachRGBA32(rgba, PageWidth, PageHeight, [=](uint8_t* p) {
      // The arguments are compared as full integers, not cut to a byte, so a value outside 0..255
      // matches no pixel. Matching pixels keep their colour.
      if (p[0] == r && p[1] == g && p[2] == b) p[3] = 0;
    });
  });
}

TVN_API void TVN_CreateBlobFromImage(int32_t n, int32_t kind) {
  Guard("CreateBlobFromImage", [&] {
    LayerRecord* L = LayerAt(n);
    if (!L) return;
    ForEachPixel(*L, [kind](uint16_t* p) {
      // Taken before the channels change, because the alpha step at the end needs the original
      // brightness.
      const int32_t l = (int32_t(p[0]) + p[1] + p[2]) / 3;
      if (kind == 1) {
        // Bright pixels darken and dark ones lighten, each by up to half.
        if (l >= 32767) {
          // The share runs from 0 at mid-grey to about one half at the extremes: white falls to
          // 32766, black rises to 32767, and a pixel averaging 32767 is unchanged.
          const double v = double(l - 32767) / 65534.0;
          for (int c = 0; c < 3; ++c) p[c] = uint16_t(int32_t(p[c] - p[c] * v));
        } else {
          const double v = double(32767 - l) / 65534.0;
          for (int c = 0; c < 3; ++c) p[c] = uint16_t(int32_t(p[c] + (65535 - p[c]) * v));
        }
      } else {
        // Any other kind flattens the colour to mid-grey, leaving the image's shape in alpha
        // alone.
        p[0] = p[1] = p[2] = 0x7FFF;
      }
      // Fainter pixels keep their alpha. The rest take it from brightness, from 10239 for black to
      // 65485 for white, which fits 16 bits and stays above the 8191 threshold.
      if (p[3] > 8191) p[3] = uint16_t(int32_t(l * 0.843 + 10239));
    });
  });
}

}  // extern "C"
