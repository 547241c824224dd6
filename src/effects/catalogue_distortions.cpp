// Catalogue rows: geometric distortions. Quadrilateral warps of the layer's
// extents, one transform of the transform engine each, distortions of the
// texture-script library with the alpha channel carried through them, the
// layer repeated as a transformed tile ("Patternizer") and shrunk inside
// the page ("Reduce").
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/alloc.h"
#include "core/guard.h"
#include "core/large_pages.h"
#include "core/parallel.h"
#include "core/state.h"
#include "effects/catalogue.h"
#include "platform/imaging/overlay.h"
#include "platform/imaging/polygon_warp.h"
#include "platform/imaging/resample.h"
#include "platform/imaging/transform_engine.h"
#include "platform/isl/isl.h"
#include "tolvane.h"

namespace tvn::effects {

namespace {

// trunc(v) held to the 32-bit range: huge slider values give the largest
// offset rather than an undefined conversion.
int32_t Trunc(double v) {
  if (!(v == v)) return 0;
  return int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}
int32_t Sum(int64_t a, int64_t b) { return int32_t(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX)); }

// ---- polygon warps ------------------------------------------------------

// The layer's extents (inclusive): the data extents of the current layer
// when flag1 is 1, else the page.
struct Extents {
  int32_t x0, y0, x1, y1;
  int64_t w() const { return int64_t(x1) - x0; }
  int64_t h() const { return int64_t(y1) - y0; }
};

Extents ExtentsOf(const EffectCall& call) {
  Extents e{0, 0, call.W - 1, call.H - 1};
  if (call.flag1 == 1) TVN_FindDataExtentsLayer(CurrentLayerIndex, &e.x0, &e.y0, &e.x1, &e.y1);
  return e;
}

// d(k, f) = trunc(extent * k * (50 - f)): W(f) along x over the extents'
// width, H(f) along y over their height.
struct Offsets {
  const Extents& e;
  double k;
  int32_t W(float f) const { return Trunc(double(e.w()) * k * (50.0 - double(f))); }
  int32_t H(float f) const { return Trunc(double(e.h()) * k * (50.0 - double(f))); }
};

using imaging::Point;
using imaging::Quad;

Quad SourceQuad(const Extents& e) { return Quad{{{e.x0, e.y0}, {e.x0, e.y1}, {e.x1, e.y0}, {e.x1, e.y1}}}; }

// Refresh Src, premultiply, map the extents' corners onto `to` over a Dst
// cleared to the call's colour with alpha 0, and load Dst only when the
// warp succeeds (a degenerate quadrilateral leaves the layer as it was).
void PolygonWarp(const EffectCall& call, const Extents& e, const Quad& to) {
  RefreshSrc();
  uint8_t* src = Src32();
  uint8_t* dst = Dst32();
  if (!src || !dst) return;
  Premultiply(src);
  TVN_ClearRGBA32(dst, call.W * 4, call.red, call.green, call.blue, 0);
  if (!imaging::polygon_warp(src, call.W, call.H, call.W * 4, dst, call.W, call.H, call.W * 4, SourceQuad(e), to, 32,
                             0, 0, 2, 0))
    return;
  Unpremultiply(dst);
  LoadRGBA(dst);
}

// One corner: (base + dx, base + dy).
Point At(int32_t x, int64_t dx, int32_t y, int64_t dy) { return {Sum(x, dx), Sum(y, dy)}; }

enum Corner { kTopLeft = 0, kBottomLeft = 1, kTopRight = 2, kBottomRight = 3 };

// A warp whose destination corners are written from the extents and the
// offsets d.W(f), d.H(f) at one k.
template <Quad (*Corners)(const EffectCall&, const Extents&)>
void Warp(EffectCall& call) {
  const Extents e = ExtentsOf(call);
  PolygonWarp(call, e, Corners(call, e));
}

Quad Perspective(const EffectCall& c, const Extents& e) {
  const Offsets d{e, 0.01};
  return Quad{{At(e.x0, d.W(c.f2), e.y0, d.H(c.f1)), At(e.x0, d.W(c.f4), e.y1, -d.H(c.f1)),
               At(e.x1, -d.W(c.f2), e.y0, d.H(c.f3)), At(e.x1, -d.W(c.f4), e.y1, -d.H(c.f3))}};
}

Quad WarpCorners(const EffectCall& c, const Extents& e) {
  const Offsets d{e, 0.01};
  return Quad{{At(e.x0, d.W(c.f2), e.y0, d.H(c.f2)), At(e.x0, d.W(c.f1), e.y1, -d.H(c.f1)),
               At(e.x1, -d.W(c.f3), e.y0, d.H(c.f3)), At(e.x1, -d.W(c.f4), e.y1, -d.H(c.f4))}};
}

Quad Stretch(const EffectCall& c, const Extents& e) {
  const Offsets d{e, 0.01};
  return Quad{{At(e.x0, d.W(c.f1), e.y0, d.H(c.f2)), At(e.x0, d.W(c.f1), e.y1, -d.H(c.f2)),
               At(e.x1, -d.W(c.f1), e.y0, d.H(c.f2)), At(e.x1, -d.W(c.f1), e.y1, -d.H(c.f2))}};
}

Quad StretchEdge(const EffectCall& c, const Extents& e) {
  const Offsets d{e, 0.01};
  return Quad{{At(e.x0, d.W(c.f3), e.y0, d.H(c.f1)), At(e.x0, d.W(c.f3), e.y1, -d.H(c.f2)),
               At(e.x1, -d.W(c.f4), e.y0, d.H(c.f1)), At(e.x1, -d.W(c.f4), e.y1, -d.H(c.f2))}};
}

Quad VerticalPivot(const EffectCall& c, const Extents& e) {
  const Offsets d{e, 0.01};
  const int32_t a = Trunc(double(e.w()) * c.f2 * 0.01), b = Trunc(double(e.w()) * (100.0 - c.f4) * 0.01);
  return Quad{{At(e.x0, a, e.y0, d.H(c.f1)), At(e.x0, a, e.y1, -d.H(c.f1)), At(e.x1, -b, e.y0, d.H(c.f3)),
               At(e.x1, -b, e.y1, -d.H(c.f3))}};
}

Quad HorizontalPivot(const EffectCall& c, const Extents& e) {
  const Offsets d{e, 0.01};
  const int32_t cc = Trunc(double(e.h()) * c.f2 * 0.01), ee = Trunc(double(e.h()) * (100.0 - c.f4) * 0.01);
  return Quad{{At(e.x0, d.W(c.f1), e.y0, cc), At(e.x0, d.W(c.f3), e.y1, -ee), At(e.x1, -d.W(c.f1), e.y0, cc),
               At(e.x1, -d.W(c.f3), e.y1, -ee)}};
}

Quad Skew(const EffectCall& c, const Extents& e) {
  const Offsets d{e, 0.02};
  return Quad{{At(e.x0, -d.W(c.f2), e.y0, d.H(c.f1)), At(e.x0, -d.W(c.f4), e.y1, d.H(c.f1)),
               At(e.x1, -d.W(c.f2), e.y0, d.H(c.f3)), At(e.x1, -d.W(c.f4), e.y1, d.H(c.f3))}};
}

// One edge moved, chosen by p7; any other p7 keeps the extents' corners.
Quad WarpEdge(const EffectCall& c, const Extents& e) {
  const Offsets d{e, 0.04};
  Quad q = SourceQuad(e);
  Point& tl = q.corner[kTopLeft];
  Point& bl = q.corner[kBottomLeft];
  Point& tr = q.corner[kTopRight];
  Point& br = q.corner[kBottomRight];
  switch (c.p7) {
    case 0:
      tl.x = bl.x = Sum(e.x0, -int64_t(d.W(c.f2)));
      tl.y = Sum(Sum(e.y0, d.H(c.f1)), -int64_t(d.H(c.f3)));
      bl.y = Sum(Sum(e.y1, -int64_t(d.H(c.f1))), -int64_t(d.H(c.f3)));
      break;
    case 1:
      tl.x = Sum(Sum(e.x0, d.W(c.f1)), -int64_t(d.W(c.f3)));
      tr.x = Sum(Sum(e.x1, -int64_t(d.W(c.f1))), -int64_t(d.W(c.f3)));
      tl.y = tr.y = Sum(e.y0, d.H(c.f2));
      break;
    case 2:
      tr.x = br.x = Sum(e.x1, -int64_t(d.W(c.f2)));
      tr.y = Sum(Sum(e.y0, d.H(c.f1)), -int64_t(d.H(c.f3)));
      br.y = Sum(Sum(e.y1, -int64_t(d.H(c.f1))), -int64_t(d.H(c.f3)));
      break;
    case 3:
      bl.x = Sum(Sum(e.x0, d.W(c.f1)), -int64_t(d.W(c.f3)));
      br.x = Sum(Sum(e.x1, -int64_t(d.W(c.f1))), -int64_t(d.W(c.f3)));
      bl.y = br.y = Sum(e.y1, -int64_t(d.H(c.f2)));
      break;
    default:
      break;
  }
  return q;
}

// Up to three corners moved by the three offset pairs, in the order
// bottom-left, top-left, top-right, bottom-right, each when its flag is 1.
Quad Warp3Point(const EffectCall& c, const Extents& e) {
  const Offsets d{e, 0.04};
  const int32_t pairs[3][2] = {{d.W(c.f1), d.H(c.f2)}, {d.W(c.f3), d.H(c.f4)}, {d.W(c.f5), d.H(c.f6)}};
  Quad q = SourceQuad(e);
  const Corner order[4] = {kBottomLeft, kTopLeft, kTopRight, kBottomRight};
  const uint8_t flags[4] = {c.flag2, c.flag3, c.flag4, c.flag5};
  int used = 0;
  for (int i = 0; i < 4 && used < 3; ++i) {
    if (flags[i] != 1) continue;
    Point& p = q.corner[order[i]];
    p = At(p.x, -int64_t(pairs[used][0]), p.y, -int64_t(pairs[used][1]));
    ++used;
  }
  return q;
}

// ---- transform passes ---------------------------------------------------

// cx(f), cy(f): a centre offset from -W to W (-H to H); m = max(W, H).
double Cx(const EffectCall& c, float f) { return Trunc(c.W * double(f) * 0.01 * 2 - c.W); }
double Cy(const EffectCall& c, float f) { return Trunc(c.H * double(f) * 0.01 * 2 - c.H); }
double M(const EffectCall& c) { return std::max(c.W, c.H); }

void Offset(EffectCall& call) {
  TransformPass(
      [](const EffectCall& c) {
        return imaging::add_offset_transform(c.W, c.H, Cx(c, c.f1), Cy(c, c.f2), c.p7) != 0;
      },
      call, 0);
}

void Pinch(EffectCall& call) {
  TransformPass(
      [](const EffectCall& c) {
        return imaging::add_pinch_transform(c.W, c.H, Trunc(c.f1 * 0.01 * M(c)), Trunc(c.f2), Cx(c, c.f3),
                                            Cy(c, c.f4)) != 0;
      },
      call);
}

void Ripple(EffectCall& call) {
  TransformPass(
      [](const EffectCall& c) {
        return imaging::add_ripple_transform(c.W, c.H, Trunc(c.f1 * 0.01 * M(c)), Trunc(c.f2), Trunc(c.f3),
                                             Cx(c, c.f4), Cy(c, c.f5), c.p7) != 0;
      },
      call);
}

void Spin(EffectCall& call) {
  TransformPass(
      [](const EffectCall& c) {
        return imaging::add_spin_transform(c.W, c.H, Trunc(c.f1 * 0.01 * M(c)), Trunc(c.f2 * 0.01 * 360 - 180),
                                           Cx(c, c.f3), Cy(c, c.f4)) != 0;
      },
      call);
}

void SpinWave(EffectCall& call) {
  TransformPass(
      [](const EffectCall& c) {
        return imaging::add_spin_wave_transform(c.W, c.H, Trunc(c.f1 * 0.01 * M(c)),
                                                Trunc(c.f2 * 0.01 * 360 - 180), Trunc(c.f3), Cx(c, c.f4),
                                                Cy(c, c.f5)) != 0;
      },
      call);
}

void Wave(EffectCall& call) {
  TransformPass(
      [](const EffectCall& c) {
        return imaging::add_wave_transform(c.W, c.H, c.f1 * 0.01 * 20, Trunc(c.f2), c.p7) != 0;
      },
      call);
}

void Wow(EffectCall& call) {
  TransformPass(
      [](const EffectCall& c) { return imaging::add_wow_transform(c.W, c.H, Trunc(c.f1 * 0.01 * M(c)), c.p7) != 0; },
      call);
}

void ZigZag(EffectCall& call) {
  TransformPass(
      [](const EffectCall& c) {
        return imaging::add_zig_zag_transform(c.W, c.H, c.f1 * 0.01 * 20, Trunc(c.f2), c.p7) != 0;
      },
      call);
}

// ---- alpha-carrying passes of the texture-script library ----------------

// The library moves colour channels only; alpha rides along in channel 0
// of a first run and comes back from it for the second one.
enum class Carry {
  kPlain,          // refreshed as it is, nothing premultiplied
  kPremultiplied,  // second run on premultiplied colour, unpremultiplied before the load
  kKaleidoscope,   // premultiplied before the first run, second run on plain colour, unpremultiplied anyway
};

bool RunIsl(int32_t effect, std::initializer_list<IslValue> values, uint8_t* const* images, const int* channels,
            int count, int32_t w, int32_t h) {
  const isl::Bracket bracket;
  if (!bracket.ok || !isl::add_effect(effect, 1)) return false;
  for (const IslValue& v : values) isl::set_effect_value(0, v.index, v.value);
  return isl::execute_script_on_images(images, channels, count, w, h) != 0;
}
bool RunIsl(int32_t effect, std::initializer_list<IslValue> values, uint8_t* image, int32_t w, int32_t h) {
  return RunIsl(effect, values, &image, nullptr, 1, w, h);
}

// f(first, last) over the pixels of a page, in blocks on the team.
template <class F>
void ForEachPixel(int32_t w, int32_t h, F&& f) {
  const int64_t pixels = int64_t(w) * h;
  ParallelForBlocks(0, pixels, pixels >= (int64_t(1) << 15),
                    [&](int64_t first, int64_t last) { f(size_t(first), size_t(last)); });
}

// The alpha of RGBA32 pixels first..last-1 into a grey plane, and back;
// sixteen pixels a step where SSE2 is there.
void AlphaToPlane(const uint8_t* image, uint8_t* plane, size_t first, size_t last) {
  size_t i = first;
#if defined(__SSE2__)
  for (; i + 16 <= last; i += 16) {
    __m128i q[4];
    for (int k = 0; k < 4; ++k)
      q[k] = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(image + (i + 4 * k) * 4)), 24);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + i), bytes);
  }
#endif
  for (; i < last; ++i) plane[i] = image[i * 4 + 3];
}

void PlaneToAlpha(const uint8_t* plane, uint8_t* image, size_t first, size_t last) {
  size_t i = first;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), colour = _mm_set1_epi32(0x00FFFFFF);
  for (; i + 16 <= last; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + i));
    const __m128i words[2] = {_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero)};
    for (int k = 0; k < 4; ++k) {
      const __m128i a = k % 2 == 0 ? _mm_unpacklo_epi16(words[k / 2], zero) : _mm_unpackhi_epi16(words[k / 2], zero);
      __m128i* p = reinterpret_cast<__m128i*>(image + (i + 4 * k) * 4);
      _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), colour), _mm_slli_epi32(a, 24)));
    }
  }
#endif
  for (; i < last; ++i) image[i * 4 + 3] = plane[i];
}

// Pixel i of an RGBA32 image as a little-endian word (alpha the top byte,
// channel 0 the bottom one), and back.
uint32_t Word(const uint8_t* image, size_t i) {
  uint32_t v;
  std::memcpy(&v, image + i * 4, 4);
  return v;
}
void SetWord(uint8_t* image, size_t i, uint32_t v) { std::memcpy(image + i * 4, &v, 4); }

// Both runs take the same effect and values over pictures of the same size,
// so they go to the library together: where the effect maps pixels to
// source positions, each position is worked out once for the two. The
// layer does not change between the two refreshes, so the second run's
// picture is made from the first refresh.
//
// The alpha's own run moves a picture holding the alpha in channel 0 and
// keeps only that channel. An effect that moves every channel on its own
// (effect_runs_planes) gives channel 0 the same bytes when the alpha runs as
// a grey plane of its own, so the plane goes to the library as it is; any
// other effect gets the whole picture: Src with its alpha in channel 0.
void AlphaCarrying(EffectCall& call, Carry kind, int32_t effect, std::initializer_list<IslValue> values) {
  const int32_t W = call.W, H = call.H;
  RefreshSrc();
  uint8_t* src = Src32();
  if (!src) return;
  if (kind == Carry::kKaleidoscope) Premultiply(src);
  const bool plane = isl::effect_runs_planes(effect) != 0;
  uint8_t* carried = Scratch(call, int64_t(W) * H * (plane ? 1 : 4));
  if (!carried) return;
  PreferLargePages(carried, int64_t(W) * H * (plane ? 1 : 4));
  if (plane)
    ForEachPixel(W, H, [&](size_t first, size_t last) { AlphaToPlane(src, carried, first, last); });
  else
    ForEachPixel(W, H, [&](size_t first, size_t last) {
      for (size_t i = first; i < last; ++i) {
        const uint32_t v = Word(src, i);
        SetWord(carried, i, (v & 0xFFFFFF00u) | (v >> 24));
      }
    });
  if (kind == Carry::kPremultiplied) Premultiply(src);
  if (kind == Carry::kKaleidoscope) RefreshSrc();
  uint8_t* const images[2] = {carried, src};
  const int channels[2] = {plane ? 1 : 4, 4};
  if (!RunIsl(effect, values, images, channels, 2, W, H)) throw RoutineFailure();
  if (plane)
    ForEachPixel(W, H, [&](size_t first, size_t last) { PlaneToAlpha(carried, src, first, last); });
  else
    ForEachPixel(W, H, [&](size_t first, size_t last) {
      for (size_t i = first; i < last; ++i) src[i * 4 + 3] = carried[i * 4];
    });
  if (kind != Carry::kPlain) Unpremultiply(src);
  LoadRGBA(src);
}

void Twirl(EffectCall& call) {
  const float f2 = std::max(call.f2, 1.0f), f3 = std::max(call.f3, 1.0f);
  AlphaCarrying(call, Carry::kPremultiplied, 6,
                {{3, double(Trunc(call.f1 * 7.2 - 360))}, {4, double(Trunc(f2))}, {5, double(Trunc(f3))},
                 {7, double(call.flag1)}});
}

void SineDistortion(EffectCall& call) {
  const double W = call.W, H = call.H;
  AlphaCarrying(call, Carry::kPremultiplied, 13,
                {{3, double(Trunc(W * 0.01 * call.f1))}, {4, double(Trunc(H * 0.01 * call.f2))},
                 {5, double(Trunc(call.f3 * 0.33333334))}, {6, double(Trunc(call.f4 * 0.33333334))},
                 {7, double(Trunc(W * 0.01 * call.f5 - 1))}, {8, double(Trunc(H * 0.01 * call.f6 - 1))},
                 {9, double(call.flag1)}});
}

void Kaleidoscope(EffectCall& call) {
  AlphaCarrying(call, Carry::kKaleidoscope, 49,
                {{3, double(Trunc(call.W * 0.01 * call.f1))}, {4, double(Trunc(call.H * 0.01 * call.f2))},
                 {5, double(Trunc(call.f3 * 0.33333334))}, {6, double(call.p7)}});
}

void Scratches(EffectCall& call) {
  AlphaCarrying(call, Carry::kPlain, 56,
                {{3, double(call.seed)}, {4, double(Trunc(call.f1))}, {5, double(Trunc(call.f2 * 4))},
                 {6, double(Trunc(call.f3 * 3.6))}, {7, double(call.flag1)}, {9, double(call.flag2)}});
}

void Waves(EffectCall& call) {
  AlphaCarrying(call, Carry::kPremultiplied, 16,
                {{3, double(Trunc(call.f1 * 10))}, {4, double(Trunc(call.f2 * 5))}, {6, double(Trunc(call.f3 * 3.6))},
                 {5, double(call.flag1)}});
}

void Divider(EffectCall& call) {
  AlphaCarrying(call, Carry::kPlain, 17, {{3, double(Trunc(call.f1))}, {4, double(Trunc(call.f2))}});
}

void Carpet(EffectCall& call) {
  AlphaCarrying(call, Carry::kPlain, 18, {{3, double(Trunc(call.f1 * 5))}, {4, double(Trunc(call.f2 * 5))}});
}

void Glass(EffectCall& call) {
  AlphaCarrying(call, Carry::kPlain, 39,
                {{3, double(call.seed)}, {4, double(Trunc(call.f1 * 10))}, {5, double(Trunc(call.f2 * 0.25))}});
}

void Voxel(EffectCall& call) { AlphaCarrying(call, Carry::kPlain, 22, {{3, double(Trunc(call.f1 + 4))}}); }

void Zoom(EffectCall& call) {
  AlphaCarrying(call, Carry::kPremultiplied, 50,
                {{3, double(Trunc(call.f1 * 10 + 1))}, {4, double(Trunc(call.f2 * 20 - 1000))},
                 {5, double(Trunc(call.f3 * 20 - 1000))}, {7, double(call.flag1)}});
}

void Rotate(EffectCall& call) {
  AlphaCarrying(call, Carry::kPremultiplied, 51,
                {{3, double(Trunc(call.f1 * 7.2 - 360))}, {4, double(Trunc(call.f2 * 10))}});
}

void RotateV2(EffectCall& call) {
  AlphaCarrying(call, Carry::kPremultiplied, 51, {{3, double(call.p1)}, {4, double(call.p2)}});
}

void Tilt(EffectCall& call) {
  AlphaCarrying(call, Carry::kPremultiplied, 54,
                {{3, double(Trunc(call.f1 * 20 - 1000))}, {4, double(Trunc(call.f2 * 20 - 1000))}});
}

void Seamless(EffectCall& call) { AlphaCarrying(call, Carry::kPlain, 52, {{3, double(Trunc(call.f1 * 3))}}); }

// ---- the pattern of one tile, and the reduced page ---------------------

// The layer made into a tile (shrunk when p6 is below 1000), sent through
// a chain of script effects chosen by the sliders, and repeated over the
// page, opaque.
void Patternizer(EffectCall& call) {
  RefreshSrc();
  uint8_t* src = Src32();
  if (!src) return;
  const int32_t W = call.W, H = call.H;
  int32_t w = W, h = H;
  ScopedBlock tile(int64_t(w) * h * 4);
  if (!tile.p) return;
  std::memcpy(tile.p, src, size_t(int64_t(w) * h * 4));
  if (call.f6 < 100.0f) {
    const double s = call.f6 * 0.01;
    const int32_t nw = std::max(5, Trunc(s * w)), nh = std::max(5, Trunc(s * h));
    ScopedBlock resized(int64_t(nw) * nh * 4);
    if (!resized.p) return;
    if (imaging::resize(tile.p, w, h, w * 4, resized.p, nw, nh, nw * 4, 4, imaging::kFilterBicubic, 0)) {
      std::swap(tile.p, resized.p);
      w = nw, h = nh;
    }
  }
  // Each effect runs in its own bracket; one that fails leaves the tile as
  // it was and the chain goes on.
  if (call.f4 != 50.0f) RunIsl(51, {{3, double(Trunc(call.f4 * 7.2 - 360))}, {4, 100}}, tile.p, w, h);
  if (call.f1 > 0 || call.f2 > 0)
    RunIsl(16, {{3, double(Trunc(call.f1 * 10))}, {4, double(Trunc(call.f2))}, {6, 0}, {5, 1}}, tile.p, w, h);
  if (call.f3 > 0) {
    const double t = Trunc(call.f3 * 0.2);
    RunIsl(13, {{3, t}, {4, t}, {5, 4}, {6, 4}, {7, 0}, {8, 0}, {9, 1}}, tile.p, w, h);
  }
  if (call.flag2 == 1) RunIsl(6, {{3, 360}, {4, 3}, {5, 3}, {7, 1}}, tile.p, w, h);
  if (call.f5 != 50.0f)
    RunIsl(54, {{3, double(Trunc(double(w / 50) * call.f5 - w))}, {4, double(Trunc(double(h / 50) * call.f5 - h))}},
           tile.p, w, h);
  // The seeded offset: seed / 32767 of the tile's pixel count.
  const int64_t v = int64_t(double(call.seed) * 0.00003051850947599719 * w * h);
  RunIsl(49, {{3, double(v % w)}, {4, double(v / h)}, {5, call.flag1 != 0 ? 2.0 : 1.0}, {6, 0}}, tile.p, w, h);
  for (int64_t x = 0; x < W; x += w)
    for (int64_t y = 0; y < H; y += h)
      imaging::overlay_image(src, W, H, 4, W * 4, tile.p, w, h, w * 4, int(x), int(y), 1.0, 0);
  const int64_t pixels = int64_t(W) * H;
  for (int64_t i = 0; i < pixels; ++i) src[i * 4 + 3] = 255;
  LoadRGBA(src);
}

// The layer's image shrunk by p1 tenths of a percent and placed on a clear
// page at the left / middle / right (p7) and top / middle / bottom (p8).
void Reduce(EffectCall& call) {
  const int32_t W = call.W, H = call.H;
  const double e = (100.0 - double(call.f1)) * 0.01;
  const int32_t nw = Trunc(e * W), nh = Trunc(e * H);
  // Sizes past what the resampler takes (or a block past 2^40 bytes) skip
  // the branch like a failed allocation.
  if (nw <= 0 || nh <= 0 || double(nw) * nh * 4 > 1099511627776.0) return;
  uint8_t* block = Scratch(call, int64_t(nw) * nh * 4);
  uint8_t* src = Src32();
  uint8_t* dst = Dst32();
  if (!block || !src || !dst) return;
  const int filter = std::min({W, H, nw, nh}) < 5 ? imaging::kFilterBicubic : imaging::kFilterLanczos3;
  if (!imaging::resize(src, W, H, W * 4, block, nw, nh, nw * 4, 4, filter, 0)) return;
  auto place = [](int32_t mode, int32_t page, int32_t size) {
    return mode == 0 ? 0 : mode == 1 ? page / 2 - size / 2 : page - size;
  };
  std::memset(dst, 0, size_t(int64_t(W) * H * 4));
  imaging::overlay_image(dst, W, H, 4, W * 4, block, nw, nh, nw * 4, place(call.p7, W, nw), place(call.p8, H, nh),
                         1.0, 0);
  LoadRGBA(dst);
}

constexpr const char* kFourSides = "p1..p4 the corners' offsets (500 none), flag1 the layer's extents instead of the page";

constexpr CatalogueRow kRows[] = {
    {"Offset", Offset, "the layer shifted (nearest pixel), wrapping round when p7 is 1",
     "p1, p2 shift across / down (500 none), p7 wrap"},
    {"Perspective", Warp<Perspective>, "the extents mapped onto a perspective quadrilateral", kFourSides},
    {"Warp", Warp<WarpCorners>, "each corner of the extents moved along its diagonal", kFourSides},
    {"Warp Edge", Warp<WarpEdge>, "one edge of the extents moved (p7 0 left, 1 top, 2 right, 3 bottom)",
     "p1 along, p2 across, p3 shift (500 none), p7 edge, flag1 extents"},
    {"Warp 3 Point", Warp<Warp3Point>, "up to three corners of the extents moved",
     "p1..p6 three offset pairs (500 none), flag2..flag5 corners BL, TL, TR, BR, flag1 extents"},
    {"Stretch", Warp<Stretch>, "the extents stretched or squeezed about their middle",
     "p1 across, p2 down (500 none), flag1 extents"},
    {"Stretch Edge", Warp<StretchEdge>, "each edge of the extents moved on its own",
     "p1 top, p2 bottom, p3 left, p4 right (500 none), flag1 extents"},
    {"Vertical Pivot", Warp<VerticalPivot>, "the extents turned about a vertical axis",
     "p1, p3 left / right height (500 none), p2, p4 left / right position (0 and 1000 none), flag1 extents"},
    {"Horizontal Pivot", Warp<HorizontalPivot>, "the extents turned about a horizontal axis",
     "p1, p3 top / bottom width (500 none), p2, p4 top / bottom position (0 and 1000 none), flag1 extents"},
    {"Skew", Warp<Skew>, "the extents slanted across and down", kFourSides},
    {"Pinch", Pinch, "pinched (amount > 0) or bulged around a centre",
     "p1 radius, p2 amount, p3, p4 centre (500 middle)"},
    {"Ripple", Ripple, "concentric ripples around a centre, fading out when p7 is 1",
     "p1 radius, p2 amplitude, p3 wavelength, p4, p5 centre, p7 fade"},
    {"Spin", Spin, "twisted around a centre, fading to none at the radius",
     "p1 radius, p2 angle (500 none), p3, p4 centre"},
    {"Spin Wave", SpinWave, "a twist swinging back and forth out to the radius",
     "p1 radius, p2 angle (500 none), p3 waves, p4, p5 centre"},
    {"Wave", Wave, "sine waves across rows, columns or both", "p1 amplitude, p2 wavelength, p7 direction"},
    {"Wow", Wow, "rings turning alternately", "p1 ring size, p7 direction"},
    {"Zig Zag", ZigZag, "triangle-wave teeth across, down or around", "p1 amplitude, p2 teeth, p7 direction"},
    {"Twirl", Twirl, "a grid of twirls, alpha carried along",
     "p1 angle (500 none), p2, p3 twirls across / down, flag1 wrap"},
    {"Sine Distortion", SineDistortion, "sine displacement across and down, alpha carried along",
     "p1, p2 amplitude, p3, p4 waves, p5, p6 phase, flag1 wrap"},
    {"Kaleidoscope", Kaleidoscope, "mirror segments around a centre, alpha carried along",
     "p1, p2 centre, p3 segments, p7 edge rule"},
    {"Scratch", Scratches, "seeded light or dark scratches",
     "seed, p1 count, p2 length, p3 angle, flag1 random angles, flag2 dark"},
    {"Waves", Waves, "travelling sine waves in a direction, alpha carried along",
     "p1 amplitude, p2 waves, p3 direction, flag1 wrap"},
    {"Divider", Divider, "the picture repeated shrunk in a grid of cells", "p1 columns, p2 rows"},
    {"Carpet", Carpet, "tiles folded about their middles into a carpet pattern", "p1 tile width, p2 tile height"},
    {"Glass", Glass, "seen through bumpy glass (seeded smooth displacement)", "seed, p1 strength, p2 bump size"},
    {"Voxel", Voxel, "blocks of their mean colour with lit and shaded edges", "p1 block size (+4)"},
    {"Zoom", Zoom, "magnified about a fixed point, repeating when flag1 is 1",
     "p1 magnification, p2, p3 fixed point (500 middle), flag1 repeat"},
    {"Rotate", Rotate, "rotated and scaled about the centre", "p1 angle (500 none), p2 scale (100 unchanged)"},
    {"Rotate v2", RotateV2, "rotated by whole degrees and scaled in percent", "p1 degrees, p2 percent (raw values)"},
    {"Tilt", Tilt, "rows and columns slanted, wrapping round", "p1, p2 shift (500 none)"},
    {"Patternizer", Patternizer, "the layer made into a transformed, seeded tile repeated over the page",
     "seed, p1, p2 waves, p3 sine, p4 angle (500 none), p5 tilt (500 none), p6 tile size (1000 whole), flag1 mirrored "
     "offset, flag2 twirl"},
    {"Reduce", Reduce, "the layer shrunk and placed on a clear page",
     "p1 reduction in tenths of a percent, p7 across (0 left, 1 middle, 2 right), p8 down"},
    {"Seamless", Seamless, "edges blended with the half-shifted picture so it tiles", "p1 border width"},
};

}  // namespace

const CatalogueFamily kDistortionRows{kRows, sizeof(kRows) / sizeof(kRows[0])};

}  // namespace tvn::effects
