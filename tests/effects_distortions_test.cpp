// Distortion rows of the catalogue run through TVN_IPLImageProcess on small
// pages: exact results where the operation moves whole pixels (cyclic
// offsets, quarter turns, flips, the seeded tile offset, a reduction by an
// integer factor), identity at zero strength, seeded determinism, the same
// bytes at one thread and at four, and bad input (degenerate
// quadrilaterals, huge values) handled.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/vector_rows.h"
#include "effects/catalogue.h"
#include "fixture.h"
#include "imaging/state.h"
#include "platform/imaging/overlay.h"
#include "platform/imaging/resample.h"

using namespace tvn;

namespace {

constexpr int32_t kSlot = 2;
using Image = std::vector<uint8_t>;

struct Args {
  std::array<int32_t, 9> p{500, 500, 500, 500, 500, 500, 0, 0, 0};  // p1..p9
  std::array<int32_t, 5> flag{};
  int32_t seed = 77;
  int32_t red = 10, green = 20, blue = 30;
};

class Distortions : public PageTest {
 protected:
  void SetUp() override { Page(13, 10); }
  void TearDown() override {
    TVN_IPLFreeSrcBuffer32();
    TVN_IPLFreeDstBuffer32();
    PageTest::TearDown();
  }
  void Page(int32_t w, int32_t h) {
    EffectPage(w, h, kSlot);
    ASSERT_NE(SrcBuffer32.data, nullptr);
  }
  int32_t W() const { return width_; }
  int32_t H() const { return height_; }

  // Every pixel different; opaque unless `holes`, then some pixels half
  // transparent and some clear. Values are whole 8-bit steps, so reading
  // the layer back at 8 bits gives them exactly.
  void Paint(bool holes = false) {
    Image img(size_t(W()) * H() * 4);
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x) {
        uint8_t* p = &img[(size_t(y) * W() + x) * 4];
        p[0] = uint8_t(x * 37 + y * 11);
        p[1] = uint8_t(x * 5 + y * 29 + 60);
        p[2] = uint8_t(200 - x * 9 + y * 3);
        const int k = (x + 3 * y) % 7;
        p[3] = !holes ? 255 : k == 0 ? 0 : k == 3 ? 128 : 255;
      }
    TVN_LoadRGBA32(img.data(), W() * 4, 0);
  }
  Image Read() const {
    Image img(size_t(W()) * H() * 4);
    TVN_GetRGBA32(img.data(), W() * 4);
    return img;
  }
  const uint8_t* At(const Image& img, int32_t x, int32_t y) const { return &img[(size_t(y) * W() + x) * 4]; }

  int32_t Run(const char* name, const Args& a) {
    return TVN_IPLImageProcess(0, name, a.seed, a.p[0], a.p[1], a.p[2], a.p[3], a.p[4], a.p[5], a.p[6], a.p[7],
                               a.flag[0], a.flag[1], a.flag[2], a.flag[3], a.flag[4], a.p[8], a.red, a.green,
                               a.blue, "");
  }
  // Result of `name` on the painted layer, the layer restored afterwards.
  Image Result(const char* name, const Args& a) {
    const Image before = Read();
    Run(name, a);
    const Image after = Read();
    TVN_LoadRGBA32(before.data(), W() * 4, 0);
    return after;
  }
};

Args With(std::initializer_list<std::pair<int, int32_t>> sliders, std::array<int32_t, 5> flags = {}) {
  Args a;
  for (auto [i, v] : sliders) a.p[size_t(i - 1)] = v;
  a.flag = flags;
  return a;
}

// Every row of this family, with arguments that do something.
struct Case {
  const char* name;
  Args args;
};
const std::vector<Case>& ActiveCases() {
  static const std::vector<Case> cases = {
      {"Offset", With({{1, 620}, {2, 330}, {7, 1}})},
      {"Perspective", With({{1, 400}, {2, 550}, {3, 600}, {4, 450}})},
      {"Warp", With({{1, 400}, {2, 550}, {3, 600}, {4, 450}})},
      {"Warp Edge", With({{1, 400}, {2, 550}, {3, 600}, {7, 2}})},
      {"Warp 3 Point", With({{1, 400}, {2, 550}, {3, 600}, {4, 450}, {5, 300}, {6, 700}}, {0, 1, 1, 0, 1})},
      {"Stretch", With({{1, 600}, {2, 450}})},
      {"Stretch Edge", With({{1, 600}, {2, 450}, {3, 550}, {4, 350}})},
      {"Vertical Pivot", With({{1, 600}, {2, 100}, {3, 450}, {4, 900}})},
      {"Horizontal Pivot", With({{1, 600}, {2, 100}, {3, 450}, {4, 900}})},
      {"Skew", With({{1, 600}, {2, 450}, {3, 550}, {4, 350}})},
      {"Pinch", With({{1, 800}, {2, 600}})},
      {"Ripple", With({{1, 900}, {2, 40}, {3, 50}, {7, 1}})},
      {"Spin", With({{1, 900}, {2, 800}})},
      {"Spin Wave", With({{1, 900}, {2, 800}, {3, 20}})},
      {"Wave", With({{1, 400}, {2, 60}, {7, 2}})},
      {"Wow", With({{1, 300}})},
      {"Zig Zag", With({{1, 400}, {2, 30}, {7, 2}})},
      {"Twirl", With({{1, 800}, {2, 10}, {3, 10}})},
      {"Sine Distortion", With({{1, 200}, {2, 150}, {3, 60}, {4, 90}, {5, 100}, {6, 300}})},
      {"Kaleidoscope", With({{1, 400}, {2, 600}, {3, 200}, {7, 1}})},
      {"Scratch", With({{1, 400}, {2, 50}, {3, 300}})},
      {"Waves", With({{1, 300}, {2, 20}, {3, 100}})},
      {"Divider", With({{1, 30}, {2, 20}})},
      {"Carpet", With({{1, 8}, {2, 6}})},
      {"Glass", With({{1, 300}, {2, 20}})},
      {"Voxel", With({{1, 0}})},
      {"Zoom", With({{1, 200}, {2, 600}, {3, 400}})},
      {"Reduce", With({{1, 300}, {7, 1}, {8, 2}})},
      {"Rotate", With({{1, 560}, {2, 90}})},
      {"Rotate v2", With({{1, 33}, {2, 80}})},
      {"Tilt", With({{1, 520}, {2, 470}})},
      {"Seamless", With({{1, 20}})},
      {"Patternizer", With({{1, 100}, {2, 20}, {3, 100}, {4, 600}, {5, 550}, {6, 400}}, {1, 1})},
  };
  return cases;
}

TEST_F(Distortions, EveryRowIsAvailableAndChangesTheLayer) {
  Paint(true);
  std::vector<std::string> available;
  for (int32_t i = 0; i < TVN_IPLGetEffectCount(); ++i)
    if (TVN_IPLIsEffectAvailable(i)) available.emplace_back(TVN_IPLGetEffectName(i));
  const Image before = Read();
  for (const Case& c : ActiveCases()) {
    EXPECT_NE(std::find(available.begin(), available.end(), c.name), available.end()) << c.name;
    std::memcpy(SrcBuffer32.data, before.data(), before.size());  // "Reduce" reads Src as the host left it
    EXPECT_NE(Result(c.name, c.args), before) << c.name;
  }
}

TEST_F(Distortions, ZeroStrengthIsTheIdentity) {
  Paint();
  const Image before = Read();
  const Case cases[] = {
      {"Offset", With({})},
      {"Perspective", With({})},
      {"Warp", With({})},
      {"Warp Edge", With({{7, 4}})},
      {"Warp 3 Point", With({}, {0, 1, 1, 1, 1})},
      {"Stretch", With({})},
      {"Stretch Edge", With({})},
      {"Vertical Pivot", With({{2, 0}, {4, 1000}})},
      {"Horizontal Pivot", With({{2, 0}, {4, 1000}})},
      {"Skew", With({})},
      {"Pinch", With({{1, 800}, {2, 0}})},
      {"Ripple", With({{1, 800}, {2, 0}})},
      {"Spin", With({{1, 800}})},
      {"Spin Wave", With({{1, 800}, {3, 30}})},
      {"Wave", With({{1, 0}})},
      {"Wow", With({{1, 0}})},
      {"Zig Zag", With({{1, 0}})},
      {"Twirl", With({})},
      {"Sine Distortion", With({{1, 0}, {2, 0}})},
      {"Scratch", With({{1, 0}})},
      {"Waves", With({{1, 0}})},
      {"Divider", With({{1, 0}, {2, 10}})},
      {"Carpet", With({{1, 0}, {2, 0}})},
      {"Glass", With({{1, 0}})},
      {"Rotate", With({{2, 100}})},
      {"Rotate v2", With({{1, 360}, {2, 100}})},
      {"Tilt", With({})},
      {"Seamless", With({{1, 0}})},
      {"Reduce", With({{1, 0}})},
  };
  for (const Case& c : cases) {
    std::memcpy(SrcBuffer32.data, before.data(), before.size());
    EXPECT_EQ(Result(c.name, c.args), before) << c.name;
  }
}

// Offsets by whole pixels: with wrap a cyclic shift; without it the pixels
// shifted in are uncovered (alpha 0).
TEST_F(Distortions, OffsetIsAShift) {
  Paint();
  const Image in = Read();
  // cx = trunc(13 x 0.62 x 2 - 13) = 3, cy = trunc(10 x 0.33 x 2 - 10) = -3.
  const Image wrapped = Result("Offset", With({{1, 620}, {2, 330}, {7, 1}}));
  const Image plain = Result("Offset", With({{1, 620}, {2, 330}, {7, 0}}));
  for (int32_t y = 0; y < H(); ++y)
    for (int32_t x = 0; x < W(); ++x) {
      const int32_t sx = x - 3, sy = y + 3;
      EXPECT_EQ(std::memcmp(At(wrapped, x, y), At(in, (sx + W()) % W(), sy % H()), 4), 0) << x << "," << y;
      if (sx >= 0 && sy < H())
        EXPECT_EQ(std::memcmp(At(plain, x, y), At(in, sx, sy), 4), 0) << x << "," << y;
      else
        EXPECT_EQ(At(plain, x, y)[3], 0) << x << "," << y;
    }
}

// Quarter turns of a square page move pixels onto pixels; the alpha
// carried through channel 0 turns with the colour.
TEST_F(Distortions, QuarterTurnsAndFlipsAreExact) {
  Page(9, 9);
  Paint(true);
  const Image in = Read();
  const int32_t n = W() - 1;
  struct Turn {
    const char* name;
    Args args;
    int32_t (*sx)(int32_t x, int32_t y, int32_t n);
    int32_t (*sy)(int32_t x, int32_t y, int32_t n);
  };
  const Turn turns[] = {
      {"Rotate v2", With({{1, 90}, {2, 100}}), [](int32_t, int32_t y, int32_t) { return y; },
       [](int32_t x, int32_t, int32_t n) { return n - x; }},
      {"Rotate v2", With({{1, 180}, {2, 100}}), [](int32_t x, int32_t, int32_t n) { return n - x; },
       [](int32_t, int32_t y, int32_t n) { return n - y; }},
      {"Rotate", With({{1, 875}, {2, 100}}), [](int32_t, int32_t y, int32_t n) { return n - y; },  // 270 degrees
       [](int32_t x, int32_t, int32_t) { return x; }},
      {"Horizontal Flip", With({}), [](int32_t x, int32_t, int32_t n) { return n - x; },
       [](int32_t, int32_t y, int32_t) { return y; }},
      {"Vertical Flip", With({}), [](int32_t x, int32_t, int32_t) { return x; },
       [](int32_t, int32_t y, int32_t n) { return n - y; }},
  };
  for (const Turn& t : turns) {
    const Image out = Result(t.name, t.args);
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x) {
        const uint8_t* want = At(in, t.sx(x, y, n), t.sy(x, y, n));
        const uint8_t* got = At(out, x, y);
        EXPECT_EQ(got[3], want[3]) << t.name << " " << x << "," << y;
        if (want[3] == 255) EXPECT_EQ(std::memcmp(got, want, 4), 0) << t.name << " " << x << "," << y;
      }
  }
}

// "Reduce" is the resampler's shrink placed on a clear page; by half it sits
// centred, and a reduction to nothing leaves the layer alone.
TEST_F(Distortions, ReducePlacesTheShrunkImage) {
  Page(16, 12);
  Paint(true);
  const Image in = Read();
  Image half(8 * 6 * 4);
  ASSERT_EQ(imaging::resize(in.data(), 16, 12, 64, half.data(), 8, 6, 32, 4, imaging::kFilterLanczos3, 0), 1);
  Image want(in.size(), 0);
  ASSERT_EQ(imaging::overlay_image(want.data(), 16, 12, 4, 64, half.data(), 8, 6, 32, 4, 3, 1.0, 0), 1);
  std::memcpy(SrcBuffer32.data, in.data(), in.size());
  const Image got = Result("Reduce", With({{1, 500}, {7, 1}, {8, 1}}));
  for (int32_t y = 0; y < H(); ++y)
    for (int32_t x = 0; x < W(); ++x) {
      // The layer keeps colour only where there is alpha.
      EXPECT_EQ(At(got, x, y)[3], At(want, x, y)[3]) << x << "," << y;
      if (At(want, x, y)[3] == 255) EXPECT_EQ(std::memcmp(At(got, x, y), At(want, x, y), 4), 0) << x << "," << y;
    }
  std::memcpy(SrcBuffer32.data, in.data(), in.size());
  EXPECT_EQ(Result("Reduce", With({{1, 1000}})), in);
}

// With every other step at rest, "Patternizer" still moves the tile by the
// seeded offset (whole pixels, wrapping) and makes the page opaque.
TEST_F(Distortions, PatternizerAppliesTheSeededOffset) {
  Paint(true);
  const Image in = Read();
  Args a = With({{1, 0}, {2, 0}, {3, 0}, {6, 1000}});
  a.seed = 12345;
  const Image out = Result("Patternizer", a);
  const int64_t v = int64_t(double(a.seed) * 0.00003051850947599719 * W() * H());
  const int64_t cx = v % W(), cy = v / H();
  for (int32_t y = 0; y < H(); ++y)
    for (int32_t x = 0; x < W(); ++x) {
      const int64_t sx = ((W() / 2 + x - cx) % W() + W()) % W(), sy = ((H() / 2 + y - cy) % H() + H()) % H();
      const uint8_t* want = At(in, int32_t(sx), int32_t(sy));
      const uint8_t* got = At(out, x, y);
      EXPECT_EQ(got[3], 255);
      if (want[3] == 255) EXPECT_EQ(std::memcmp(got, want, 3), 0) << x << "," << y;
    }
}

TEST_F(Distortions, WarpsFillUncoveredAreasAndRefuseDegenerateShapes) {
  Paint();
  const Image in = Read();
  // Shrunk by a fifth of the width each side: the borders are uncovered.
  const Image shrunk = Result("Stretch", With({{1, 300}, {2, 500}}));
  EXPECT_EQ(At(shrunk, 0, 5)[3], 0);
  EXPECT_EQ(At(shrunk, W() - 1, 5)[3], 0);
  EXPECT_EQ(At(shrunk, 6, 5)[3], 255);
  // Left and right edges meeting in the middle column: no projective map,
  // the layer stays as it was.
  EXPECT_EQ(Result("Stretch", With({{1, 0}})), in);
  // The fourth corner is never the fourth pair's: flag5 adds nothing once
  // three corners moved.
  const std::array<int32_t, 5> three{0, 1, 1, 1, 0}, four{0, 1, 1, 1, 1};
  const Args a = With({{1, 400}, {2, 550}, {3, 600}, {4, 450}, {5, 300}, {6, 700}}, three);
  Args b = a;
  b.flag = four;
  EXPECT_EQ(Result("Warp 3 Point", a), Result("Warp 3 Point", b));
}

// The warp of the extents: with flag1 an empty layer's extents (reported
// inverted) decide, and nothing reads outside the page.
TEST_F(Distortions, ExtentsFromTheLayerWhenAsked) {
  Paint();
  const Image in = Read();
  EXPECT_EQ(Result("Perspective", With({}, {1, 0, 0, 0, 0})), in);
  Image clear(in.size(), 0);
  TVN_LoadRGBA32(clear.data(), W() * 4, 0);
  Run("Skew", With({{1, 700}, {2, 300}}, {1, 0, 0, 0, 0}));
  const Image out = Read();
  for (size_t i = 3; i < out.size(); i += 4) EXPECT_EQ(out[i], 0) << i / 4;
}

TEST_F(Distortions, SeededRowsRepeatAndFollowTheSeed) {
  Page(64, 48);
  Paint(true);
  for (const char* name : {"Scratch", "Glass", "Patternizer"}) {
    Args a = ActiveCases()[0].args;
    for (const Case& c : ActiveCases())
      if (std::strcmp(c.name, name) == 0) a = c.args;
    a.seed = 101;
    const Image first = Result(name, a);
    EXPECT_EQ(Result(name, a), first) << name;
    a.seed = 202;
    EXPECT_NE(Result(name, a), first) << name;
  }
}

TEST_F(Distortions, OneThreadGivesTheSameBytesAsFour) {
  Page(200, 170);  // past the size the transform engine splits over threads
  Paint(true);
  const Image before = Read();
  for (const Case& c : ActiveCases()) {
    TVN_SetThreadCount(1);
    std::memcpy(SrcBuffer32.data, before.data(), before.size());
    const Image one = Result(c.name, c.args);
    TVN_SetThreadCount(4);
    std::memcpy(SrcBuffer32.data, before.data(), before.size());
    EXPECT_EQ(Result(c.name, c.args), one) << c.name;
  }
}

// The bytes every row gives today on an odd-sized page with holes in its
// alpha, pinned at one thread and at four: the rows' faster paths (shared
// maps, sampling shortcuts, symmetric centres) must keep every byte. The
// extra cases cover what the shortcuts depend on: a grid of twirls whose
// centres fall between pixels, wrapping, ripples without the fade and off
// the page's centre.
uint64_t Fnv1a(const Image& img) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : img) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST_F(Distortions, RowsKeepTheirBytes) {
  Page(201, 151);
  Paint(true);
  const Image before = Read();
  struct Pinned {
    const char* name;
    Args args;
    uint64_t hash;
  };
  std::vector<Pinned> cases;
  for (const Case& c : ActiveCases()) cases.push_back({c.name, c.args, 0});
  cases.push_back({"Twirl", With({{1, 130}, {2, 30}, {3, 20}}, {1, 0, 0, 0, 0}), 0});
  cases.push_back({"Twirl", With({{1, 990}, {2, 70}, {3, 40}}), 0});
  cases.push_back({"Ripple", With({{1, 1000}, {2, 250}, {3, 70}, {4, 430}, {5, 610}, {7, 0}}), 0});
  cases.push_back({"Ripple", With({{1, 300}, {2, 90}, {3, 20}, {4, 500}, {5, 500}, {7, 1}}), 0});
  const uint64_t want[] = {
      6536252122096309953ull, 9057250748369583834ull, 12449093853263896966ull,
      7444093635642486788ull, 5888825578670361179ull, 11574553783378915631ull,
      14654523526147757787ull, 7858317641218257505ull, 13176844207025587420ull,
      11791768893680069478ull, 7987147554672768962ull, 8881838204192390448ull,
      1503569894107059835ull, 1775707741814175560ull, 2527849686625697816ull,
      5205225915004198828ull, 12181858657453725874ull, 9034623011847339637ull,
      3352872086468992345ull, 15558645122032866300ull, 11595327005772525519ull,
      15034645122927909754ull, 1094117505519079117ull, 8302959864355604498ull,
      3295334685654137415ull, 7766804381186950621ull, 17723576079031035975ull,
      18358254381328833161ull, 11177063367402151105ull, 9411130534107592176ull,
      18098664790715462896ull, 12953730757754825547ull, 111007889362930248ull,
      4977083327628410512ull, 12670503151426497901ull, 2190162798256448789ull,
      6797854883374019331ull,
  };
  ASSERT_EQ(std::size(want), cases.size());
  std::string table;
  for (size_t i = 0; i < cases.size(); ++i) cases[i].hash = want[i];
  // The vector loops and the plain ones give the same bytes too.
  for (bool plain : {false, true})
    for (int threads : {1, 4}) {
      vec::SetPlainLoops(plain);
      TVN_SetThreadCount(threads);
      for (const Pinned& c : cases) {
        std::memcpy(SrcBuffer32.data, before.data(), before.size());
        const uint64_t got = Fnv1a(Result(c.name, c.args));
        EXPECT_EQ(got, c.hash) << c.name << " at " << threads << " threads" << (plain ? ", plain loops" : "");
        if (threads == 1 && !plain) table += std::to_string(got) + "ull, ";
      }
    }
  vec::SetPlainLoops(false);
  TVN_SetThreadCount(0);
  // The one-thread table, to paste here when a row changes on purpose.
  if (HasFailure()) std::printf("%s\n", table.c_str());
}

// Extreme slider values: every row finishes without reading outside a
// buffer (the sanitizer build checks) and leaves a usable layer.
TEST_F(Distortions, HugeAndNegativeValuesAreHandled) {
  Paint(true);
  for (int32_t v : {INT32_MAX, INT32_MIN, -1000, 100000}) {
    for (const Case& c : ActiveCases()) {
      Args a;
      a.p.fill(v);
      a.flag = {1, 1, 1, 1, 1};
      a.seed = v;
      Run(c.name, a);
      a.flag = {};
      Run(c.name, a);
    }
  }
  SUCCEED();
}

}  // namespace
