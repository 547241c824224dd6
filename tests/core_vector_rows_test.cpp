// The vector row loops against their plain loops, and the entry points built
// on them (24-bit loads and reads, the Emboss and Grayscale rows, the fill
// tool, the quarter turn) against their plain-loop and one-thread results,
// with the flood fill also checked against a breadth-first reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "core/alloc.h"
#include "core/pixel_formats.h"
#include "core/state.h"
#include "core/vector_rows.h"
#include "fixture.h"
#include "imaging/flood_fill.h"
#include "layer_pixels8.h"
#include "platform/imaging/flood_fill.h"
#include "tolvane.h"

namespace {

namespace vec = tvn::vec;
namespace im = tvn::imaging;
using Bytes = std::vector<uint8_t>;

Bytes Random(size_t n, uint32_t seed, int levels = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = uint8_t(levels == 256 ? rng() : (rng() % levels) * (255 / (levels - 1)));
  return b;
}

// Runs f once on the plain loops and once on the vector loops.
template <class F>
void BothLoops(F&& f) {
  vec::SetPlainLoops(true);
  f(true);
  vec::SetPlainLoops(false);
  f(false);
}

// Every length up to 70 (the groups of 4, 8 and 16 and all their tails) at
// an odd start, so that no group happens to line up.
TEST(VectorRows, EveryRowMatchesItsPlainLoopAtEveryLength) {
  for (int64_t n = 0; n <= 70; ++n) {
    const Bytes in = Random(size_t(n) * 4 + 64, uint32_t(n));
    std::vector<uint16_t> layer(size_t(n) * 4 + 8);
    for (size_t i = 0; i < layer.size(); ++i) layer[i] = uint16_t(in[i % in.size()] * 257 + i);
    std::vector<float> k(size_t(n) + 1);
    for (size_t i = 0; i < k.size(); ++i) k[i] = float(in[i]) / 255.0f;

    std::vector<uint16_t> load[2];
    Bytes read[2], luma3[2], luma4[2], inter[2], scale[2];
    BothLoops([&](bool plain) {
      const int v = plain ? 0 : 1;
      load[v] = layer;
      vec::LoadRGB24Row(load[v].data() + 4, in.data() + 1, n);
      read[v].assign(size_t(n) * 3 + 2, 0xEE);
      vec::ReadRGB24Row(read[v].data() + 1, layer.data() + 4, n);
      luma3[v].assign(size_t(n) + 2, 0xEE);
      vec::LumaRow(in.data() + 1, 3, luma3[v].data() + 1, n);
      luma4[v].assign(size_t(n) + 2, 0xEE);
      vec::LumaRow(in.data() + 1, 4, luma4[v].data() + 1, n);
      inter[v].assign(size_t(n) * 3 + 2, 0xEE);
      vec::InterleaveRow3(in.data() + 1, in.data() + 17, in.data() + 33, inter[v].data() + 1, n);
      // In place, as the emboss runs it when the texture is the output.
      scale[v].assign(in.begin(), in.begin() + n * 3 + 2);
      vec::ScaleRGB24Row(scale[v].data() + 1, k.data(), scale[v].data() + 1, n);
    });
    EXPECT_EQ(load[0], load[1]) << n;
    EXPECT_EQ(read[0], read[1]) << n;
    EXPECT_EQ(luma3[0], luma3[1]) << n;
    EXPECT_EQ(luma4[0], luma4[1]) << n;
    EXPECT_EQ(inter[0], inter[1]) << n;
    EXPECT_EQ(scale[0], scale[1]) << n;
    // The plain loops are the rules themselves.
    for (int64_t i = 0; i < n; ++i) {
      const uint8_t* p = in.data() + 1 + i * 3;
      ASSERT_EQ(luma3[0][size_t(i) + 1], (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
      ASSERT_EQ(load[0][size_t(i) * 4 + 4], p[0] << 8);
      ASSERT_EQ(load[0][size_t(i) * 4 + 7], layer[size_t(i) * 4 + 7]);  // alpha kept
      ASSERT_EQ(read[0][size_t(i) * 3 + 1], layer[size_t(i) * 4 + 4] >> 8);
    }
    ASSERT_EQ(read[0].back(), 0xEE);  // nothing written past the row
    ASSERT_EQ(inter[0].back(), 0xEE);
  }
}

// ---- flood fill -----------------------------------------------------------

// The 4-connected region of pixels within tolerance of the seed's colour,
// breadth first, one pixel at a time.
std::vector<uint8_t> RegionByBreadth(const Bytes& img, int w, int h, int bpp, im::Point seed, int tolerance) {
  auto colour = [&](int x, int y) {
    const uint8_t* p = &img[(size_t(y) * w + x) * bpp];
    return bpp < 3 ? uint32_t(p[0]) * 0x010101u : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  };
  std::vector<uint8_t> in(size_t(w) * h, 0);
  const uint32_t target = colour(seed.x, seed.y);
  std::deque<im::Point> queue{seed};
  in[size_t(seed.y) * w + seed.x] = 1;
  while (!queue.empty()) {
    const im::Point p = queue.front();
    queue.pop_front();
    const im::Point next[4] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
    for (const im::Point& q : next) {
      if (q.x < 0 || q.y < 0 || q.x >= w || q.y >= h || in[size_t(q.y) * w + q.x]) continue;
      if (im::colour_distance2(colour(q.x, q.y), target) > tolerance) continue;
      in[size_t(q.y) * w + q.x] = 1;
      queue.push_back(q);
    }
  }
  return in;
}

// Pictures of few colours make regions with long and short spans, holes and
// runs crossing the 64-pixel groups; widths around the group sizes.
TEST(VectorRows, FloodFillPaintsTheBreadthFirstRegion) {
  struct Case {
    int w, h, bpp, levels, tolerance;
    uint32_t colour;  // also one that matches the target (the taken-plane path)
  };
  const Case cases[] = {
      {150, 40, 4, 2, 0, 0xFF0000FFu},   {150, 40, 4, 2, 0, 0x00000000u}, {67, 33, 4, 3, 20000, 0xFF123456u},
      {64, 64, 4, 2, 0, 0x00FFFFFFu},    {129, 20, 3, 2, 0, 0x0000FFu},   {71, 30, 1, 2, 0, 0x000000u},
      {200, 50, 4, 4, 70000, 0xFF808080u},
  };
  int seedNumber = 0;
  for (const Case& c : cases) {
    // Mostly one colour with a sprinkle of others: one large region full
    // of holes, spans of every length.
    Bytes img = Random(size_t(c.w) * c.h * c.bpp, uint32_t(c.w * 31 + c.levels), c.levels);
    std::mt19937 rng(uint32_t(c.w));
    for (size_t i = 0; i < img.size(); i += c.bpp)
      if (rng() % 5 != 0) std::memset(&img[i], 200, size_t(c.bpp));
    for (const im::Point seed : {im::Point{0, 0}, im::Point{c.w / 2, c.h / 2}, im::Point{c.w - 1, c.h - 1}}) {
      const std::vector<uint8_t> region = RegionByBreadth(img, c.w, c.h, c.bpp, seed, c.tolerance);
      Bytes want = img;
      for (size_t i = 0; i < region.size(); ++i)
        if (region[i])
          for (int k = 0; k < c.bpp; ++k) want[i * c.bpp + k] = uint8_t(c.colour >> (8 * k));
      std::vector<uint8_t> wantPlane(region);
      BothLoops([&](bool plain) {
        Bytes got = img;
        ASSERT_EQ(im::flood_fill_image(got.data(), c.w, c.h, c.bpp, c.w * c.bpp, seed, c.colour, 1, c.tolerance, 0), 1);
        EXPECT_EQ(got, want) << "case " << seedNumber << (plain ? " plain" : " vector");
        std::vector<uint8_t> plane(region.size(), 7);
        ASSERT_EQ(im::colour_match_mask(img.data(), c.w, c.h, c.bpp, c.w * c.bpp, plane.data(), c.w, seed, 0, 1,
                                        c.tolerance, 0),
                  1);
        EXPECT_EQ(plane, wantPlane) << "case " << seedNumber;
      });
      ++seedNumber;
    }
  }
}

// ---- entry points -----------------------------------------------------------

class VectorEntryTest : public PageTest {
 protected:
  void SetUp() override {
    width_ = 203;
    height_ = 61;
    PageTest::SetUp();
    ASSERT_TRUE(testpx::BackgroundAndLayer(width_, height_));
    start_ = Random(size_t(width_) * height_ * 4, 5, 3);
    for (size_t i = 3; i < start_.size(); i += 4) start_[i] = uint8_t(i % 7 == 0 ? 0 : 255);
  }
  void TearDown() override {
    vec::SetPlainLoops(false);
    PageTest::TearDown();
  }
  void Reset() {
    TVN_LoadRGBA32Layer(start_.data(), width_ * 4, 2, 0, 0, width_, height_, 0);
    // Low bytes too, so that a load that forgets to replace them shows.
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x)
        for (int c = 0; c < 4; ++c) MutPx(2, x, y)[c] |= uint16_t((x * 7 + y + c) & 0xFF);
  }
  // A selection of full, empty and partial stretches, and a texture.
  void Select() {
    std::mt19937 rng(11);
    tvn::MaskEnabled = 1;
    for (int64_t i = 0; i < tvn::PagePixels(); ++i) {
      const int64_t band = (i / 37) % 3;
      tvn::MaskPlane[i] = band == 0 ? 0xFFFF : band == 1 ? 0 : uint16_t(rng());
    }
    if (!tvn::TexturePlane) tvn::TexturePlane = tvn::x_NewCharUndoReduce(tvn::PagePixels());
    ASSERT_NE(tvn::TexturePlane, nullptr);
    for (int64_t i = 0; i < tvn::PagePixels(); ++i) tvn::TexturePlane[i] = (i / 53) % 2 ? 255 : uint8_t(rng());
  }
  std::vector<uint16_t> Layer() const {
    const LayerRecord& L = tvn::LayerTable[2];
    return std::vector<uint16_t>(L.pixels, L.pixels + int64_t(L.width) * L.height * 4);
  }
  // The layer after op on the plain loops at one thread, and on the vector
  // loops at one thread and at seven.
  template <class Op>
  void ExpectSameEverywhere(Op&& op, const char* what) {
    std::vector<uint16_t> results[3];
    const struct {
      bool plain;
      int threads;
    } runs[3] = {{true, 1}, {false, 1}, {false, 7}};
    for (int r = 0; r < 3; ++r) {
      vec::SetPlainLoops(runs[r].plain);
      TVN_SetThreadCount(runs[r].threads);
      Reset();
      op();
      results[r] = Layer();
    }
    EXPECT_EQ(results[0], results[1]) << what << ": vector loops";
    EXPECT_EQ(results[0], results[2]) << what << ": seven threads";
  }
  Bytes start_;
};

TEST_F(VectorEntryTest, RGB24LoadsAndReadsMatchTheirRules) {
  const Bytes rgb = Random(size_t(width_ * 3 + 1) * height_, 9);
  for (bool selected : {false, true}) {
    if (selected) Select();
    ExpectSameEverywhere([&] { TVN_LoadRGB24(rgb.data(), width_ * 3 + 1, 1); }, "LoadRGB24");
    // The per-pixel rule: coverage from the mask and texture, alpha kept.
    vec::SetPlainLoops(false);
    Reset();
    const std::vector<uint16_t> before = Layer();
    TVN_LoadRGB24(rgb.data(), width_ * 3 + 1, 1);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        const uint32_t c = selected ? tvn::ByteCoverage(x, y) : 0xFFFF;
        const uint16_t* o = &before[(size_t(y) * width_ + x) * 4];
        for (int k = 0; k < 3; ++k) {
          const uint32_t n = uint32_t(rgb[size_t(y) * (width_ * 3 + 1) + x * 3 + k]) << 8;
          const uint16_t want = c == 0 ? o[k] : c == 0xFFFF ? uint16_t(n) : tvn::CoverageBlend(n, o[k], c);
          ASSERT_EQ(Px(2, x, y)[k], want) << x << "," << y;
        }
        ASSERT_EQ(Px(2, x, y)[3], o[3]);
      }
  }
  Bytes read[2];
  BothLoops([&](bool plain) {
    read[plain ? 0 : 1].assign(size_t(width_) * 3 * height_ + height_, 0);
    TVN_GetRGB24(read[plain ? 0 : 1].data(), width_ * 3 + 1);
  });
  EXPECT_EQ(read[0], read[1]);
}

TEST_F(VectorEntryTest, EmbossAndGrayscaleRowsDoNotDependOnLoopsOrThreads) {
  TVN_IPLInit(0);
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  for (bool selected : {false, true}) {
    if (selected) Select();
    ExpectSameEverywhere(
        [] { TVN_IPLImageProcess(0, "Emboss", 7, 300, 500, 400, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr); },
        "Emboss");
    ExpectSameEverywhere(
        [] {
          TVN_IPLUpdateSrcBuffer32();
          TVN_IPLImageProcess(0, "Grayscale", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        },
        "Grayscale");
  }
}

// Paint Connected fills with its colour directly; the result must be what
// marking the region with a free colour and replacing that colour gives.
TEST_F(VectorEntryTest, PaintConnectedEqualsMarkAndReplace) {
  for (bool selected : {false, true}) {
    if (selected) Select();
    for (const int32_t t : {0, 30000}) {
      Reset();
      // The marker way, on the layer's own 8-bit image.
      Bytes img(size_t(width_) * height_ * 4);
      TVN_GetRGBA32(img.data(), width_ * 4);
      const uint32_t s = TVN_GetColorAtSurface(5, 7);
      const uint32_t key = ((s >> 16) & 0xFF) | (s & 0xFF00) | ((s & 0xFF) << 16);
      uint32_t m = 0;
      ASSERT_TRUE(tvn::FreeMarkerColour(img.data(), tvn::PagePixels(), m));
      const int32_t tol = tvn::FillTolerance(t);
      ASSERT_EQ(im::flood_fill_image(img.data(), width_, height_, 4, width_ * 4, {5, 7}, m, 1, tol, 0), 1);
      ASSERT_EQ(im::colour_replace_image(img.data(), width_, height_, 4, width_ * 4, m, 0xFF2040A0u, 0, 2), 1);
      TVN_LoadRGBA32(img.data(), width_ * 4, 1);
      const std::vector<uint16_t> want = Layer();
      ExpectSameEverywhere([&] { TVN_IPLFloodFill(0xA0, 0x40, 0x20, 5, 7, t, "Paint Connected"); }, "fill");
      Reset();
      TVN_IPLFloodFill(0xA0, 0x40, 0x20, 5, 7, t, "Paint Connected");
      EXPECT_EQ(Layer(), want) << "selected " << selected << " tolerance " << t;
    }
  }
}

TEST_F(VectorEntryTest, QuarterTurnDoesNotDependOnThreads) {
  std::vector<uint16_t> turned[2];
  for (int r = 0; r < 2; ++r) {
    CreatePage(203, 61);
    ASSERT_TRUE(testpx::BackgroundAndLayer(203, 61));
    TVN_SetThreadCount(r == 0 ? 1 : 7);
    Reset();
    const std::vector<uint16_t> before = Layer();
    TVN_IPLRotateRight();
    ASSERT_EQ(tvn::LayerTable[2].width, 61);
    turned[r] = Layer();
    // Clockwise: output (x, y) is source (y, h - 1 - x), low bytes dropped.
    for (int32_t y = 0; y < 203; ++y)
      for (int32_t x = 0; x < 61; ++x)
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(Px(2, x, y)[c], before[(size_t(60 - x) * 203 + y) * 4 + c] & 0xFF00) << x << "," << y;
  }
  EXPECT_EQ(turned[0], turned[1]);
}

}  // namespace
