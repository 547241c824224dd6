// Blend buffers: the count and the current buffer, clear and fill, copies
// from every source with the colour mix and the mask, the take-up mix by
// every mix mode, the tint and the filters, the parallel mix against a
// one-thread run, and calls that find nothing to work on. Expected values
// are worked out by hand from the buffer formulas.
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "brush/brush_state.h"
#include "brush/state.h"
#include "fixture.h"
#include "mask/state.h"
#include "undo/state.h"

namespace {

using Px4 = std::array<uint16_t, 4>;

class BrushBlendBufferTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();  // 16 x 8 page, brushes up to 8
    TVN_SetSize(1);
    TVN_SetBlendStrength(1);
    TVN_SetColor(255, 128, 0);  // 0xFF00, 0x8000, 0x0000, 0xFFFF
    TVN_SetMixMode(32, 256);
    TVN_SelectBlendBuffer(0);
    ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
    TVN_SetLayer(2);
  }
  void TearDown() override {
    TVN_SetBlendStrength(0);
    TVN_SetMixMode(32, 256);
    PageTest::TearDown();
  }

  static uint16_t* Buf(int32_t bx, int32_t by) {
    const LayerRecord* B = tvn::CurrentBlendBuffer;
    return B->pixels + int64_t(by) * B->stride + int64_t(bx) * 4;
  }
  static Px4 BufPx(int32_t bx, int32_t by) {
    const uint16_t* p = Buf(bx, by);
    return {p[0], p[1], p[2], p[3]};
  }
  static void SetBuf(int32_t bx, int32_t by, Px4 v) { std::memcpy(Buf(bx, by), v.data(), 8); }
  static void SetPx(int32_t slot, int32_t x, int32_t y, Px4 v) { std::memcpy(MutPx(slot, x, y), v.data(), 8); }
  static void SetMask(int32_t x, int32_t y, uint16_t m) { tvn::MaskPlane[y * tvn::PageWidth + x] = m; }
  // A page-sized host image whose pixel (x, y) is (x << 8, y << 8, 0x0100, 0xFFFF).
  std::vector<uint16_t> Positions() const {
    std::vector<uint16_t> img(size_t(width_) * height_ * 4);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        uint16_t* p = &img[(size_t(y) * width_ + x) * 4];
        p[0] = uint16_t(x << 8), p[1] = uint16_t(y << 8), p[2] = 0x0100, p[3] = 0xFFFF;
      }
    return img;
  }
};

// ---- Count, select, clear, fill -------------------------------------------

TEST_F(BrushBlendBufferTest, CountAllocatesZeroedBuffersOfTheBrushSize) {
  ASSERT_EQ(tvn::BlendBufferCount, 1);  // the page makes one
  TVN_SetBlendBufferCount(3);
  EXPECT_EQ(tvn::BlendBufferCount, 3);
  for (int i = 0; i < 3; ++i) {
    const LayerRecord& b = tvn::BlendBuffers[i];
    ASSERT_NE(b.pixels, nullptr);
    EXPECT_EQ(b.stride, tvn::MaxBrushSize * 4);
    for (int v = 0; v < tvn::MaxBrushSize * tvn::MaxBrushSize * 4; ++v) ASSERT_EQ(b.pixels[v], 0);
  }
  EXPECT_EQ(tvn::BlendBuffers[3].pixels, nullptr);
  EXPECT_EQ(tvn::CurrentBlendBuffer, &tvn::BlendBuffers[0]);

  TVN_SetBlendBufferCount(25);
  EXPECT_EQ(tvn::BlendBufferCount, 20);
  TVN_SetBlendBufferCount(-4);
  EXPECT_EQ(tvn::BlendBufferCount, 0);
  for (const LayerRecord& b : tvn::BlendBuffers) EXPECT_EQ(b.pixels, nullptr);
}

TEST_F(BrushBlendBufferTest, SelectHoldsTheIndexToTheCount) {
  TVN_SetBlendBufferCount(3);
  const struct {
    int32_t asked, selected;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {3, 2}, {-1, 0}, {-100, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(TVN_SelectBlendBuffer(c.asked), &tvn::BlendBuffers[c.selected]);
    EXPECT_EQ(tvn::CurrentBlendBuffer, &tvn::BlendBuffers[c.selected]);
  }
  // Setting the count, even to the same number, makes buffer 0 current.
  TVN_SelectBlendBuffer(2);
  TVN_SetBlendBufferCount(3);
  EXPECT_EQ(tvn::CurrentBlendBuffer, &tvn::BlendBuffers[0]);
}

TEST_F(BrushBlendBufferTest, ContentSurvivesSelectAndTheSameCountOnly) {
  TVN_SetBlendBufferCount(2);
  TVN_SelectBlendBuffer(1);
  SetBuf(0, 0, {1, 2, 3, 4});
  TVN_SelectBlendBuffer(0);
  TVN_SelectBlendBuffer(1);
  EXPECT_EQ(BufPx(0, 0), (Px4{1, 2, 3, 4}));
  TVN_SetBlendBufferCount(2);
  TVN_SelectBlendBuffer(1);
  EXPECT_EQ(BufPx(0, 0), (Px4{1, 2, 3, 4}));
  // Another count discards every buffer's content, surviving ones too.
  TVN_SetBlendBufferCount(3);
  TVN_SelectBlendBuffer(1);
  EXPECT_EQ(BufPx(0, 0), (Px4{0, 0, 0, 0}));
}

TEST_F(BrushBlendBufferTest, ClearAndFillCoverTheWholeBuffer) {
  // Fill takes the low byte of its last argument for every byte; the other
  // arguments do not matter. Neither needs a BlendStrength.
  TVN_SetBlendStrength(0);
  TVN_FillBlendBuffer(5, 6, 0x77, 0x12AB);
  const int32_t n = tvn::MaxBrushSize;
  for (int32_t by = 0; by < n; ++by)
    for (int32_t bx = 0; bx < n; ++bx) ASSERT_EQ(BufPx(bx, by), (Px4{0xABAB, 0xABAB, 0xABAB, 0xABAB}));
  TVN_ClearBlendBuffer();
  for (int32_t by = 0; by < n; ++by)
    for (int32_t bx = 0; bx < n; ++bx) ASSERT_EQ(BufPx(bx, by), (Px4{0, 0, 0, 0}));
}

TEST_F(BrushBlendBufferTest, AllocationFailureKeepsTheCount) {
  tvn::fault::FailAllocations(1, 1000);  // the first buffer is had, the second not
  TVN_SetBlendBufferCount(3);
  EXPECT_STREQ(TVN_GetLastError(), "SetBlendBufferCount Excpt");
  EXPECT_EQ(tvn::BlendBufferCount, 1);
  tvn::fault::ResetAllocations();
  // The buffers that stayed freed are never touched.
  TVN_SelectBlendBuffer(0);
  TVN_SetBlendBufferCount(2);
  EXPECT_EQ(tvn::BlendBufferCount, 2);
  EXPECT_NE(tvn::BlendBuffers[1].pixels, nullptr);
}

TEST_F(BrushBlendBufferTest, BuffersFollowANewBrushSizeAtTheSameCount) {
  // Count 1 before and after: a page with bigger brushes must not keep the
  // small buffers, which the page's stride would address past their end.
  TVN_DeleteImage();
  TVN_SetBlendBufferCount(1);
  ASSERT_EQ(tvn::BlendBuffers[0].width, 8);
  TVN_CreateImage(nullptr, 16, 8, 32, 0);
  ASSERT_EQ(tvn::BlendBufferCount, 1);
  EXPECT_EQ(tvn::BlendBuffers[0].width, 32);
  EXPECT_EQ(tvn::BlendBuffers[0].stride, 32 * 4);
  ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
  TVN_SetLayer(2);
  TVN_SetSize(32);
  TVN_SetBlendStrength(1);
  EXPECT_EQ(TVN_CopyBlendBufferSurface(8, 4, 0, 0), 1);
  EXPECT_EQ(TVN_MixBlendBufferSurface(8, 4, 128), 1);
  TVN_FilterBlendBuffer(290, 0);
  TVN_FillBlendBuffer(0, 0, 0, 1);
  EXPECT_EQ(BufPx(31, 31), (Px4{0x0101, 0x0101, 0x0101, 0x0101}));
}

// ---- Copy -------------------------------------------------------------------

struct CopyCase {
  const char* what;
  Px4 source;
  int32_t s, flag;
  uint16_t mask;
  uint8_t maskEnabled;
  Px4 expected;
};

TEST_F(BrushBlendBufferTest, CopyMixesTheSourceWithTheColour) {
  const CopyCase cases[] = {
      {"s 0 copies the page, colour + 1", {0x1000, 0x2000, 0x3000, 0xFFFF}, 0, 0, 0xFFFF, 1,
       {0x1001, 0x2001, 0x3001, 0xFFFF}},
      {"s 0 caps colour at 0xFF00", {0xFF00, 0xFFFF, 0x0000, 0x8000}, 0, 0, 0xFFFF, 1,
       {0xFF00, 0xFF00, 0x0001, 0x8000}},
      {"s 256 gives the colour", {0x1000, 0x2000, 0x3000, 0x4000}, 256, 0, 0xFFFF, 1,
       {0xFF00, 0x8001, 0x0001, 0xFFFF}},
      // ((0x1000 x 128 + 0xFF00 x 128) >> 8) + 1 = 0x8781; (0x8000 + 0xFFFF) / 2.
      {"s 128 halfway", {0x1000, 0x2000, 0x3000, 0x8000}, 128, 0, 0xFFFF, 1, {0x8781, 0x5001, 0x1801, 0xBFFF}},
      {"transparent, no flag: alpha s << 8", {0x1234, 0x5678, 0x9ABC, 0}, 64, 0, 0xFFFF, 1,
       {0xFF00, 0x8000, 0x0000, 0x4000}},
      {"transparent, flag: alpha (256 - s) << 8", {0x1234, 0x5678, 0x9ABC, 0}, 64, 1, 0xFFFF, 1,
       {0xFF00, 0x8000, 0x0000, 0xC000}},
      {"transparent, s 0, no flag", {0x1234, 0x5678, 0x9ABC, 0}, 0, 0, 0xFFFF, 1, {0xFF00, 0x8000, 0x0000, 0}},
      // 256 << 8 does not fit 16 bits: it stands for full alpha.
      {"transparent, s 256, no flag", {0x1234, 0x5678, 0x9ABC, 0}, 256, 0, 0xFFFF, 1,
       {0xFF00, 0x8000, 0x0000, 0xFFFF}},
      {"transparent, s 0, flag", {0x1234, 0x5678, 0x9ABC, 0}, 0, 1, 0xFFFF, 1, {0xFF00, 0x8000, 0x0000, 0xFFFF}},
      // m' = (0x8000 x 0xFFFF) >> 16 = 0x7FFF; alpha 0xFFFF x 0x7FFF / 65535.
      {"half mask weakens the alpha", {0x1000, 0x2000, 0x3000, 0xFFFF}, 0, 0, 0x8000, 1,
       {0x1001, 0x2001, 0x3001, 0x7FFF}},
      {"closed mask makes the source transparent", {0x1000, 0x2000, 0x3000, 0xFFFF}, 64, 0, 0, 1,
       {0xFF00, 0x8000, 0x0000, 0x4000}},
      // m' = (1 x 0xFFFF) >> 16 = 0.
      {"mask 1 closes as well", {0x1000, 0x2000, 0x3000, 0xFFFF}, 64, 1, 1, 1, {0xFF00, 0x8000, 0x0000, 0xC000}},
      {"mask ignored while disabled", {0x1000, 0x2000, 0x3000, 0xFFFF}, 0, 0, 0x8000, 0,
       {0x1001, 0x2001, 0x3001, 0xFFFF}},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetPx(2, 5, 3, c.source);
    SetMask(5, 3, c.mask);
    tvn::MaskEnabled = c.maskEnabled;
    TVN_ClearBlendBuffer();
    ASSERT_EQ(TVN_CopyBlendBufferSurface(5, 3, c.s, c.flag), 1);
    EXPECT_EQ(BufPx(0, 0), c.expected);
  }
}

TEST_F(BrushBlendBufferTest, CopyReadsEachSource) {
  const Px4 page = {0x1000, 0x1000, 0x1000, 0xFFFF}, slot3 = {0x3000, 0x3000, 0x3000, 0xFFFF},
            history = {0x4000, 0x4000, 0x4000, 0xFFFF}, trace = {0x5000, 0x5000, 0x5000, 0xFFFF},
            surface = {0x2000, 0x2000, 0x2000, 0xFFFF};
  std::vector<uint16_t> host(size_t(width_) * height_ * 4, 0);
  std::memcpy(&host[(3 * size_t(width_) + 5) * 4], page.data(), 8);
  SetPx(2, 5, 3, surface);
  ASSERT_EQ(TVN_CreateLayer(3, width_, height_), 1);
  SetPx(3, 5, 3, slot3);
  std::memcpy(tvn::BackBuffer.pixels + (3 * int64_t(width_) + 5) * 4, history.data(), 8);
  ASSERT_EQ(TVN_CreateLayer(0, width_, height_), 1);
  SetPx(0, 5, 3, trace);

  const struct {
    const char* what;
    std::function<int32_t()> copy;
    Px4 from;
  } cases[] = {
      {"host page image", [&] { return TVN_DoCopyBlendBuffer(5, 3, host.data(), 0, 0); }, page},
      {"current layer", [] { return TVN_CopyBlendBufferSurface(5, 3, 0, 0); }, surface},
      {"layer slot", [] { return TVN_CopyBlendBufferLayer(3, 5, 3, 0); }, slot3},
      {"history", [] { return TVN_CopyBlendBufferHistory(5, 3, 0); }, history},
      {"under layer", [] { return TVN_CopyBlendBufferUnderLayer(5, 3, 0); }, history},
      {"trace", [] { return TVN_CopyBlendBufferTrace(5, 3, 0); }, trace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TVN_ClearBlendBuffer();
    ASSERT_EQ(c.copy(), 1);
    EXPECT_EQ(BufPx(0, 0), (Px4{uint16_t(c.from[0] + 1), uint16_t(c.from[1] + 1), uint16_t(c.from[2] + 1), 0xFFFF}));
  }
}

TEST_F(BrushBlendBufferTest, CopyFollowsTheBrushSquareClippedToThePage) {
  const std::vector<uint16_t> img = Positions();
  TVN_SetSize(4);
  const struct {
    const char* what;
    int32_t x, y;
    int32_t bx0, by0, bx1, by1;  // buffer pixels written (exclusive ends)
  } cases[] = {
      {"inside", 8, 4, 0, 0, 4, 4},         // page 6..9 x 2..5
      {"left edge", 1, 5, 1, 0, 4, 4},      // page -1..2 x 3..6: column 0 off the page
      {"bottom right", 15, 7, 0, 0, 3, 3},  // page 13..16 x 5..8
      {"off the page", -10, 4, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TVN_FillBlendBuffer(0, 0, 0, 0x11);
    ASSERT_EQ(TVN_DoCopyBlendBuffer(c.x, c.y, img.data(), 0, 0), 1);
    for (int32_t by = 0; by < 4; ++by)
      for (int32_t bx = 0; bx < 4; ++bx) {
        const bool written = bx >= c.bx0 && bx < c.bx1 && by >= c.by0 && by < c.by1;
        const int32_t px = c.x - 2 + bx, py = c.y - 2 + by;
        const Px4 expected = written ? Px4{uint16_t((px << 8) + 1), uint16_t((py << 8) + 1), 0x0101, 0xFFFF}
                                     : Px4{0x1111, 0x1111, 0x1111, 0x1111};
        EXPECT_EQ(BufPx(bx, by), expected) << bx << "," << by;
      }
  }
}

TEST_F(BrushBlendBufferTest, CopyFromTheMaskWritesOneValueAPixel) {
  TVN_SetSize(2);
  const struct {
    const char* what;
    int32_t r, g, b;  // 16-bit colour
    uint16_t mask;
    int32_t s;
    uint16_t expected;
  } cases[] = {
      // Black paints 0xFFFF: r = 128 x 0xFFFF + 0x1000 x 128 = 0x87FF80.
      {"black, half", 0, 0, 0, 0x1000, 128, 0x8800},
      {"black, full: capped", 0, 0, 0, 0x1000, 256, 0xFF00},
      {"s 0 keeps the mask + 1", 0, 0, 0, 0x4000, 0, 0x4001},
      // lum 0xFF00: v = 0, r = 0.
      {"white paints nothing", 0xFF00, 0xFF00, 0xFF00, 0x4000, 256, 0x0001},
      // lum 0x8000: v = 0x7F00; r = 64 x 0x7F00 + 0xC000 x 192.
      {"grey", 0x8000, 0x8000, 0x8000, 0xC000, 64, 0xAFC1},
      // lum above 0xFF00 would make v negative; it paints nothing either.
      {"16-bit white", 0xFFFF, 0xFFFF, 0xFFFF, 0x4000, 256, 0x0001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TVN_SetColor16(c.r, c.g, c.b);
    for (int32_t y = 3; y < 5; ++y)
      for (int32_t x = 4; x < 6; ++x) SetMask(x, y, c.mask);
    TVN_FillBlendBuffer(0, 0, 0, 0x22);
    ASSERT_EQ(TVN_DoCopyBlendBufferMask(5, 4, c.s), 1);
    // Square page 4..5 x 3..4; value (bx, by) at by x stride + bx.
    const uint16_t* B = tvn::CurrentBlendBuffer->pixels;
    const int64_t stride = tvn::CurrentBlendBuffer->stride;
    for (int32_t by = 0; by < 2; ++by)
      for (int32_t bx = 0; bx < 2; ++bx) EXPECT_EQ(B[by * stride + bx], c.expected) << bx << "," << by;
    EXPECT_EQ(B[2], 0x2222);           // past the square's values in row 0
    EXPECT_EQ(B[2 * stride], 0x2222);  // row 2
  }
}

// ---- Mix --------------------------------------------------------------------

struct MixCase {
  int32_t mode;
  Px4 expected;
};

// Buffer P = (0x2000, 0x4000, 0x6000, 0x8000) takes up canvas S = (0xA000,
// 0x8000, 0, 0xFFFF) with amount 128 (t = 0x8000): every channel becomes
// ((X + S) / 2) + 1 and alpha (X.A + 0xFFFF) / 2 for the mode's result X.
// P's luminance is 0x4000. MixValue is 0 throughout: the buffer mix does not
// weigh X against P.
TEST_F(BrushBlendBufferTest, MixCombinesByEveryMode) {
  TVN_SetColorBanks(0x10, 0x20, 0x30, 0xF0, 0xE0, 0xD0, 0x80, 0x80, 0x80, 0x04, 0x08, 0x0C);
  const Px4 P = {0x2000, 0x4000, 0x6000, 0x8000};
  const MixCase cases[] = {
      // X = P for paint over, the numbers below 33 and numbers without a row.
      {32, {0x6001, 0x6001, 0x3001, 0xBFFF}},
      {0, {0x6001, 0x6001, 0x3001, 0xBFFF}},
      {31, {0x6001, 0x6001, 0x3001, 0xBFFF}},
      {100, {0x6001, 0x6001, 0x3001, 0xBFFF}},
      {500, {0x6001, 0x6001, 0x3001, 0xBFFF}},
      // Multiply at full coverage: a = 0x8000, alpha 0xFFFF, X = (0x59FE, 0x4FFE, 0).
      {33, {0x7D00, 0x6800, 0x0001, 0xFFFF}},
      {34, {0xA601, 0x9001, 0x3001, 0xBFFF}},  // screen X = (0xAC01, 0xA001, 0x6001)
      {35, {0x6001, 0x6001, 0x0001, 0xBFFF}},  // darken
      {36, {0xA001, 0x8001, 0x3001, 0xBFFF}},  // lighten
      {37, {0x9001, 0x6001, 0x3001, 0xBFFF}},  // difference
      {38, {0xB001, 0xA001, 0x3001, 0xBFFF}},  // negation
      {39, {0x9C01, 0x8001, 0x3001, 0xBFFF}},  // exclusion X = (0x9800, 0x8000, 0x6000)
      {40, {0x7C02, 0x6002, 0x0001, 0xBFFF}},  // overlay X = (0x5802, 0x4002, 0)
      {41, {0x6401, 0x6001, 0x0001, 0xBFFF}},  // hard light X = (0x2800, 0x4000, 0)
      {43, {0xAB6F, 0x9556, 0x0001, 0xBFFF}},  // dodge X = (0xB6DC, 0xAAAB, 0)
      {44, {0x5001, 0x4001, 0x0001, 0xBFFF}},  // burn X = 0
      {45, {0x8925, 0x6AAB, 0x0001, 0xBFFF}},  // reflect X = (0x7249, 0x5555, 0)
      {46, {0x5556, 0x5001, 0x1201, 0xBFFF}},  // glow X = (0x0AAA, 0x2000, 0x2400)
      {47, {0xB001, 0xA001, 0x3001, 0xBFFF}},  // add
      {48, {0x5001, 0x4001, 0x0001, 0xBFFF}},  // subtract
      {249, {0x5801, 0x5001, 0x1801, 0xBFFF}},  // bank 0
      {250, {0x5801, 0x5001, 0x1801, 0xBFFF}},  // bank 0
      {251, {0xC801, 0xB001, 0x6801, 0xBFFF}},  // bank 1 (L not below 0x3FFF)
      {252, {0x9001, 0x8001, 0x4001, 0xBFFF}},  // t = 128: halfway bank 0 to bank 1
      {253, {0x5801, 0x5001, 0x1801, 0xBFFF}},  // bank 0
      {254, {0xA001, 0x8001, 0x0001, 0xBFFF}},  // the canvas colour
      {255, {0x5801, 0x5001, 0x1801, 0xBFFF}},  // bank 0
      {256, {0xA001, 0x8001, 0x0001, 0xFFFF}},  // keep: X = S with its alpha
      {257, {0x6001, 0x6001, 0x3001, 0xBFFF}},  // the paint
      {258, {0xA001, 0x8001, 0x0001, 0xFFFF}},  // keep
      {259, {0xA001, 0x8001, 0x0001, 0xFFFF}},  // keep
      {260, {0xA001, 0x8001, 0x0001, 0xFFFF}},  // keep
      {261, {0x5001, 0x6AAB, 0x2AAB, 0xBFFF}},  // X = (0, 0x5555, 0x5555)
      {262, {0x5001, 0x4001, 0x4000, 0xBFFF}},  // X = (0, 0, 0x7FFF)
      // Mid grey with the luminance as alpha; the canvas colour is taken as
      // mid grey too.
      {340, {0x8000, 0x8000, 0x8000, 0x9FFF}},
      {387, {0x6001, 0x6001, 0x3001, 0xBFFF}},  // the canvas is not darker: the paint
      {388, {0xA001, 0x8001, 0x0001, 0xBFFF}},  // the canvas is lighter: its colour
      {425, {0x8FC1, 0x6001, 0x0001, 0xBFFF}},  // t = 128: half the current colour
  };
  std::vector<uint16_t> canvas(size_t(width_) * height_ * 4, 0);
  const Px4 S = {0xA000, 0x8000, 0x0000, 0xFFFF};
  std::memcpy(&canvas[(2 * size_t(width_) + 6) * 4], S.data(), 8);
  for (const MixCase& c : cases) {
    SCOPED_TRACE(c.mode);
    TVN_SetMixMode(c.mode, 0);
    SetBuf(0, 0, P);
    ASSERT_EQ(TVN_DoMixBlendBuffer(6, 2, canvas.data(), 128), 1);
    EXPECT_EQ(BufPx(0, 0), c.expected);
  }
}

TEST_F(BrushBlendBufferTest, BitReductionShiftsByMixShift) {
  // Value 239: MixShift = trunc(112 / 127 x 16) = 14, so the buffer colour
  // keeps its top two bits: X = (0, 0x4000, 0x4000).
  TVN_SetMixMode(295, 239);
  ASSERT_EQ(tvn::MixShift, 14);
  std::vector<uint16_t> canvas(size_t(width_) * height_ * 4, 0);
  const Px4 S = {0xA000, 0x8000, 0x0000, 0xFFFF};
  std::memcpy(&canvas[0], S.data(), 8);
  SetBuf(0, 0, {0x2000, 0x4000, 0x6000, 0x8000});
  ASSERT_EQ(TVN_DoMixBlendBuffer(0, 0, canvas.data(), 128), 1);
  EXPECT_EQ(BufPx(0, 0), (Px4{0x5001, 0x6001, 0x2001, 0xBFFF}));
}

TEST_F(BrushBlendBufferTest, MixSpecialCases) {
  const struct {
    const char* what;
    Px4 buffer, canvas;
    uint16_t mask;
    int32_t amount;
    Px4 expected;
  } cases[] = {
      {"transparent canvas fades the alpha", {0x2000, 0x4000, 0x6000, 0x8000}, {0xA000, 0x8000, 0, 0}, 0xFFFF, 128,
       {0x2000, 0x4000, 0x6000, 0x4000}},
      {"amount 0 leaves the buffer", {0x2000, 0x4000, 0x6000, 0x8000}, {0xA000, 0x8000, 0, 0xFFFF}, 0xFFFF, 0,
       {0x2000, 0x4000, 0x6000, 0x8000}},
      {"empty buffer takes the canvas", {0x2000, 0x4000, 0x6000, 0}, {0xA000, 0x8000, 0x1234, 0xFFFF}, 0xFFFF, 16,
       {0xA000, 0x8000, 0x1234, 0xFFFF}},
      {"empty buffer takes the masked alpha", {0x2000, 0x4000, 0x6000, 0}, {0xA000, 0x8000, 0x1234, 0xFFFF}, 0x8000,
       16, {0xA000, 0x8000, 0x1234, 0x7FFF}},
      {"masked canvas alpha in the take-up", {0x2000, 0x4000, 0x6000, 0x8000}, {0xA000, 0x8000, 0, 0xFFFF}, 0x8000,
       128, {0x6001, 0x6001, 0x3001, 0x7FFF}},
      {"closed mask fades like a transparent canvas", {0x2000, 0x4000, 0x6000, 0x8000}, {0xA000, 0x8000, 0, 0xFFFF},
       0, 128, {0x2000, 0x4000, 0x6000, 0x4000}},
      // t = 0xFFFF: almost exactly the canvas.
      {"amount 256", {0x2000, 0x4000, 0x6000, 0x8000}, {0xA000, 0x8000, 0, 0xFFFF}, 0xFFFF, 256,
       {0xA000, 0x8000, 0x0001, 0xFFFE}},
      {"amount above 256 is held to 0xFFFF", {0x2000, 0x4000, 0x6000, 0x8000}, {0xA000, 0x8000, 0, 0xFFFF}, 0xFFFF,
       1000, {0xA000, 0x8000, 0x0001, 0xFFFE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetBuf(0, 0, c.buffer);
    SetPx(2, 9, 6, c.canvas);
    SetMask(9, 6, c.mask);
    ASSERT_EQ(TVN_MixBlendBufferLayer(2, 9, 6, c.amount), 1);
    EXPECT_EQ(BufPx(0, 0), c.expected);
  }
}

TEST_F(BrushBlendBufferTest, MixReadsEachSource) {
  ASSERT_EQ(TVN_CreateLayer(0, width_, height_), 1);
  ASSERT_EQ(TVN_CreateLayer(3, width_, height_), 1);
  SetPx(2, 4, 4, {0x2000, 0x2000, 0x2000, 0xFFFF});
  SetPx(3, 4, 4, {0x3000, 0x3000, 0x3000, 0xFFFF});
  SetPx(0, 4, 4, {0x5000, 0x5000, 0x5000, 0xFFFF});
  const Px4 history = {0x4000, 0x4000, 0x4000, 0xFFFF};
  std::memcpy(tvn::BackBuffer.pixels + (4 * int64_t(width_) + 4) * 4, history.data(), 8);
  // Amount 256 over an empty buffer copies the source exactly.
  const struct {
    const char* what;
    std::function<int32_t()> mix;
    uint16_t from;
  } cases[] = {
      {"current layer", [] { return TVN_MixBlendBufferSurface(4, 4, 256); }, 0x2000},
      {"layer slot", [] { return TVN_MixBlendBufferLayer(3, 4, 4, 256); }, 0x3000},
      {"history", [] { return TVN_MixBlendBufferHistory(4, 4, 256); }, 0x4000},
      {"under layer", [] { return TVN_MixBlendBufferUnderLayer(4, 4, 256); }, 0x4000},
      {"trace", [] { return TVN_MixBlendBufferTrace(4, 4, 256); }, 0x5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TVN_ClearBlendBuffer();
    ASSERT_EQ(c.mix(), 1);
    EXPECT_EQ(BufPx(0, 0), (Px4{c.from, c.from, c.from, 0xFFFF}));
  }
  // With a paint layer the surface is the paint layer.
  TVN_CreatePaintLayer(100.0f, 100.0f, "Normal");
  ASSERT_NE(tvn::PaintLayer.pixels, nullptr);
  const Px4 paint = {0x6000, 0x6000, 0x6000, 0xFFFF};
  std::memcpy(tvn::PaintLayer.pixels + (4 * int64_t(tvn::PaintLayer.stride / 4) + 4) * 4, paint.data(), 8);
  TVN_ClearBlendBuffer();
  ASSERT_EQ(TVN_MixBlendBufferSurface(4, 4, 256), 1);
  EXPECT_EQ(BufPx(0, 0), paint);
}

// The mix runs its rows on the thread team above 36 rows; each pixel must
// come out as a one-thread run gives it.
TEST_F(BrushBlendBufferTest, ParallelMixEqualsOneThread) {
  CreatePage(64, 64, 64);
  TVN_SetSize(60);
  TVN_SetBlendStrength(1);
  TVN_SetColor(40, 200, 90);
  TVN_SetColorBanks(0x10, 0x20, 0x30, 0xF0, 0xE0, 0xD0, 0x80, 0x80, 0x80, 0x04, 0x08, 0x0C);
  std::vector<uint16_t> canvas(size_t(64) * 64 * 4);
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return uint16_t(state >> 12);
  };
  for (uint16_t& v : canvas) v = next();
  for (size_t i = 3; i < canvas.size(); i += 4 * 7) canvas[i] = 0;  // some transparent pixels
  for (int64_t i = 0; i < 64 * 64; ++i) tvn::MaskPlane[i] = (i % 5 == 0) ? next() : 0xFFFF;
  const LayerRecord* B = tvn::CurrentBlendBuffer;
  const size_t values = size_t(B->stride) * B->height;
  std::vector<uint16_t> start(values);
  for (uint16_t& v : start) v = next();
  for (size_t i = 3; i < values; i += 4 * 11) start[i] = 0;  // some empty buffer pixels

  const int32_t modes[] = {32, 33, 34, 39, 42, 43, 252, 256, 295, 340, 387, 425};
  for (int32_t mode : modes) {
    SCOPED_TRACE(mode);
    TVN_SetMixMode(mode, 200);
    std::vector<uint16_t> result[2];
    const int32_t threads[2] = {1, 4};
    for (int k = 0; k < 2; ++k) {
      TVN_SetThreadCount(threads[k]);
      std::memcpy(B->pixels, start.data(), values * 2);
      ASSERT_EQ(TVN_DoMixBlendBuffer(33, 31, canvas.data(), 150), 1);  // 60 rows from 1
      result[k].assign(B->pixels, B->pixels + values);
    }
    EXPECT_TRUE(result[0] == result[1]);
    EXPECT_FALSE(result[0] == start);
  }
}

// ---- Tint -------------------------------------------------------------------

TEST_F(BrushBlendBufferTest, TintMovesColourTowardTheTarget) {
  TVN_SetSize(2);
  const struct {
    const char* what;
    Px4 buffer;
    int32_t r, g, b, amount;
    Px4 expected;
  } cases[] = {
      // ((0x2000 x 0x8000) >> 8 + (0xFF00 x 0x8000) >> 8) >> 8, + 1.
      {"halfway", {0x2000, 0x4000, 0x6000, 0x1234}, 255, 0, 128, 128, {0x8F81, 0x2001, 0x7001, 0x1234}},
      {"amount 0 adds one", {0x2000, 0x4000, 0x6000, 0x1234}, 255, 0, 128, 0, {0x2001, 0x4001, 0x6001, 0x1234}},
      {"amount 256", {0x2000, 0x4000, 0x6000, 0x1234}, 255, 0, 128, 256, {0xFF00, 0x0001, 0x8000, 0x1234}},
      {"capped at 0xFF00", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 255, 255, 255, 128, {0xFF00, 0xFF00, 0xFF00, 0xFFFF}},
      {"empty pixel takes the target", {0x2000, 0x4000, 0x6000, 0}, 255, 0, 128, 16, {0xFF00, 0x0000, 0x8000, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TVN_FillBlendBuffer(0, 0, 0, 0x33);
    SetBuf(1, 1, c.buffer);
    // The square of (7, 3) is page 6..7 x 2..3; buffer (1, 1) is page (7, 3).
    ASSERT_EQ(TVN_DoColorBlendBuffer(7, 3, c.r, c.g, c.b, 99, c.amount), 1);
    EXPECT_EQ(BufPx(1, 1), c.expected);
    EXPECT_EQ(BufPx(2, 1), (Px4{0x3333, 0x3333, 0x3333, 0x3333}));  // outside the square
  }
}

// ---- Filter -----------------------------------------------------------------

TEST_F(BrushBlendBufferTest, FiltersWorkOnTheBrushSquare) {
  TVN_SetSize(2);
  TVN_SetBlendStrength(0);  // filters do not need it
  const Px4 start = {0x3000, 0x6000, 0x9000, 0x1234};
  const struct {
    int32_t kind, level;
    Px4 expected;
  } cases[] = {
      {289, 0, {0x6000, 0x6000, 0x6000, 0x1234}},  // grey (R + G + B) / 3
      {290, 0, {0xCFFF, 0x9FFF, 0x6FFF, 0x1234}},  // inverted
      {291, 50, {0, 0, 0x9000, 0x1234}},           // below 32767 becomes 0
      {292, 50, {0x3000, 0x6000, 0xFF00, 0x1234}},  // above 32767 becomes 0xFF00
      {291, 0, {0x3000, 0x6000, 0x9000, 0x1234}},
      {292, 100, {0x3000, 0x6000, 0x9000, 0x1234}},  // 65535: nothing is above
      {519, 0, {0x3000, 0x6000, 0x9000, 0x6000}},    // alpha from grey
      {7, 0, {0x3000, 0x6000, 0x9000, 0x1234}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TVN_FillBlendBuffer(0, 0, 0, 0x44);
    SetBuf(1, 1, start);
    SetBuf(2, 0, start);  // outside the Size x Size corner
    EXPECT_EQ(TVN_FilterBlendBuffer(c.kind, c.level), int32_t(c.level * 655.35));
    EXPECT_EQ(BufPx(1, 1), c.expected);
    EXPECT_EQ(BufPx(2, 0), start);
  }
  EXPECT_EQ(TVN_FilterBlendBuffer(0, 50), 32767);
  EXPECT_EQ(TVN_FilterBlendBuffer(0, 100), 65535);

  // Inverting twice gives the buffer back.
  SetBuf(0, 0, {0x0123, 0xFEDC, 0x8000, 0x5555});
  TVN_FilterBlendBuffer(290, 0);
  TVN_FilterBlendBuffer(290, 0);
  EXPECT_EQ(BufPx(0, 0), (Px4{0x0123, 0xFEDC, 0x8000, 0x5555}));
}

// ---- Nothing to work on -------------------------------------------------------

TEST_F(BrushBlendBufferTest, WithoutBlendStrengthCopyMixAndTintDoNothing) {
  TVN_SetBlendStrength(0);
  std::vector<uint16_t> img = Positions();
  TVN_FillBlendBuffer(0, 0, 0, 0x55);
  EXPECT_EQ(TVN_DoCopyBlendBuffer(4, 4, img.data(), 0, 0), 0);
  EXPECT_EQ(TVN_CopyBlendBufferSurface(4, 4, 0, 0), 0);
  EXPECT_EQ(TVN_DoCopyBlendBufferMask(4, 4, 0), 0);
  EXPECT_EQ(TVN_DoMixBlendBuffer(4, 4, img.data(), 256), 0);
  EXPECT_EQ(TVN_MixBlendBufferSurface(4, 4, 256), 0);
  EXPECT_EQ(TVN_DoColorBlendBuffer(4, 4, 0, 0, 0, 0, 256), 0);
  EXPECT_EQ(BufPx(0, 0), (Px4{0x5555, 0x5555, 0x5555, 0x5555}));
}

TEST_F(BrushBlendBufferTest, MissingSourcesAndBuffersNeverCrash) {
  TVN_SetSize(8);
  TVN_FillBlendBuffer(0, 0, 0, 0x55);
  // Sources that are not there.
  EXPECT_EQ(TVN_DoCopyBlendBuffer(4, 4, nullptr, 0, 0), 0);
  EXPECT_EQ(TVN_DoMixBlendBuffer(4, 4, nullptr, 128), 0);
  for (int32_t slot : {-1, 272, 100000, 7}) {
    EXPECT_EQ(TVN_CopyBlendBufferLayer(slot, 4, 4, 0), 0);
    EXPECT_EQ(TVN_MixBlendBufferLayer(slot, 4, 4, 128), 0);
  }
  EXPECT_EQ(TVN_CopyBlendBufferTrace(4, 4, 0), 0);  // slot 0 is empty
  EXPECT_EQ(TVN_MixBlendBufferTrace(4, 4, 128), 0);
  EXPECT_EQ(BufPx(0, 0), (Px4{0x5555, 0x5555, 0x5555, 0x5555}));
  // Far-away and extreme points clip to nothing.
  std::vector<uint16_t> img = Positions();
  EXPECT_EQ(TVN_DoCopyBlendBuffer(INT32_MAX, INT32_MIN, img.data(), 0, 0), 1);
  EXPECT_EQ(TVN_DoMixBlendBuffer(INT32_MIN, INT32_MAX, img.data(), 128), 1);
  EXPECT_EQ(TVN_DoColorBlendBuffer(INT32_MAX, INT32_MAX, 1, 2, 3, 0, 128), 1);
  EXPECT_EQ(BufPx(0, 0), (Px4{0x5555, 0x5555, 0x5555, 0x5555}));
  // A layer smaller than the page is read only where it has pixels.
  ASSERT_EQ(TVN_CreateLayer(3, 2, 2), 1);
  SetPx(3, 1, 1, {0x1000, 0x1000, 0x1000, 0xFFFF});
  EXPECT_EQ(TVN_CopyBlendBufferLayer(3, 4, 4, 0), 1);  // page 0..7 x 0..7
  EXPECT_EQ(BufPx(1, 1), (Px4{0x1001, 0x1001, 0x1001, 0xFFFF}));
  EXPECT_EQ(BufPx(2, 2), (Px4{0x5555, 0x5555, 0x5555, 0x5555}));

  // No current layer: the surface is missing.
  tvn::CurrentLayer = nullptr;
  EXPECT_EQ(TVN_CopyBlendBufferSurface(4, 4, 0, 0), 0);
  EXPECT_EQ(TVN_MixBlendBufferSurface(4, 4, 128), 0);

  // No buffer at all (count 0): every operation skips.
  TVN_SetBlendBufferCount(0);
  EXPECT_EQ(TVN_SelectBlendBuffer(5), &tvn::BlendBuffers[0]);
  TVN_ClearBlendBuffer();
  TVN_FillBlendBuffer(0, 0, 0, 1);
  EXPECT_EQ(TVN_FilterBlendBuffer(290, 10), 6553);
  EXPECT_EQ(TVN_DoCopyBlendBuffer(4, 4, img.data(), 0, 0), 0);
  EXPECT_EQ(TVN_DoCopyBlendBufferMask(4, 4, 0), 0);
  EXPECT_EQ(TVN_DoMixBlendBuffer(4, 4, img.data(), 128), 0);
  EXPECT_EQ(TVN_DoColorBlendBuffer(4, 4, 0, 0, 0, 0, 128), 0);
  EXPECT_EQ(TVN_CopyBlendBufferHistory(4, 4, 0), 0);

  // No page at all.
  TVN_DeleteImage();
  TVN_SelectBlendBuffer(0);
  EXPECT_EQ(TVN_DoCopyBlendBuffer(4, 4, img.data(), 0, 0), 0);
  EXPECT_EQ(TVN_CopyBlendBufferHistory(4, 4, 0), 0);
  EXPECT_EQ(TVN_MixBlendBufferHistory(4, 4, 128), 0);
  EXPECT_EQ(TVN_DoCopyBlendBufferMask(4, 4, 0), 0);
  EXPECT_EQ(TVN_MixBlendBufferSurface(4, 4, 128), 0);
  TVN_ClearBlendBuffer();
  TVN_FilterBlendBuffer(289, 0);
}

TEST_F(BrushBlendBufferTest, FailuresReportTheirNames) {
  const struct {
    const char* text;
    std::function<void()> call;
  } cases[] = {
      {"SelectBlendBuffer Excpt", [] { EXPECT_EQ(TVN_SelectBlendBuffer(0), nullptr); }},
      {"DoCopyBlendBuffer Excpt", [] { EXPECT_EQ(TVN_DoCopyBlendBuffer(0, 0, nullptr, 0, 0), 0); }},
      {"DoMixBlendBuffer Excpt", [] { EXPECT_EQ(TVN_DoMixBlendBuffer(0, 0, nullptr, 0), 0); }},
      {"FilterBlendBuffer Excpt", [] { EXPECT_EQ(TVN_FilterBlendBuffer(290, 50), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tvn::fault::ArmThrow(1);
    c.call();
    EXPECT_STREQ(TVN_GetLastError(), c.text);
  }
}

}  // namespace
