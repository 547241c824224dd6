// The rectangle compositor and the merges built on it: one layer into
// another, a layer into a host buffer, the flattening of the page, the paint
// layer into its layer and 8-bit images into a layer.
#include "core/parallel.h"
#include "layers/compositor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "brush/brush_settings.h"
#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "layers/blend_rule.h"
#include "layers/compositing_state.h"
#include "layers/layers.h"
#include "layers/page_renderer.h"
#include "tolvane.h"

namespace tvn {

uint16_t CheckerGrey1 = 0x9FFF;
uint16_t CheckerGrey2 = 0xFFFF;

namespace {

// ---- per-mode rows ---------------------------------------------------------------

struct RowParams {
  int32_t mode;
  int32_t opacity;
  uint32_t strength;
  bool lockAlpha;
};

using RowFn = void (*)(const RowParams&, const uint16_t* src, const uint16_t* mask, uint16_t* dst, int32_t n);

// One row with the mode fixed at compile time: the rule's switches fold away,
// the arithmetic is the rule's own. M is the family mode (48 for every Lum4
// variant: they differ only in their record, and neither the skip nor the
// transparent-destination test tells them apart).
template <int32_t M, bool SameMode>
void MergeRow(const RowParams& p, const uint16_t* src, const uint16_t* mask, uint16_t* dst, int32_t n) {
  const Lum4Variant& v = blend::VariantOf(p.mode);
  if (mask) {
    for (int32_t i = 0; i < n; ++i)
      blend::CompositePixelAs(M, v, M, src + 4 * i, mask + 4 * i, dst + 4 * i, p.opacity, p.strength, p.lockAlpha,
                              SameMode);
  } else {
    for (int32_t i = 0; i < n; ++i)
      blend::CompositePixelAs(M, v, M, src + 4 * i, nullptr, dst + 4 * i, p.opacity, p.strength, p.lockAlpha,
                              SameMode);
  }
}

// One row with the floating blends batched: the row is taken in chunks;
// each pixel of a chunk is classified by the rule (skips, clears and copies
// are written on the spot), the pixels that need the floating blend are
// collected with their reshaped source and destination and blended four at
// a time by the page view's kernels, which compute exactly what the rule's
// BlendFloat computes. Only for rows whose pixels are independent of one
// another (the destination shares no memory with the inputs, or shares it
// pixel for pixel) and without the same-mode rule, so that every pixel of a
// layer blends with the layer's one working mode.
constexpr int32_t kChunk = 256;

template <int32_t M>
void MergeRowBatched(const RowParams& p, const uint16_t* src, const uint16_t* mask, uint16_t* dst, int32_t n) {
  const Lum4Variant v = blend::VariantOf(p.mode);
  const int32_t working = WorkingModeOf(M);
  const int32_t opacity = p.opacity;
  const uint32_t strength = p.strength;
  const bool lock = p.lockAlpha;
  int32_t idx[kChunk + 4], c0[kChunk + 4], c1[kChunk + 4], c2[kChunk + 4], e[kChunk + 4];
  alignas(32) uint32_t V[kChunk * 4];
  alignas(32) double F[kChunk * 4];
  uint8_t kind[kChunk];
  BlendBatch batch{0, idx, c0, c1, c2, e, V, F, kind};
  for (int32_t base = 0; base < n; base += kChunk) {
    const int32_t count = std::min(kChunk, n - base);
    const uint16_t* s = src + int64_t(base) * 4;
    const uint16_t* mk = mask ? mask + int64_t(base) * 4 : nullptr;
    uint16_t* d = dst + int64_t(base) * 4;
    int32_t k = 0;
    for (int32_t i = 0; i < count; ++i) {
      const uint16_t* sp = s + 4 * i;
      uint16_t* dp = d + 4 * i;
      uint32_t a = sp[3];
      if (blend::Skips(a, M)) continue;
      if (mk && mk[4 * i + 3] != 0) a = blend::MaskedAlpha(a, mk[4 * i], mk[4 * i + 1], mk[4 * i + 2]);
      a = blend::StrengthAlpha(a, strength);
      blend::Source r = blend::ReshapeAs(M, v, sp[0], sp[1], sp[2], a, false);
      r.e = blend::ApplyOpacity(r.e, opacity);
      switch (blend::Classify(r, dp[3], M)) {
        case blend::Outcome::Keep:
          break;
        case blend::Outcome::Clear:
          dp[0] = dp[1] = dp[2] = 0;
          if (!lock) dp[3] = 0;
          break;
        case blend::Outcome::Copy:
          dp[0] = uint16_t(blend::Saturate16(r.c[0]));
          dp[1] = uint16_t(blend::Saturate16(r.c[1]));
          dp[2] = uint16_t(blend::Saturate16(r.c[2]));
          if (!lock) dp[3] = uint16_t(blend::Saturate16(r.e));
          break;
        case blend::Outcome::Blend:
          idx[k] = i;
          c0[k] = int32_t(r.c[0]);
          c1[k] = int32_t(r.c[1]);
          c2[k] = int32_t(r.c[2]);
          e[k] = int32_t(r.e);
          V[4 * i] = dp[0];
          V[4 * i + 1] = dp[1];
          V[4 * i + 2] = dp[2];
          V[4 * i + 3] = dp[3];
          ++k;
          break;
      }
    }
    if (k == 0) continue;
    batch.n = k;
    BlendBatchOver16(working, batch);
    for (int32_t j = 0; j < k; ++j) {
      const int32_t i = idx[j];
      uint32_t out[4];
      const double* f = F + 4 * i;
      blend::ToPixel16(blend::FloatResult{{f[0], f[1], f[2]}, f[3]}, out);
      uint16_t* dp = d + 4 * i;
      dp[0] = uint16_t(blend::Saturate16(out[0]));
      dp[1] = uint16_t(blend::Saturate16(out[1]));
      dp[2] = uint16_t(blend::Saturate16(out[2]));
      if (!lock) dp[3] = uint16_t(blend::Saturate16(out[3]));
    }
  }
}

// Mode numbers without a row of their own (outside 0..75).
void GenericRow(const RowParams& p, const uint16_t* src, const uint16_t* mask, uint16_t* dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    blend::CompositePixel(p.mode, src + 4 * i, mask ? mask + 4 * i : nullptr, dst + 4 * i, p.opacity,
                          p.strength, p.lockAlpha, false);
}

constexpr int32_t RowFamily(int32_t m) { return m >= kLum4First && m < kLum4First + kLum4Count ? kLum4First : m; }

template <std::size_t... I>
constexpr std::array<RowFn, sizeof...(I)> MakeRowTable(std::index_sequence<I...>) {
  return {{&MergeRow<RowFamily(int32_t(I / 2)), (I % 2) == 1>...}};
}

// Index mode * 2 + sameMode.
constexpr std::array<RowFn, kBlendModeCount * 2> kRowTable =
    MakeRowTable(std::make_index_sequence<kBlendModeCount * 2>());

template <std::size_t... I>
constexpr std::array<RowFn, sizeof...(I)> MakeBatchedTable(std::index_sequence<I...>) {
  return {{&MergeRowBatched<RowFamily(int32_t(I))>...}};
}
constexpr std::array<RowFn, kBlendModeCount> kBatchedRowTable =
    MakeBatchedTable(std::make_index_sequence<kBlendModeCount>());

// ---- may the rows run concurrently? --------------------------------------------

struct Span {
  std::uintptr_t lo, hi, first;
  int64_t stride;
};

Span SpanOf(const uint16_t* base, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stride) {
  const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(base);
  const std::uintptr_t first = b + std::uintptr_t((int64_t(y) * stride + int64_t(x) * 4) * 2);
  const std::uintptr_t last = first + std::uintptr_t(int64_t(h - 1) * stride * 2);
  return {std::min(first, last), std::max(first, last) + std::uintptr_t(int64_t(w) * 8), first, stride};
}

// Rows are independent when the destination shares no memory with an input,
// or shares it pixel for pixel (same place, same stride: each pixel then
// reads only itself before it is written).
bool Independent(const Span& in, const Span& out) {
  if (in.hi <= out.lo || out.hi <= in.lo) return true;
  return in.first == out.first && in.stride == out.stride;
}

// How a rectangle merge may use the thread team: split its rows when it is
// large enough and safe (Auto), or run on the calling thread (Serial; the
// caller is itself one thread of a team, or wants the plain order).
enum class Threads : uint8_t { Auto, Serial };

void MergeCore(bool reference, const uint16_t* src, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ss,
               const uint16_t* mask, int32_t ms, uint16_t* dst, int32_t dx, int32_t dy, int32_t ds, int32_t mode,
               int32_t maskMode, uint16_t opacity, uint16_t strength, uint8_t lockAlpha, uint8_t sameMode,
               Threads threads = Threads::Auto) {
  if (!src || !dst || w <= 0 || h <= 0) return;
  const uint16_t* m = (mask && maskMode == kModeLayerMask) ? mask : nullptr;
  const RowParams p{mode, int32_t(opacity), uint32_t(strength), lockAlpha != 0};
  const bool same = sameMode != 0;
  auto srcRow = [&](int32_t j) { return src + (int64_t(y) + j) * ss + int64_t(x) * 4; };
  auto maskRow = [&](int32_t j) { return m ? m + (int64_t(y) + j) * ms + int64_t(x) * 4 : nullptr; };
  auto dstRow = [&](int32_t j) { return dst + (int64_t(dy) + j) * ds + int64_t(dx) * 4; };

  if (reference) {
    for (int32_t j = 0; j < h; ++j) {
      const uint16_t* s = srcRow(j);
      const uint16_t* mr = maskRow(j);
      uint16_t* d = dstRow(j);
      for (int32_t i = 0; i < w; ++i)
        blend::CompositePixel(mode, s + 4 * i, mr ? mr + 4 * i : nullptr, d + 4 * i, p.opacity, p.strength,
                              p.lockAlpha, same);
    }
    return;
  }

  // Pixels that depend on nothing but their own inputs may be taken in any
  // order: batched within a row, rows over the thread team. Otherwise (an
  // image merged onto itself at another place) everything goes pixel by
  // pixel in row order, as the rule is defined.
  const Span out = SpanOf(dst, dx, dy, w, h, ds);
  const bool independent =
      Independent(SpanOf(src, x, y, w, h, ss), out) && (!m || Independent(SpanOf(m, x, y, w, h, ms), out));
  const bool known = mode >= 0 && mode < kBlendModeCount;
  const RowFn row = !known                  ? &GenericRow
                    : independent && !same ? kBatchedRowTable[size_t(mode)]
                                            : kRowTable[size_t(mode) * 2 + (same ? 1 : 0)];
  if (threads == Threads::Serial || !independent || int64_t(w) * h <= kMergeParallelPixels) {
    for (int32_t j = 0; j < h; ++j) row(p, srcRow(j), maskRow(j), dstRow(j), w);
    return;
  }
  ParallelFor(0, h, true, [&](int32_t j) {
    row(p, srcRow(j), maskRow(j), dstRow(j), w);
  });
}

// ---- merges of page-anchored images ----------------------------------------------

// An RGBA64 image whose pixel (0, 0) lies at page position (ox, oy).
struct Image {
  const uint16_t* pixels;
  int32_t width, height, stride;
  int32_t ox = 0, oy = 0;
};

Image Of(const LayerRecord& L) { return {L.pixels, L.width, L.height, L.stride}; }

struct FreeBlockDeleter {
  void operator()(void* p) const { FreeBlock(p); }
};

// Merges the page rectangle (x, y, w, h) of src into dst. The rectangle is
// cut to the page, the source and the destination, so layers of another size
// than the page take part with the area they cover. Where the mask layer
// does not reach, the source merges unmasked, as over a mask pixel of alpha 0.
void MergeArea(const Image& src, const Image* mask, const Image& dst, uint16_t* dstPixels, int64_t x, int64_t y,
               int64_t w, int64_t h, int32_t mode, int32_t maskMode, uint16_t opacity, uint16_t strength,
               uint8_t lockAlpha, uint8_t sameMode, Threads threads = Threads::Auto) {
  if (!src.pixels || !dstPixels || w <= 0 || h <= 0) return;
  const int64_t x0 = std::max({x, int64_t(0), int64_t(dst.ox)});
  const int64_t y0 = std::max({y, int64_t(0), int64_t(dst.oy)});
  const int64_t x1 = std::min({x + w, int64_t(PageWidth), int64_t(src.width), int64_t(dst.ox) + dst.width});
  const int64_t y1 = std::min({y + h, int64_t(PageHeight), int64_t(src.height), int64_t(dst.oy) + dst.height});
  if (x1 <= x0 || y1 <= y0) return;

  auto run = [&](int64_t ax0, int64_t ay0, int64_t ax1, int64_t ay1, const Image* m) {
    if (ax1 <= ax0 || ay1 <= ay0) return;
    MergeCore(false, src.pixels, int32_t(ax0), int32_t(ay0), int32_t(ax1 - ax0), int32_t(ay1 - ay0), src.stride,
              m ? m->pixels : nullptr, m ? m->stride : 0, dstPixels, int32_t(ax0 - dst.ox), int32_t(ay0 - dst.oy),
              dst.stride, mode, m ? maskMode : 0, opacity, strength, lockAlpha, sameMode, threads);
  };
  if (!mask || !mask->pixels || maskMode != kModeLayerMask) {
    run(x0, y0, x1, y1, nullptr);
    return;
  }
  const int64_t mx = std::clamp(int64_t(mask->width), x0, x1);
  const int64_t my = std::clamp(int64_t(mask->height), y0, y1);
  run(x0, y0, mx, my, mask);     // under the mask
  run(mx, y0, x1, y1, nullptr);  // right of it
  run(x0, my, mx, y1, nullptr);  // below it
}

// The "Layer Mask" layer that masks slot n, if any.
const LayerRecord* MaskLayerOf(int32_t n) {
  const int32_t m = LayerMaskOf(n);
  return m >= 1 ? LayerAt(m) : nullptr;
}

// One layer of the flattening, as TVN_MergeLayerIntoRect would merge it.
struct FlatLayer {
  Image src;
  Image mask;
  bool masked;
  int32_t mode;
  uint16_t opacity;
};

// The flattening of the page over (x, y, width, height) into the packed
// buffer: cleared, the visible background copied, then every visible layer
// 2..271 merged in slot order. Each buffer pixel depends only on the layers'
// pixels at its own page position, so the rows are independent: large
// rectangles are split by rows over the thread team, each thread taking its
// rows through every layer in turn (the row stays in cache from one layer to
// the next) with the same per-pixel steps in the same order as one thread.
void FlattenRect(uint16_t* buffer, int32_t x, int32_t y, int32_t width, int32_t height) {
  std::vector<FlatLayer> layers;
  for (int32_t n = 2; n < kLayerSlots; ++n) {
    const LayerRecord* L = LayerAt(n);
    if (!L || !L->visible) continue;
    const LayerRecord* M = MaskLayerOf(n);
    layers.push_back({Of(*L), M ? Of(*M) : Image{}, M != nullptr, L->mode, L->opacity});
  }
  // The background is copied, not blended: its opacity and mode play no
  // part. Only the part on the page and on the layer is read.
  const LayerRecord* B = LayerAt(1);
  const bool background = B && B->visible == 1;
  int64_t bx0 = 0, bx1 = 0;
  if (background) {
    bx0 = std::max<int64_t>(x, 0);
    bx1 = std::min({int64_t(x) + width, int64_t(PageWidth), int64_t(B->width)});
  }
  const int64_t by1 = background ? std::min<int64_t>(PageHeight, B->height) : 0;
  const Image out{buffer, width, height, width * 4, x, y};
  const int64_t rowValues = int64_t(width) * 4;

  auto flattenRow = [&](int32_t j) {
    uint16_t* row = buffer + j * rowValues;
    std::memset(row, 0, size_t(rowValues) * 2);
    const int64_t py = int64_t(y) + j;
    if (background && py >= 0 && py < by1 && bx1 > bx0)
      std::memcpy(row + (bx0 - x) * 4, B->pixels + py * B->stride + bx0 * 4, size_t(bx1 - bx0) * 8);
    for (const FlatLayer& f : layers)
      MergeArea(f.src, f.masked ? &f.mask : nullptr, out, buffer, x, py, width, 1, f.mode,
                f.masked ? kModeLayerMask : 0, f.opacity, 255, 0, 0, Threads::Serial);
  };
  if (int64_t(width) * height <= kMergeParallelPixels) {
    for (int32_t j = 0; j < height; ++j) flattenRow(j);
    return;
  }
  ParallelFor(0, height, true, [&](int32_t j) {
    flattenRow(j);
  });
}

// Widens a page-sized RGBA32 image into a new page-sized RGBA64 buffer.
// Without memory for it the merge cannot be done: that is the caller's
// failure (std::bad_alloc to its guard), never a merge that silently did
// nothing.
std::unique_ptr<uint16_t, FreeBlockDeleter> WidenPageImage(const uint8_t* image) {
  const int64_t pixels = PagePixels();
  std::unique_ptr<uint16_t, FreeBlockDeleter> buf(x_NewShortUndoReduce(pixels * 4));
  if (!buf) throw std::bad_alloc();
  uint16_t* out = buf.get();
  const int64_t values = pixels * 4;
  ParallelFor(0, values, pixels > 1000, [&](int64_t i) {
    out[i] = uint16_t(image[i] << 8);
  });
  return buf;
}

}  // namespace

void MergeRGBA64(const uint16_t* source, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t sourceStride, const uint16_t* mask, uint16_t* destination, int32_t dx, int32_t dy,
                 int32_t destinationStride, int32_t mode, int32_t maskMode, uint16_t opacity, uint16_t strength,
                 uint8_t lockAlpha, uint8_t sameMode) {
  MergeCore(false, source, x, y, width, height, sourceStride, mask, sourceStride, destination, dx, dy,
            destinationStride, mode, maskMode, opacity, strength, lockAlpha, sameMode);
}

void MergeRGBA64MaskStride(const uint16_t* source, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t sourceStride, const uint16_t* mask, int32_t maskStride, uint16_t* destination,
                           int32_t dx, int32_t dy, int32_t destinationStride, int32_t mode, int32_t maskMode,
                           uint16_t opacity, uint16_t strength, uint8_t lockAlpha, uint8_t sameMode) {
  MergeCore(false, source, x, y, width, height, sourceStride, mask, maskStride, destination, dx, dy,
            destinationStride, mode, maskMode, opacity, strength, lockAlpha, sameMode);
}

void MergeRGBA64Reference(const uint16_t* source, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t sourceStride, const uint16_t* mask, uint16_t* destination, int32_t dx,
                          int32_t dy, int32_t destinationStride, int32_t mode, int32_t maskMode, uint16_t opacity,
                          uint16_t strength, uint8_t lockAlpha, uint8_t sameMode) {
  MergeCore(true, source, x, y, width, height, sourceStride, mask, sourceStride, destination, dx, dy,
            destinationStride, mode, maskMode, opacity, strength, lockAlpha, sameMode);
}

void MergeRGBA32ToLayer(const uint8_t* image, uint16_t* dstPixels, int32_t mode, int32_t maskMode,
                        int32_t opacity, uint8_t lockAlpha) {
  if (!image || !dstPixels || PagePixels() <= 0) return;
  const auto buf = WidenPageImage(image);
  MergeRGBA64(buf.get(), 0, 0, PageWidth, PageHeight, PageStride, nullptr, dstPixels, 0, 0, PageStride, mode,
              maskMode, uint16_t(opacity), 255, lockAlpha, 0);
}

}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_MergeLayer(int32_t src, int32_t dst) {
  Guard("TVN_MergeLayer", [&] {
    const LayerRecord* S = LayerAt(src);
    LayerRecord* D = LayerAt(dst);
    if (!S || !D) return;
    const LayerRecord* M = MaskLayerOf(src);
    const Image mask = M ? Of(*M) : Image{};
    const uint8_t same = S->mode == D->mode && S->mode > kModeLastColour;
    MergeArea(Of(*S), M ? &mask : nullptr, Of(*D), D->pixels, 0, 0, PageWidth, PageHeight, S->mode,
              M ? kModeLayerMask : 0, S->opacity, 255, 0, same);
  });
}

TVN_API void TVN_MergeLayerIntoRect(int32_t n, uint16_t* buffer, int32_t x, int32_t y, int32_t width,
                                    int32_t height) {
  Guard("TVN_MergeRGBA64", [&] {
    const LayerRecord* L = LayerAt(n);
    // The packed buffer's stride (width * 4 values) must be representable.
    if (!L || !buffer || width <= 0 || height <= 0 || int64_t(width) * 8 > INT32_MAX) return;
    const LayerRecord* M = MaskLayerOf(n);
    const Image mask = M ? Of(*M) : Image{};
    const Image out{buffer, width, height, width * 4, x, y};
    MergeArea(Of(*L), M ? &mask : nullptr, out, buffer, x, y, width, height, L->mode, M ? kModeLayerMask : 0,
              L->opacity, 255, 0, 0);
  });
}

TVN_API void TVN_MergeLayerInto(int32_t n, uint16_t* buffer) {
  Guard("MergeLayerInto", [&] { TVN_MergeLayerIntoRect(n, buffer, 0, 0, PageWidth, PageHeight); });
}

TVN_API void TVN_MergeRect(uint16_t* buffer, int32_t x, int32_t y, int32_t width, int32_t height) {
  Guard("MergeRect", [&] {
    // The packed buffer's stride (width * 4 values) must be representable.
    if (!buffer || width <= 0 || height <= 0 || int64_t(width) * 8 > INT32_MAX) return;
    FlattenRect(buffer, x, y, width, height);
  });
}

TVN_API void TVN_Merge(uint16_t* buffer) {
  Guard("Merge", [&] { TVN_MergeRect(buffer, 0, 0, PageWidth, PageHeight); });
}

TVN_API void TVN_MergePaintLayer(int32_t n) {
  Guard("MergePaintLayer", [&] {
    LayerRecord* D = LayerAt(n);
    const LayerRecord& P = PaintLayer;
    if (!D || !P.pixels) return;
    const uint8_t lock = (CurrentLayer && CurrentLayer->lockAlpha) || AlphaLocked != 0;
    MergeArea(Of(P), nullptr, Of(*D), D->pixels, P.x0, P.y0, int64_t(P.x1) - P.x0, int64_t(P.y1) - P.y0, P.mode, 0,
              P.opacity, P.strength, lock, 0);
    TVN_ClearPaintLayer();
  });
}

TVN_API void TVN_MergeRGBA32Layer(const uint8_t* image, int32_t n, int32_t mode, int32_t opacity) {
  Guard("TVN_MergeRGBA32Layer", [&] {
    LayerRecord* D = LayerAt(n);
    if (!image || !D || PagePixels() <= 0) return;
    const auto buf = WidenPageImage(image);
    const uint8_t same = mode == D->mode && mode > kModeLastColour;
    const Image src{buf.get(), PageWidth, PageHeight, PageStride};
    MergeArea(src, nullptr, Of(*D), D->pixels, 0, 0, PageWidth, PageHeight, mode, 0, uint16_t(opacity), 255, 0,
              same);
  });
}

TVN_API void TVN_SetTransCheckerColor(int32_t grey1, int32_t grey2) {
  Guard("SetTransCheckerColor", [&] {
    CheckerGrey1 = uint16_t(grey1 & 0xFFFF);
    CheckerGrey2 = uint16_t(grey2 & 0xFFFF);
  });
}

}  // extern "C"
