// The layout effects (mirrors, tiles, reflection, border rings, vignette)
// run by name on page-sized images whose content is also loaded into the
// current layer, so that the content extents and the commits between stages
// see the same picture. Expected pixels are given as literal source
// coordinates or bytes worked out from each effect's steps.
#include <array>
#include <string>
#include <vector>

#include "brush/brush_state.h"
#include "effects/effect_context.h"
#include "effects/layout_effects.h"
#include "fixture.h"

using namespace tvn;

namespace {

using Pixel = std::array<uint8_t, 4>;
using Image = std::vector<Pixel>;

struct Args {
  std::array<int32_t, 6> p{};  // sliders 0..1000
  std::array<int32_t, 5> f{};  // flag1..flag5
  int32_t p9 = 0;
};

constexpr Pixel kClear = {0, 0, 0, 0};

class EffectsLayout : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    MakeLayer();
  }
  void Resize(int32_t w, int32_t h) {
    CreatePage(w, h);
    MakeLayer();
  }
  void MakeLayer() {
    TVN_CreateLayer(2, width_, height_);
    TVN_SetLayerOptions(2, 1, 0, 100.0f, "Normal");
    TVN_SetLayer(2);
  }
  int32_t W() const { return width_; }
  int32_t H() const { return height_; }

  // Every pixel different, opaque.
  Image Pattern() const {
    Image img(std::size_t(W()) * H());
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x)
        img[std::size_t(y) * W() + x] = {uint8_t(x * 13 + y * 7 + 1), uint8_t(x + 16 * y), uint8_t(200 - x), 255};
    return img;
  }
  // The pattern inside the box x0..x1, y0..y1 (inclusive), transparent black
  // elsewhere.
  Image Content(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    Image img = Pattern();
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x)
        if (x < x0 || x > x1 || y < y0 || y > y1) img[std::size_t(y) * W() + x] = kClear;
    return img;
  }
  Pixel At(const Image& img, int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= W() || y >= H()) return kClear;
    return img[std::size_t(y) * W() + x];
  }

  // Loads `in` into the current layer, then runs the effect with `in` as the
  // source (inPlace 0) or as the destination (inPlace 1). Returns the
  // destination.
  Image Run(const char* name, const Image& in, const Args& a, int32_t inPlace = 0) {
    TVN_LoadRGBA32(in[0].data(), W() * 4, 0);
    Image src(in.size(), Pixel{0xAB, 0xCD, 0xEF, 0x5A}), dst(in.size(), Pixel{0x11, 0x22, 0x33, 0x44});
    (inPlace ? dst : src) = in;
    EXPECT_NE(IPLRunEffectOnBuffers(src[0].data(), dst[0].data(), W(), H(), name, inPlace, a.p[0], a.p[1], a.p[2],
                                    a.p[3], a.p[4], a.p[5], 0, a.f[0], a.f[1], a.f[2], a.f[3], a.f[4], a.p9),
              0);
    return dst;
  }
  // The current layer as RGBA32 (high bytes).
  Image Layer() const {
    Image img(std::size_t(W()) * H());
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x) {
        const uint16_t* p = Px(2, x, y);
        img[std::size_t(y) * W() + x] = {uint8_t(p[0] >> 8), uint8_t(p[1] >> 8), uint8_t(p[2] >> 8),
                                         uint8_t(p[3] >> 8)};
      }
    return img;
  }
  // Every pixel (x, y) of got is pixel (cols[x], rows[y]) of in; a
  // coordinate of -1 stands for transparent black.
  void ExpectMapped(const Image& got, const Image& in, const std::vector<int>& cols,
                    const std::vector<int>& rows) const {
    ASSERT_EQ(int32_t(cols.size()), W());
    ASSERT_EQ(int32_t(rows.size()), H());
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x) {
        const Pixel want = cols[x] < 0 || rows[y] < 0 ? kClear : At(in, cols[x], rows[y]);
        EXPECT_EQ(At(got, x, y), want) << "pixel " << x << "," << y;
      }
  }
  static std::vector<int> Same(int n) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) v[i] = i;
    return v;
  }
};

// ---- Mirror ------------------------------------------------------------------

TEST_F(EffectsLayout, MirrorBands) {
  struct Case {
    Args args;
    std::vector<int> cols, rows;
    const char* what;
  } cases[] = {
      {{}, Same(16), Same(8), "all sliders 0: unchanged"},
      {{.p = {1000}}, Same(16), {0, 1, 2, 3, 4, 3, 2, 1}, "bottom, d = 8 - 4: rows 5..7 mirror rows 3..1"},
      {{.p = {0, 500}}, Same(16), {4, 3, 2, 3, 4, 5, 6, 7}, "top, n = 2: rows 0, 1 copy rows 4, 3"},
      {{.p = {0, 0, 250}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 13}, Same(8),
       "right, e = 16 - 2: column 15 copies 13"},
      {{.p = {0, 0, 0, 1000}}, {-1, 15, 14, 13, 12, 11, 10, 9, 8, 9, 10, 11, 12, 13, 14, 15}, Same(8),
       "left, n = 8: column 0 copies column 16, outside the image"},
      {{.p = {1000, 1000}}, Same(16), {-1, 1, 2, 3, 4, 3, 2, 1},
       "the top band reads the bottom band's committed result: row 1 copies row 7, now row 1"},
  };
  const Image in = Pattern();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t inPlace : {0, 1}) ExpectMapped(Run("Mirror", in, c.args, inPlace), in, c.cols, c.rows);
  }
}

// Every band but the left one ends with a commit into the layer.
TEST_F(EffectsLayout, MirrorCommitsAllButTheLeftBand) {
  const Image in = Pattern();
  const Image bottom = Run("Mirror", in, {.p = {1000}});
  EXPECT_EQ(Layer(), bottom);
  const Image left = Run("Mirror", in, {.p = {0, 0, 0, 500}});
  EXPECT_NE(left, in);
  EXPECT_EQ(Layer(), in);
  const Image both = Run("Mirror", in, {.p = {0, 0, 250, 500}});
  ExpectMapped(Layer(), in, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 13}, Same(8));
  ExpectMapped(both, in, {8, 7, 6, 5, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 13}, Same(8));
}

// ---- Gallery Wrap Mirror Auto ---------------------------------------------------

TEST_F(EffectsLayout, GalleryWrapMirrorsAboutTheContent) {
  // Content columns 5..9, rows 2..4.
  const Image in = Content(5, 2, 9, 4);
  // Rows: 5..7 copy 3..1, then 0..1 copy 4..3. Columns: 10..15 copy 8..3,
  // then 0..4 copy 10..6 of that result (columns 8, 9, 8, 7, 6).
  const std::vector<int> cols = {8, 9, 8, 7, 6, 5, 6, 7, 8, 9, 8, 7, 6, 5, 4, 3};
  const std::vector<int> rows = {4, 3, 2, 3, 4, 3, 2, 1};
  for (int32_t inPlace : {0, 1}) {
    SCOPED_TRACE(inPlace);
    ExpectMapped(Run("Gallery Wrap Mirror Auto", in, {}, inPlace), in, cols, rows);
    // The left band is not committed: the layer keeps columns 0..4.
    ExpectMapped(Layer(), in, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 7, 6, 5, 4, 3}, rows);
  }
}

TEST_F(EffectsLayout, GalleryWrapBandsWiderThanContentReadOutside) {
  // Content columns 13..15 (touching the right edge: no right band), rows 0..1.
  const Image in = Content(13, 0, 15, 1);
  ExpectMapped(Run("Gallery Wrap Mirror Auto", in, {}), in,
               {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 15, 14, 13, 14, 15}, {0, 1, 0, -1, -1, -1, -1, -1});
}

// A layer without content (all transparent, or one colour all over) gives
// empty extents: nothing to mirror or tile, and the image is left alone
// instead of being blanked.
TEST_F(EffectsLayout, EmptyExtentsLeaveTheImage) {
  Image uniform(std::size_t(W()) * H(), Pixel{9, 8, 7, 255});
  Image clear(std::size_t(W()) * H(), Pixel{9, 8, 7, 0});
  for (const Image* in : {&uniform, &clear})
    for (const char* name : {"Gallery Wrap Mirror Auto", "Auto Tile", "Auto Mirror"}) {
      SCOPED_TRACE(name);
      TVN_LoadRGBA32((*in)[0].data(), W() * 4, 0);
      const Image layer = Layer();
      EXPECT_EQ(Run(name, *in, {}), *in);
      EXPECT_EQ(Layer(), layer);
    }
}

// A one-column page with no content: the tile width would be zero.
TEST_F(EffectsLayout, EmptyExtentsOnASingleColumnPage) {
  Resize(1, 5);
  const Image clear(5, kClear);
  for (const char* name : {"Auto Tile", "Auto Mirror", "Gallery Wrap Mirror Auto"}) EXPECT_EQ(Run(name, clear, {}), clear);
}

// ---- Auto Tile and Auto Mirror ----------------------------------------------------

TEST_F(EffectsLayout, AutoTileRepeatsTheContentInPhase) {
  // Content columns 5..7 (tw 3), rows 2..3 (th 2): x copies 5 + (x + 1) mod 3,
  // y copies 2 + y mod 2.
  const Image in = Content(5, 2, 7, 3);
  for (int32_t inPlace : {0, 1}) {
    const Image got = Run("Auto Tile", in, {}, inPlace);
    ExpectMapped(got, in, {6, 7, 5, 6, 7, 5, 6, 7, 5, 6, 7, 5, 6, 7, 5, 6}, {2, 3, 2, 3, 2, 3, 2, 3});
    EXPECT_EQ(Layer(), got);
  }
}

TEST_F(EffectsLayout, AutoTileOfAFullPageReproducesIt) {
  const Image in = Pattern();
  EXPECT_EQ(Run("Auto Tile", in, {}), in);
  EXPECT_EQ(Run("Auto Mirror", in, {}), in);
}

TEST_F(EffectsLayout, AutoMirrorMirrorsBeforeAndRepeatsAfter) {
  // x copies 5 + |(5 - x) rem 3|, y copies 2 + |(2 - y) rem 2|.
  const Image in = Content(5, 2, 7, 3);
  for (int32_t inPlace : {0, 1}) {
    const Image got = Run("Auto Mirror", in, {}, inPlace);
    ExpectMapped(got, in, {7, 6, 5, 7, 6, 5, 6, 7, 5, 6, 7, 5, 6, 7, 5, 6}, {2, 3, 2, 3, 2, 3, 2, 3});
    EXPECT_EQ(Layer(), got);
  }
}

// ---- Reflection ---------------------------------------------------------------

class EffectsReflection : public EffectsLayout {
 protected:
  void SetUp() override {
    EffectsLayout::SetUp();
    Resize(4, 32);  // H / 16 = 2
  }
  // Column x opaque-ish (alpha a) on rows 0..last, transparent below.
  void Column(Image& img, int32_t x, int32_t last, uint8_t a) const {
    for (int32_t y = 0; y < H(); ++y)
      img[std::size_t(y) * W() + x] = y <= last ? Pixel{uint8_t(x * 50 + y), uint8_t(y * 3), 7, a} : kClear;
  }
  // Expects rows e.. of column x of got to be the source rows `from` of in
  // with the given alphas.
  void ExpectColumn(const Image& got, const Image& in, int32_t x, int32_t e, const std::vector<int>& from,
                    const std::vector<int>& alpha) const {
    for (std::size_t k = 0; k < from.size(); ++k) {
      Pixel want = At(in, x, from[k]);
      want[3] = uint8_t(alpha[k]);
      EXPECT_EQ(At(got, x, e + int32_t(k)), want) << "column " << x << " row " << e + int32_t(k);
    }
  }
};

// d = trunc(0.5 x 31) = 15, fade = 1 x 0.5 / 2 = 0.25 a row, one source row
// a row (v4 = 0.25).
TEST_F(EffectsReflection, PerColumnEdges) {
  Image in(std::size_t(W()) * H(), kClear);
  Column(in, 0, 20, 200);  // lowest painted row 20, below d
  Column(in, 1, 10, 200);  // nothing below d: e = d - 1 = 14
  Column(in, 2, 31, 200);  // painted to the bottom: e = 31, column skipped
  const Args a{.p = {500, 1000, 500, 250}};
  const Image got = Run("Reflection", in, a);
  ExpectColumn(got, in, 0, 20, {19, 18, 17, 16, 15, 14}, {200, 150, 100, 50, 0, 0});
  for (int32_t y = 0; y < 20; ++y) EXPECT_EQ(At(got, 0, y), At(in, 0, y));
  // Rows 11..13 are clear; row 17 takes row 10 at a quarter of its alpha.
  ExpectColumn(got, in, 1, 14, {13, 12, 11, 10, 9}, {0, 0, 0, 50, 0});
  for (int32_t y = 0; y < H(); ++y) EXPECT_EQ(At(got, 2, y), At(in, 2, y));
  // Column 3 is empty: e = 14 and it reflects clear pixels.
  for (int32_t y = 0; y < H(); ++y) EXPECT_EQ(At(got, 3, y), kClear);
}

TEST_F(EffectsReflection, FixedEdgeAndRowStep) {
  Image in(std::size_t(W()) * H(), kClear);
  for (int32_t x = 0; x < W(); ++x) Column(in, x, 31, 100);
  // flag2: e = d - 1 = 14 for every column; v4 = 0.375: 1.5 source rows a
  // row, source rows trunc(13), trunc(11.5), trunc(10), trunc(8.5).
  const Image got = Run("Reflection", in, {.p = {500, 1000, 500, 375}, .f = {0, 1}});
  for (int32_t x = 0; x < W(); ++x) ExpectColumn(got, in, x, 14, {13, 11, 10, 8, 7}, {100, 75, 50, 25, 0});
  // v1 = 0: d = 31 = H - 1, e = 30: only the last two rows change.
  const Image low = Run("Reflection", in, {.p = {0, 1000, 1000, 250}});
  for (int32_t x = 0; x < W(); ++x) {
    ExpectColumn(low, in, x, 30, {29, 28}, {100, 50});
    for (int32_t y = 0; y < 30; ++y) EXPECT_EQ(At(low, x, y), At(in, x, y));
  }
}

// flag1: one edge for all columns, the largest of the lowest rows with
// alpha above 253.
TEST_F(EffectsReflection, CommonEdgeFromOpaqueRows) {
  Image in(std::size_t(W()) * H(), kClear);
  Column(in, 0, 9, 254);
  Column(in, 1, 20, 255);
  Column(in, 2, 25, 253);  // never above 253
  const Image got = Run("Reflection", in, {.p = {500, 1000, 500, 250}, .f = {1}});
  ExpectColumn(got, in, 0, 20, {19, 18}, {0, 0});
  ExpectColumn(got, in, 1, 20, {19, 18, 17, 16, 15}, {255, 191, 127, 63, 0});
  ExpectColumn(got, in, 2, 20, {19, 18, 17}, {253, 189, 126});
  for (int32_t y = 0; y < 20; ++y) EXPECT_EQ(At(got, 2, y), At(in, 2, y));
}

// flag1 with no pixel above 253: edge 0, and the first source row is -1:
// every row reads from above the image and becomes transparent black.
TEST_F(EffectsReflection, NoOpaquePixelReflectsFromTheTop) {
  Image in(std::size_t(W()) * H(), kClear);
  for (int32_t x = 0; x < W(); ++x) Column(in, x, 31, 200);
  const Image got = Run("Reflection", in, {.p = {500, 1000, 500, 250}, .f = {1}});
  EXPECT_EQ(got, Image(in.size(), kClear));
}

// Pages lower than 16 rows fade by v2 x v3 a row (the divisor taken as 1)
// instead of dividing by zero.
TEST_F(EffectsLayout, ReflectionOnALowPage) {
  Image in(std::size_t(W()) * H(), kClear);
  for (int32_t y = 0; y <= 4; ++y) in[std::size_t(y) * W()] = {uint8_t(10 + y), 1, 2, 240};
  // d = trunc(0.5 x 7) = 3, column 0's lowest painted row 4: e = 4.
  const Image got = Run("Reflection", in, {.p = {500, 1000, 500, 250}});
  EXPECT_EQ(At(got, 0, 4), (Pixel{13, 1, 2, 240}));
  EXPECT_EQ(At(got, 0, 5), (Pixel{12, 1, 2, 120}));
  EXPECT_EQ(At(got, 0, 6), (Pixel{11, 1, 2, 0}));
  EXPECT_EQ(At(got, 0, 7), (Pixel{10, 1, 2, 0}));
}

// ---- Borderize ----------------------------------------------------------------

TEST_F(EffectsLayout, BorderizeRingsTakeSampledColours) {
  // Two rings (trunc(4 x 0.5)); ring k samples a point that depends on v1.
  struct Case {
    int32_t p1;
    int sx0, sy0, sx1, sy1;  // sample of ring 0 and ring 1; -1: outside
    const char* what;
  } cases[] = {
      {100, 6, 0, 6, 1, "v1 0.1: (trunc(6.4), k)"},
      {300, 15, 1, 14, 1, "v1 0.3: (W - k - 1, trunc(1.6))"},
      {500, -1, -1, -1, -1, "v1 0.5: column W, outside: black"},
      {600, 9, 7, 9, 6, "v1 0.6: (trunc(9.6), H - k - 1)"},
      {900, 0, 3, 1, 3, "v1 0.9: (k, trunc(3.2))"},
  };
  Image in = Pattern();
  for (Pixel& p : in) p[3] = uint8_t(p[0] ^ 0x5A);  // alpha that must stay
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Image got = Run("Borderize", in, {.p = {c.p1, 500}});
    const Pixel s0 = At(in, c.sx0, c.sy0), s1 = At(in, c.sx1, c.sy1);
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x) {
        const Pixel& src = At(in, x, y);
        const bool ring0 = x == 0 || y == 0 || x == 15 || y == 7;
        const bool ring1 = !ring0 && (x == 1 || y == 1 || x == 14 || y == 6);
        Pixel want = ring0 ? s0 : ring1 ? s1 : src;
        want[3] = src[3];
        EXPECT_EQ(At(got, x, y), want) << x << "," << y;
      }
  }
}

// Rings beyond the middle of the short side still paint rows, over the rings
// before them: with v2 = 3 (twelve rings on an 8-row page) rings 4..7 repaint
// rows 3..0 and 4..7 in their own colours.
TEST_F(EffectsLayout, BorderizeMoreRingsThanFit) {
  const Image in = Pattern();
  const Image got = Run("Borderize", in, {.p = {100, 3000}});
  // Ring k samples (6, k) and paints rows k and 7 - k from column k to 15 - k.
  auto colourOf = [&](int32_t x, int32_t y) {
    int32_t last = -1;
    for (int32_t k = 0; k < 8; ++k) {
      const bool row = (y == k || y == 7 - k) && x >= k && x <= 15 - k;
      const bool col = (x == k || x == 15 - k) && y >= k && y <= 7 - k;
      if (row || col) last = k;
    }
    return last;
  };
  for (int32_t y = 0; y < H(); ++y)
    for (int32_t x = 0; x < W(); ++x) {
      const int32_t k = colourOf(x, y);
      ASSERT_GE(k, 0);
      const Pixel s = At(in, 6, k);
      EXPECT_EQ(At(got, x, y), (Pixel{s[0], s[1], s[2], 255})) << x << "," << y;
    }
  EXPECT_EQ(colourOf(7, 0), 7);
}

// ---- Vignette -------------------------------------------------------------------

// With flag4 1 and v5 0 the rectangle (8, 4)-(7, 4) is empty: the weight
// plane is the blurred background alone, trunc(255 - 0.5 x 255) = 127
// everywhere, f = 127 / 255.
TEST_F(EffectsLayout, VignetteFlatWeightArithmetic) {
  struct Case {
    Args args;
    std::vector<Pixel> in, out;
    const char* what;
  } cases[] = {
      {{.p = {0, 0, 0, 300, 0, 500}, .f = {0, 0, 0, 1}},
       {{10, 200, 30, 0}, {10, 200, 30, 100}, {1, 2, 3, 255}},
       {{10, 200, 30, 128}, {10, 200, 30, 177}, {1, 2, 3, 255}},
       "toward opaque: a' = f a + (1 - f)"},
      {{.p = {0, 0, 0, 300, 0, 500}, .f = {0, 1, 0, 1}},
       {{10, 200, 30, 0}, {10, 200, 30, 100}, {1, 2, 3, 255}},
       {{10, 200, 30, 0}, {10, 200, 30, 49}, {1, 2, 3, 127}},
       "flag2: toward transparent, a' = f a"},
      {{.p = {200, 400, 1000, 300, 0, 500}, .f = {1, 0, 0, 1}},
       {{10, 200, 30, 100}, {0, 0, 0, 0}, {255, 255, 255, 255}},
       {{30, 150, 142, 177}, {51, 102, 255, 128}, {152, 178, 255, 255}},
       "flag1: colour f c + (1 - f) v, a clear pixel takes v"},
      {{.p = {200, 400, 1000, 300, 0, 500}, .f = {1, 1, 0, 1}},
       {{10, 200, 30, 100}, {0, 0, 0, 0}},
       {{30, 150, 142, 49}, {51, 102, 255, 0}},
       "flag1 and flag2"},
      {{.p = {0, 0, 0, 300, 0, 700}, .f = {0, 0, 1, 1}},
       {{10, 200, 30, 0}, {10, 200, 30, 100}},
       {{10, 200, 30, 0}, {10, 200, 30, 100}},
       "flag3 1: the plane is 0, f = 1 - 0: unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image in(std::size_t(W()) * H(), c.in[0]);
    for (std::size_t i = 0; i < c.in.size(); ++i) in[i * 37 % in.size()] = c.in[i];
    const Image got = Run("Vignette", in, c.args);
    for (std::size_t i = 0; i < got.size(); ++i) {
      std::size_t which = 0;
      for (std::size_t k = 0; k < c.in.size(); ++k)
        if (i == k * 37 % in.size()) which = k;
      EXPECT_EQ(got[i], c.out[which]) << "pixel " << i;
    }
  }
}

TEST_F(EffectsLayout, VignetteBrushColour) {
  Color[0] = 0x12FF, Color[1] = 0x8000, Color[2] = 0xF001;
  const Image in(std::size_t(W()) * H(), Pixel{10, 200, 30, 100});
  const Image got = Run("Vignette", in, {.p = {200, 400, 1000, 300, 0, 500}, .f = {1, 0, 0, 1}, .p9 = 1});
  EXPECT_EQ(got, Image(in.size(), Pixel{14, 163, 135, 177}));
  Color[0] = Color[1] = Color[2] = 0;
}

// v6 1, flag3 0: a 0 background and a 255 shape. With v4 0 the blur is
// sigma 0.1, which keeps the plane as drawn.
TEST_F(EffectsLayout, VignetteShapes) {
  const Image in(std::size_t(W()) * H(), Pixel{50, 60, 70, 0});
  const Pixel inside = {50, 60, 70, 0}, outside = {50, 60, 70, 255};
  // The ellipse about (8, 4) with semi-axes 8 and 4 (v5 0.5: no margins).
  const Image ellipse = Run("Vignette", in, {.p = {0, 0, 0, 0, 500, 1000}});
  EXPECT_EQ(At(ellipse, 8, 4), inside);
  EXPECT_EQ(At(ellipse, 5, 3), inside);
  EXPECT_EQ(At(ellipse, 0, 0), outside);
  EXPECT_EQ(At(ellipse, 15, 7), outside);
  // The rectangle: v5 0.25 gives margins 4 and 2, columns 4..11, rows 2..6
  // (bottom H - my, inclusive).
  const Image rect = Run("Vignette", in, {.p = {0, 0, 0, 0, 250, 1000}, .f = {0, 0, 0, 1}});
  for (int32_t y = 0; y < H(); ++y)
    for (int32_t x = 0; x < W(); ++x) {
      const bool in = x >= 4 && x <= 11 && y >= 2 && y <= 6;
      EXPECT_EQ(At(rect, x, y), in ? inside : outside) << x << "," << y;
    }
  // flag5: both margins from the wider side, 4: rows 4..4 only.
  const Image square = Run("Vignette", in, {.p = {0, 0, 0, 0, 250, 1000}, .f = {0, 0, 0, 1, 1}});
  for (int32_t y = 0; y < H(); ++y)
    for (int32_t x = 0; x < W(); ++x) {
      const bool in = x >= 4 && x <= 11 && y == 4;
      EXPECT_EQ(At(square, x, y), in ? inside : outside) << x << "," << y;
    }
}

// A blurred rectangle (columns 10..29, rows 8..22 of a 40 x 30 page, sigma
// 2): inside the weight is 255 and the picture stays clear, far outside it
// is 0 and the picture turns opaque, and across the rectangle's edge the
// alpha falls off smoothly.
TEST_F(EffectsLayout, VignetteBlursTheShape) {
  Resize(40, 30);
  const Image in(std::size_t(W()) * H(), Pixel{50, 60, 70, 0});
  const Image got = Run("Vignette", in, {.p = {0, 0, 0, 500, 250, 1000}, .f = {0, 0, 0, 1}});
  EXPECT_EQ(At(got, 20, 15), (Pixel{50, 60, 70, 0}));
  EXPECT_EQ(At(got, 0, 15), (Pixel{50, 60, 70, 255}));
  EXPECT_EQ(At(got, 0, 0)[3], 255);
  const uint8_t edge = At(got, 10, 15)[3];
  EXPECT_GT(edge, 60);
  EXPECT_LT(edge, 195);
  int soft = 0;
  for (int32_t x = 1; x <= 20; ++x) {
    EXPECT_LE(At(got, x, 15)[3], At(got, x - 1, 15)[3]) << x;
    soft += At(got, x, 15)[3] > 0 && At(got, x, 15)[3] < 255;
  }
  EXPECT_GE(soft, 6);
}

TEST_F(EffectsLayout, VignetteWithoutPlanesDoesNothing) {
  const Image in = Pattern();
  for (int skip : {0, 1}) {
    SCOPED_TRACE(skip);
    fault::FailAllocations(skip, 1);
    EXPECT_EQ(Run("Vignette", in, {.p = {0, 0, 0, 300, 0, 500}, .f = {0, 0, 0, 1}}), in);
    fault::ResetAllocations();
  }
}

// ---- BlurLayerGaussian -------------------------------------------------------------

class EffectsBlurLayer : public EffectsLayout {
 protected:
  // A hard 16-bit edge: left half black, right half a colour, all opaque.
  void Paint() {
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x) {
        uint16_t* p = MutPx(2, x, y);
        p[0] = x < 8 ? 0 : 0xFFFF;
        p[1] = x < 8 ? 0 : 0x1234;
        p[2] = 0x8000;
        p[3] = 0xFFFF;
      }
  }
  std::vector<uint16_t> Pixels() const {
    const LayerRecord& L = LayerTable[2];
    return std::vector<uint16_t>(L.pixels, L.pixels + int64_t(L.stride) * L.height);
  }
};

TEST_F(EffectsBlurLayer, SoftensTheLayerAtSixteenBits) {
  Paint();
  BlurLayerGaussian();
  const uint16_t* left = Px(2, 7, 3);
  const uint16_t* right = Px(2, 8, 3);
  EXPECT_GT(left[0], 0);
  EXPECT_LT(left[0], 0x8000);
  EXPECT_GT(right[0], 0x8000);
  EXPECT_LT(right[0], 0xFFFF);
  EXPECT_NEAR(Px(2, 3, 3)[2], 0x8000, 2);  // a flat channel stays flat
  EXPECT_GT(Px(2, 3, 0)[0], 0);           // five pixels from the edge
}

TEST_F(EffectsBlurLayer, KeepsTheLayerWhenImageMagickRefusesIt) {
  Paint();
  const std::vector<uint16_t> before = Pixels();
  fault::RefuseNextMagickImage();
  BlurLayerGaussian();
  EXPECT_EQ(Pixels(), before);
  BlurLayerGaussian();  // the refusal was for one call only
  EXPECT_NE(Pixels(), before);
}

TEST_F(EffectsBlurLayer, NoCurrentLayerOrALayerOffThePageSize) {
  Paint();
  const std::vector<uint16_t> before = Pixels();
  TVN_CreateLayer(3, 8, 4);
  TVN_SetLayer(3);
  const LayerRecord& small = LayerTable[3];
  for (int i = 0; i < 8 * 4 * 4; ++i) small.pixels[i] = uint16_t(i % 5 == 0 ? 0xFFFF : 0);
  std::vector<uint16_t> smallBefore(small.pixels, small.pixels + 8 * 4 * 4);
  BlurLayerGaussian();
  EXPECT_EQ(std::vector<uint16_t>(small.pixels, small.pixels + 8 * 4 * 4), smallBefore);
  EXPECT_EQ(Pixels(), before);
  TVN_DeleteLayer(3);  // the current layer has no pixels now
  BlurLayerGaussian();
  EXPECT_EQ(Pixels(), before);
}

}  // namespace
