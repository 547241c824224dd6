// Selection mask: switches, whole-mask operations, builders from caller
// images and the mask applied to image alpha. Expected values are worked out
// by hand from the mask's value rules.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "mask/state.h"

namespace {

// Checks the 16-bit selection mask through the TVN_ calls while reading and writing the plane
// behind them directly. A test usually fills the plane with a marker such as 0x1111, makes one
// call, then compares single cells or the whole plane, so a call that did nothing fails as clearly
// as a wrong value. In the plane 0xFFFF means unprotected and 0 fully protected, the reverse of
// what TVN_GetMask64 and TVN_SaveMask report. Layer tests go through slot 2, which MakeLayer
// creates and makes current before the call under test.
class MaskTest : public PageTest {
 protected:
  // The cast comes before the multiplication, so the product is formed in 64 bits.
  int64_t Pixels() const { return int64_t(width_) * height_; }
  // Returns a reference into the live plane, row by row with width_ cells per row. There is no
  // bounds check, and the plane pointer is null once the page is deleted, so call this only while
  // a page exists.
  uint16_t& M(int32_t x, int32_t y) { return tvn::MaskPlane[int64_t(y) * width_ + x]; }
  void FillMask(uint16_t v) { std::fill_n(tvn::MaskPlane, Pixels(), v); }
  // Returns a snapshot that later calls cannot change, which lets two runs be compared after the
  // plane has been overwritten.
  std::vector<uint16_t> MaskCopy() const { return {tvn::MaskPlane, tvn::MaskPlane + Pixels()}; }

  // Slot 2 of the given size (the page size by default) as current layer,
  // every pixel set to `px`.
  void MakeLayer(int32_t w, int32_t h, std::vector<uint16_t> px = {0, 0, 0, 0}) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would run
    // on without its layer.
    ASSERT_EQ(TVN_CreateLayer(2, w, h), 1);
    TVN_SetLayer(2);
    ASSERT_EQ(tvn::CurrentLayer, &tvn::LayerTable[2]);
    // Copies 8 bytes per pixel, four 16-bit components with alpha last, so `px` must hold at least
    // four values.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) std::memcpy(MutPx(2, x, y), px.data(), 8);
  }
  void MakeLayer() { MakeLayer(width_, height_); }

  // Page-sized RGBA32 and RGB24 images filled with one pixel.
  std::vector<uint8_t> Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const {
    std::vector<uint8_t> v(size_t(Pixels()) * 4);
    for (int64_t i = 0; i < Pixels(); ++i) {
      v[i * 4] = r;
      v[i * 4 + 1] = g;
      v[i * 4 + 2] = b;
      v[i * 4 + 3] = a;
    }
    return v;
  }
  // A `rowBytes` of 0 means tightly packed rows. A larger value adds padding at the end of each
  // row.
  std::vector<uint8_t> Rgb(uint8_t r, uint8_t g, uint8_t b, int32_t rowBytes = 0) const {
    if (!rowBytes) rowBytes = width_ * 3;
    // Padding keeps the value 0xEE, so a reader that ignored the row length would pick up bytes
    // that differ from the pixel colour.
    std::vector<uint8_t> v(size_t(rowBytes) * height_, 0xEE);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        uint8_t* p = &v[size_t(y) * rowBytes + x * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
      }
    return v;
  }
};

// ---- Switches and raw access ---------------------------------------------

TEST_F(MaskTest, GetMask64ReportsProtection) {
  // The layer matters even though its pixels do not: without a current layer TVN_GetMask64 returns
  // 0 everywhere, and the first loop would pass without reading the mask.
  MakeLayer();
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) ASSERT_EQ(TVN_GetMask64(x, y), 0) << x << "," << y;
  // A new mask is 0xFFFF throughout, so inverting it gives 0 in each cell, reported as full
  // protection 0xFFFF.
  TVN_InvertMask();
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) ASSERT_EQ(TVN_GetMask64(x, y), 0xFFFF) << x << "," << y;
  M(3, 2) = 0x1234;
  // The result is 0xFFFF minus the cell: 0xFFFF - 0x1234 = 0xEDCB.
  EXPECT_EQ(TVN_GetMask64(3, 2), 0xEDCB);
}

TEST_F(MaskTest, GetMask64NeutralCases) {
  // With 0x1000 in the plane a real read gives 0xEFFF, so each 0 expected below can only come from
  // a neutral case.
  FillMask(0x1000);
  EXPECT_EQ(TVN_GetMask64(0, 0), 0) << "no current layer";
  MakeLayer();
  EXPECT_EQ(TVN_GetMask64(0, 0), 0xEFFF);
  // One step past each edge, then the extremes of the type. (16, 0) would land on the cell of (0,
  // 1) if only the combined index were checked, so x and y need their own range tests.
  struct { int32_t x, y; } off[] = {{-1, 0}, {0, -1}, {16, 0}, {0, 8}, {16, 8}, {INT32_MIN, INT32_MAX}};
  for (auto c : off) EXPECT_EQ(TVN_GetMask64(c.x, c.y), 0) << c.x << "," << c.y;
  TVN_EnableMask(0);
  EXPECT_EQ(TVN_GetMask64(0, 0), 0) << "mask disabled";
  // Switched back on so that the next zero comes from the deleted layer and not from the switch.
  TVN_EnableMask(1);
  TVN_DeleteLayer(2);
  EXPECT_EQ(TVN_GetMask64(0, 0), 0) << "current slot emptied";
  TVN_DeleteImage();
  EXPECT_EQ(TVN_GetMask64(0, 0), 0) << "no page";
}

TEST_F(MaskTest, SwitchesTakeTheLowByte) {
  // Only the low byte counts: 0x100 has low byte 0 and switches off, 0x201 has low byte 1 and
  // switches on, although both are nonzero as full integers.
  TVN_EnableMask(0x100);
  EXPECT_EQ(tvn::MaskEnabled, 0);
  TVN_EnableMask(0x201);
  EXPECT_EQ(tvn::MaskEnabled, 1);
  TVN_DisplayMask(0x301);
  EXPECT_EQ(tvn::MaskDisplayed, 1);
  TVN_DisplayMask(0x300);
  EXPECT_EQ(tvn::MaskDisplayed, 0);
  // Cleared first so that the 1 seen afterwards must come from the call.
  tvn::MaskMakerOn = 0;
  TVN_SetMaskMakerOn();
  EXPECT_EQ(tvn::MaskMakerOn, 1);
  tvn::MaskMakerOn = 0;
}

TEST_F(MaskTest, MaskOptionsShiftComponents) {
  // The first three arguments go to MaskTint1 and the next three to MaskTint2, each shifted up by
  // 8 bits (255 becomes 0xFF00, 16 becomes 0x1000). The last is stored unshifted in MaskTintFull.
  TVN_SetMaskOptions(255, 1, 0, 16, 32, 128, 0);
  EXPECT_EQ(tvn::MaskTint1[0], 0xFF00);
  EXPECT_EQ(tvn::MaskTint1[1], 0x0100);
  EXPECT_EQ(tvn::MaskTint1[2], 0x0000);
  EXPECT_EQ(tvn::MaskTint2[0], 0x1000);
  EXPECT_EQ(tvn::MaskTint2[1], 0x2000);
  EXPECT_EQ(tvn::MaskTint2[2], 0x8000);
  EXPECT_EQ(tvn::MaskTintFull, 0);
  // Display preferences may be set before any page exists.
  TVN_DeleteImage();
  TVN_SetMaskOptions(1, 2, 3, 4, 5, 6, 7);
  EXPECT_EQ(tvn::MaskTint1[2], 0x0300);
  EXPECT_EQ(tvn::MaskTint2[0], 0x0400);
  EXPECT_EQ(tvn::MaskTintFull, 7);
  TVN_SetMaskOptions(0, 0, 0, 0, 0, 0, 0);
}

TEST_F(MaskTest, RawDataRoundTrip) {
  std::vector<uint16_t> src(static_cast<size_t>(Pixels()));
  // Gives each of the 128 cells its own value, so a swapped or shifted cell shows up. Only the
  // last one wraps: 127 * 517 + 3 = 65662, stored as 126.
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(i * 517 + 3);
  TVN_SetMaskData16(src.data());
  EXPECT_EQ(MaskCopy(), src);
  EXPECT_EQ(M(1, 0), 520);
  // One word longer than the page; the extra 0xABCD at the end is a guard against writing too far.
  std::vector<uint16_t> dst(static_cast<size_t>(Pixels()) + 1, 0xABCD);
  TVN_GetMaskData16(dst.data());
  EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin()));
  EXPECT_EQ(dst.back(), 0xABCD) << "wrote past the page";
}

// ---- Whole-mask operations -----------------------------------------------

TEST_F(MaskTest, InvertMask) {
  M(0, 0) = 0;
  M(1, 0) = 0x1234;
  M(2, 0) = 0x8000;
  TVN_InvertMask();
  EXPECT_EQ(M(0, 0), 0xFFFF);
  EXPECT_EQ(M(1, 0), 0xEDCB);
  EXPECT_EQ(M(2, 0), 0x7FFF);
  // Not set above, so it still held the initial 0xFFFF and inverts to 0. This also shows that the
  // last cell is reached.
  EXPECT_EQ(M(15, 7), 0);
}

TEST_F(MaskTest, ClearMaskMapsGrey) {
  // The grey is the integer mean of the three components. Up to 255 it gives 0xFFFF, from 256 to
  // 0xFF00 it gives 0xFF00 minus the grey, and above that 0. The mapping therefore jumps from
  // 0xFFFF to 0xFE00 between greys 255 and 256. A negative mean, such as -30 / 3 = -10, counts as
  // black.
  struct Case {
    int32_t r, g, b;
    uint16_t expected;
  } cases[] = {
      {0, 0, 0, 0xFFFF},
      {65535, 65535, 65535, 0},           // 16-bit white protects fully
      {255, 255, 255, 0xFFFF},            // an 8-bit white is still "black" here
      {256, 256, 256, 0xFE00},            // 0xFF00 - 256
      {32768, 32768, 32768, 0x7F00},      // 0xFF00 - 0x8000
      {0xFF00, 0xFF00, 0xFF00, 0},        // upper end of the linear part
      {0xFF01, 0xFF01, 0xFF01, 0},
      {300, 300, 301, 0xFF00 - 300},      // (300 + 300 + 301) / 3 = 300
      {0, 0, 767, 0xFFFF},                // 767 / 3 = 255
      {0, 0, 768, 0xFE00},                // 768 / 3 = 256
      {-30, 0, 0, 0xFFFF},
  };
  for (const Case& c : cases) {
    // The marker is not an expected result in any case, so a call that leaves the mask alone
    // cannot pass.
    FillMask(0x1111);
    TVN_ClearMask(c.r, c.g, c.b);
    EXPECT_EQ(M(0, 0), c.expected) << c.r << "," << c.g << "," << c.b;
    // The first and last cells stand for the whole plane; a fill that stopped early would miss
    // this one.
    EXPECT_EQ(M(15, 7), c.expected) << c.r << "," << c.g << "," << c.b;
  }
}

TEST_F(MaskTest, SaveMaskShowsProtectionWhite) {
  const int32_t rowBytes = width_ * 3 + 5;  // padded rows keep their padding
  std::vector<uint8_t> out(size_t(rowBytes) * height_, 0x77);
  TVN_SaveMask(out.data(), rowBytes);
  for (int32_t y = 0; y < height_; ++y) {
    // The new mask is 0xFFFF, whose high byte 255 is written as 255 - 255 = 0 in all three colour
    // bytes.
    for (int32_t x = 0; x < width_ * 3; ++x) ASSERT_EQ(out[size_t(y) * rowBytes + x], 0) << x << "," << y;
    for (int32_t x = width_ * 3; x < rowBytes; ++x) ASSERT_EQ(out[size_t(y) * rowBytes + x], 0x77);
  }

  std::vector<uint8_t> white = Rgb(255, 255, 255);
  // Loading white sets the whole mask to 0, so cells not changed below must be saved as 255.
  TVN_LoadMask(white.data(), width_ * 3, width_, height_);
  M(1, 0) = 0x7F00;  // 255 - 0x7F
  M(2, 0) = 0xFFFF;
  // Only the high byte is used: 0x00FF is saved as 255, just like a cell of 0.
  M(3, 0) = 0x00FF;  // high byte 0
  TVN_SaveMask(out.data(), rowBytes);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 128);
  EXPECT_EQ(out[5], 128);
  EXPECT_EQ(out[6], 0);
  EXPECT_EQ(out[9], 255);
  // Blue byte of the last page pixel (15, 7). With padded rows of 53 bytes it sits at 7 * 53 + 47
  // = 418, so this fails if rows are written without the padding.
  EXPECT_EQ(out[size_t(7) * rowBytes + 15 * 3 + 2], 255);
}

TEST_F(MaskTest, SaveMaskAfterBuildingFromWhiteLayer) {
  // 0xFF00 is 8-bit white shifted up by 8 bits. The builder turns it into 0xFF00 - 0xFF00 = 0,
  // which is saved as 255, so white survives the trip through the mask unchanged.
  MakeLayer(width_, height_, {0xFF00, 0xFF00, 0xFF00, 0xFFFF});
  TVN_CreateMaskFromImage();
  std::vector<uint8_t> out(size_t(Pixels()) * 3, 0);
  TVN_SaveMask(out.data(), width_ * 3);
  for (uint8_t v : out) ASSERT_EQ(v, 255);
}

TEST_F(MaskTest, LoadMaskMapsGrey) {
  // The 8-bit grey is the integer mean of the three bytes. Grey 0 gives 0xFFFF; any other grey
  // gives 0xFF00 minus the grey times 256. Dividing first matters: (0, 0, 2) has grey 0 and counts
  // as black.
  struct Case {
    uint8_t r, g, b;
    uint16_t expected;
  } cases[] = {
      {0, 0, 0, 0xFFFF},
      {255, 255, 255, 0},
      {128, 128, 128, 0x7F00},  // 0xFF00 - 0x8000
      {1, 2, 3, 0xFD00},        // grey 2 -> 0x200
      {0, 0, 2, 0xFFFF},        // grey 0
      {10, 20, 31, 0xEB00},     // 61 / 3 = 20 -> 0xFF00 - 0x1400
  };
  for (const Case& c : cases) {
    FillMask(0x1111);
    // Two padding bytes per row make the load depend on the row length it is given.
    std::vector<uint8_t> img = Rgb(c.r, c.g, c.b, width_ * 3 + 2);
    TVN_LoadMask(img.data(), width_ * 3 + 2, width_, height_);
    EXPECT_EQ(M(0, 0), c.expected) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(M(15, 7), c.expected) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST_F(MaskTest, LoadMaskLimitedToPageAndSource) {
  // A source larger than the page: only the page part is read.
  const int32_t bigW = 20, bigH = 10;
  // 20 x 10 against a page of 16 x 8, so the source extends past the page on the right and at the
  // bottom.
  std::vector<uint8_t> big(size_t(bigW) * 3 * bigH, 255);
  FillMask(0x1111);
  TVN_LoadMask(big.data(), bigW * 3, bigW, bigH);
  for (uint16_t v : MaskCopy()) ASSERT_EQ(v, 0);

  // A smaller source only sets its own block; rows use the page width.
  std::vector<uint8_t> small(size_t(4) * 3 * 3, 255);
  FillMask(0x1111);
  TVN_LoadMask(small.data(), 4 * 3, 4, 3);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) ASSERT_EQ(M(x, y), (x < 4 && y < 3) ? 0 : 0x1111) << x << "," << y;

  // Bad sizes do nothing.
  FillMask(0x1111);
  // A negative width, a zero height, rows one byte shorter than four pixels need (11 instead of
  // 12), and a negative row length. The last has the right magnitude, so checking only the
  // absolute value would let it through.
  TVN_LoadMask(small.data(), 4 * 3, -4, 3);
  TVN_LoadMask(small.data(), 4 * 3, 4, 0);
  TVN_LoadMask(small.data(), 4 * 3 - 1, 4, 3);
  TVN_LoadMask(small.data(), -12, 4, 3);
  for (uint16_t v : MaskCopy()) ASSERT_EQ(v, 0x1111);
}

TEST_F(MaskTest, CombineMaskOperations) {
  // The pixel gives a value v, its grey times 256, or the level times 256 for black pixels under
  // the shape flag. A v of 0 changes nothing. Otherwise Replace stores 0xFF00 - v, Add lowers the
  // cell by v down to 0, and Subtract raises it by v up to 0xFFFF. Subtract with grey 200 on
  // 0x8000: 0xC800 + 0x8000 = 0x14800, capped to 0xFFFF.
  struct Case {
    const char* name;
    // Only a low byte of 1 in `flag` selects the shape mode, so 0x101 counts and 2 does not.
    // `level` has an effect only in that mode.
    int32_t flag, level;
    uint8_t r, g, b;
    // Value in all cells before the call and the value expected after it.
    uint16_t before, after;
  } cases[] = {
      {"Replace", 0, 0, 128, 128, 128, 0xFFFF, 0x7F00},  // 0xFF00 - 0x8000
      {"Replace", 0, 0, 0, 0, 0, 0x1234, 0x1234},        // black left alone
      {"Replace", 0, 0, 255, 255, 255, 0xFFFF, 0},
      {"Add", 0, 0, 16, 16, 16, 0x8000, 0x7000},
      {"Add", 0, 0, 200, 200, 200, 0x8000, 0},           // v > m
      {"Add", 0, 0, 128, 128, 128, 0x8000, 0},           // v == m
      {"Add", 0, 0, 0, 0, 0, 0x8000, 0x8000},
      {"Subtract", 0, 0, 16, 16, 16, 0x8000, 0x9000},
      {"Subtract", 0, 0, 200, 200, 200, 0x8000, 0xFFFF},  // capped
      {"Subtract", 0, 0, 0, 0, 0, 0x8000, 0x8000},
      {"add", 0, 0, 16, 16, 16, 0x8000, 0x7000},          // unknown names add
      {nullptr, 0, 0, 16, 16, 16, 0x8000, 0x7000},
      {"Replace", 0, 0, 10, 20, 31, 0xFFFF, 0xEB00},      // grey 20
      // Shape flag: black takes the level, everything else is left alone.
      {"Replace", 1, 100, 0, 0, 0, 0xFFFF, 0x9B00},       // 0xFF00 - 0x6400
      {"Replace", 1, 100, 50, 50, 50, 0x1234, 0x1234},
      {"Replace", 0x101, 100, 0, 0, 0, 0xFFFF, 0x9B00},   // low byte 1
      {"Replace", 2, 100, 0, 0, 0, 0x1234, 0x1234},       // not the shape flag
      {"Add", 1, 255, 0, 0, 0, 0xFFFF, 0x00FF},
      {"Subtract", 1, 16, 0, 0, 0, 0x8000, 0x9000},
      {"Replace", 1, 0, 0, 0, 0, 0x1234, 0x1234},         // level 0: v = 0
  };
  const int32_t rowBytes = width_ * 3 + 4;
  for (const Case& c : cases) {
    std::vector<uint8_t> img = Rgb(c.r, c.g, c.b, rowBytes);
    FillMask(c.before);
    TVN_CombineMask(img.data(), rowBytes, c.flag, c.level, c.name);
    // A std::string must not be built from a null pointer, and one case passes a null name, so the
    // label needs the replacement text.
    const std::string what = std::string(c.name ? c.name : "(null)") + " flag " + std::to_string(c.flag) +
                             " grey " + std::to_string(c.r);
    EXPECT_EQ(M(0, 0), c.after) << what;
    EXPECT_EQ(M(15, 7), c.after) << what;
  }
}

TEST_F(MaskTest, CombineMaskPerPixel) {
  std::vector<uint8_t> img = Rgb(0, 0, 0);
  // Only red is set: 30 / 3 = 10 gives v = 0x0A00, and 0xFFFF - 0x0A00 = 0xF5FF. The other pixels
  // are black and must keep their cells.
  img[(1 * width_ + 2) * 3 + 0] = 30;  // grey 10 at (2, 1)
  FillMask(0xFFFF);
  TVN_CombineMask(img.data(), width_ * 3, 0, 0, "Add");
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) ASSERT_EQ(M(x, y), (x == 2 && y == 1) ? 0xF5FF : 0xFFFF);
  // If this call ran, Replace would store 0xFF00 - 0x0A00 = 0xF500 at (2, 1), so an unchanged
  // 0xF5FF proves that it was refused.
  TVN_CombineMask(img.data(), width_ * 3 - 1, 0, 0, "Replace");  // rows too short: nothing
  EXPECT_EQ(M(2, 1), 0xF5FF);
}

// ---- Mask and current layer ----------------------------------------------

TEST_F(MaskTest, MaskFromLayer) {
  using Fn = void (*)();
  // The grey builder takes the mean of the 16-bit components; the luma builder computes (3 * red +
  // 4 * green + blue) >> 3. Both then map below 256 to 0xFFFF, from 0xFF00 up to 0, and the rest
  // to 0xFF00 minus the grey. For luma red, 0xFF00 - 0x5FFF = 0x9F01. The alpha builder copies the
  // component as it is, with no inversion or rounding.
  struct Case {
    const char* what;
    Fn fn;
    std::vector<uint16_t> px;
    uint16_t expected;
  } cases[] = {
      {"grey 8-bit white", TVN_CreateMaskFromImage, {0xFF00, 0xFF00, 0xFF00, 0}, 0},
      {"grey 16-bit white", TVN_CreateMaskFromImage, {0xFFFF, 0xFFFF, 0xFFFF, 0}, 0},
      {"grey 255", TVN_CreateMaskFromImage, {0xFF, 0xFF, 0xFF, 0}, 0xFFFF},
      {"grey 256", TVN_CreateMaskFromImage, {0x100, 0x100, 0x100, 0}, 0xFE00},
      {"grey red", TVN_CreateMaskFromImage, {0xFFFF, 0, 0, 0}, 0xA9AB},        // 0xFF00 - 0x5555
      {"grey sum", TVN_CreateMaskFromImage, {0xFFFF, 0xFFFF, 1, 0}, 0x5456},   // 131071 / 3 = 0xAAAA: no 16-bit wrap
      {"luma red", TVN_CreateMaskFromImageLuma, {0xFFFF, 0, 0, 0}, 0x9F01},    // 196605 >> 3 = 0x5FFF
      {"luma green", TVN_CreateMaskFromImageLuma, {0, 0x8000, 0, 0}, 0xBF00},  // 0x4000
      {"luma blue", TVN_CreateMaskFromImageLuma, {0, 0, 0xFF00, 0}, 0xDF20},   // 0x1FE0
      {"luma white", TVN_CreateMaskFromImageLuma, {0xFFFF, 0xFFFF, 0xFFFF, 0}, 0},
      {"luma dark", TVN_CreateMaskFromImageLuma, {0xFF, 0xFF, 0xFF, 0}, 0xFFFF},
      {"alpha", TVN_CreateMaskFromAlpha, {1, 2, 3, 0x4321}, 0x4321},
      {"alpha 0", TVN_CreateMaskFromAlpha, {0xFFFF, 0xFFFF, 0xFFFF, 0}, 0},
  };
  for (const Case& c : cases) {
    // Creates slot 2 again for each case, replacing the layer left by the previous one.
    MakeLayer(width_, height_, c.px);
    FillMask(0x1111);
    c.fn();
    EXPECT_EQ(M(0, 0), c.expected) << c.what;
    EXPECT_EQ(M(15, 7), c.expected) << c.what;
    // The builders only read the layer, so its red component must still be the one put in.
    EXPECT_EQ(Px(2, 3, 3)[0], c.px[0]) << c.what << ": layer changed";
  }
}

TEST_F(MaskTest, LayerCallsUseTheOverlapWithThePage) {
  using Fn = void (*)();
  const Fn toMask[] = {TVN_CreateMaskFromImage, TVN_CreateMaskFromImageLuma, TVN_CreateMaskFromAlpha};
  // Narrower and taller than the page, then wider and shorter.
  struct Size {
    int32_t w, h;
  } sizes[] = {{10, 20}, {20, 4}, {1, 1}};
  for (Size s : sizes) {
    for (Fn fn : toMask) {
      // White with alpha 0 makes all three builders produce 0, two from the colour and one from
      // the alpha, so a single expectation serves them all.
      MakeLayer(s.w, s.h, {0xFFFF, 0xFFFF, 0xFFFF, 0});
      FillMask(0x1111);
      fn();
      for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x)
          ASSERT_EQ(M(x, y), (x < s.w && y < s.h) ? 0 : 0x1111) << s.w << "x" << s.h << " at " << x << "," << y;
    }
    // Four different small components, so an untouched pixel outside the page can be told from a
    // written one.
    MakeLayer(s.w, s.h, {1, 2, 3, 4});
    FillMask(0);
    TVN_CreateImageFromMask();
    for (int32_t y = 0; y < s.h; ++y)
      for (int32_t x = 0; x < s.w; ++x) {
        const bool on = x < width_ && y < height_;
        // A mask of 0 gives 0xFFFF, limited to 0xFF00, with alpha set to 0xFFFF. Layer pixels
        // beyond the page have no mask cell and keep 1 and 4.
        ASSERT_EQ(Px(2, x, y)[0], on ? 0xFF00 : 1) << s.w << "x" << s.h << " at " << x << "," << y;
        ASSERT_EQ(Px(2, x, y)[3], on ? 0xFFFF : 4);
      }
    TVN_CreateAlphaFromMask(0);
    // The far corner of the layer lies inside the page only for the 1 x 1 size. For 10 x 20 and 20
    // x 4 it is off the page and keeps alpha 4.
    EXPECT_EQ(Px(2, s.w - 1, s.h - 1)[3], (s.w <= width_ && s.h <= height_) ? 0 : 4);
    EXPECT_EQ(Px(2, 0, 0)[3], 0);
  }
}

TEST_F(MaskTest, CreateImageFromMask) {
  MakeLayer(width_, height_, {1, 2, 3, 4});
  // The colour written is 0xFFFF minus the cell, limited to 0xFF00. The cells 0x00FF and 0x00FE
  // sit on either side of that limit: the first reaches it exactly, the second would give 0xFF01
  // and is cut back.
  M(0, 0) = 0xFFFF;  // g = 0
  M(1, 0) = 0;       // 0xFFFF capped at 0xFF00
  M(2, 0) = 0x1234;  // 0xEDCB
  M(3, 0) = 0x00FF;  // 0xFF00 exactly
  M(4, 0) = 0x00FE;  // 0xFF01 -> 0xFF00
  TVN_CreateImageFromMask();
  const uint16_t expected[] = {0, 0xFF00, 0xEDCB, 0xFF00, 0xFF00};
  for (int32_t x = 0; x < 5; ++x) {
    const uint16_t* p = Px(2, x, 0);
    EXPECT_EQ(p[0], expected[x]) << x;
    EXPECT_EQ(p[1], expected[x]) << x;
    EXPECT_EQ(p[2], expected[x]) << x;
    // Alpha becomes opaque whatever the mask holds; the layer started with alpha 4.
    EXPECT_EQ(p[3], 0xFFFF) << x;
  }
}

TEST_F(MaskTest, CreateAlphaFromMaskKinds) {
  // Kind 0 copies the mask into alpha, kind 1 adds it with a cap at 0xFFFF, and kind 2 subtracts
  // it with a floor of 0: 0x9000 - 0x1000 = 0x8000. Other kinds leave alpha alone. The kind is
  // compared as a full integer, unlike the mask switches: 256 has low byte 0 but must not act as
  // kind 0, which would give 0x9000.
  struct Case {
    int32_t kind;
    uint16_t alpha, mask, expected;
  } cases[] = {
      {0, 0x8000, 0x9000, 0x9000}, {1, 0x8000, 0x9000, 0xFFFF}, {1, 0x9000, 0x1000, 0xA000},
      {1, 0xFFFF, 0xFFFF, 0xFFFF}, {2, 0x8000, 0x9000, 0},      {2, 0x9000, 0x1000, 0x8000},
      {2, 0x1000, 0x1000, 0},      {3, 0x8000, 0x9000, 0x8000}, {-1, 0x8000, 0x9000, 0x8000},
      {256, 0x8000, 0x9000, 0x8000},
  };
  for (const Case& c : cases) {
    MakeLayer(width_, height_, {11, 22, 33, c.alpha});
    FillMask(c.mask);
    TVN_CreateAlphaFromMask(c.kind);
    EXPECT_EQ(Px(2, 0, 0)[3], c.expected) << "kind " << c.kind;
    EXPECT_EQ(Px(2, 15, 7)[3], c.expected) << "kind " << c.kind;
    // Colour stays as it was; only the alpha component may change.
    EXPECT_EQ(Px(2, 15, 7)[0], 11);
    EXPECT_EQ(Px(2, 15, 7)[2], 33);
  }
}

TEST_F(MaskTest, LayerCallsNeedACurrentLayer) {
  FillMask(0x1111);
  TVN_CreateMaskFromImage();
  TVN_CreateMaskFromImageLuma();
  TVN_CreateMaskFromAlpha();
  TVN_CreateImageFromMask();
  TVN_CreateAlphaFromMask(0);
  // Second round, with a layer that was current and is then deleted. Its alpha was 0, so a builder
  // still reading it would turn the mask from 0x1111 to 0.
  MakeLayer();
  TVN_DeleteLayer(2);
  TVN_CreateMaskFromAlpha();
  TVN_CreateImageFromMask();
  for (uint16_t v : MaskCopy()) ASSERT_EQ(v, 0x1111);
}

// ---- Builders from caller images -----------------------------------------

// Each builder gets a page-sized image of a filler pixel with a few test
// pixels at the start; matching pixels take the level's value.
TEST_F(MaskTest, BuildersMatchPixels) {
  using Img = const uint8_t*;
  // One RGBA pixel with the expected outcome; `match` tells whether its cell takes the level's
  // value or keeps the marker.
  struct Px4 {
    uint8_t r, g, b, a;
    bool match;
  };
  struct Case {
    const char* what;
    // Takes the image and the level. Reference colour and tolerance are fixed inside each lambda,
    // which lets builders with different parameters share one loop.
    std::function<void(Img, int32_t)> call;
    // Must not match the reference, because the last page pixel is checked to have kept the
    // marker.
    Px4 filler;
    std::vector<Px4> pixels;
  };
  // Range limits are inclusive. For colour, alpha and luminance 10 % is 25 steps, so 125 passes
  // and 126 fails against 100. For hue it is 18 degrees, measured around the circle: a grey
  // reference at -1 is 351.1 from 350.1 directly, but only 360 - 351.1 = 8.9 through the wrap. The
  // HSL builder takes fractions instead of percentages, and a pixel must pass hue, saturation and
  // lightness together.
  const std::vector<Case> cases = {
      {"color", [](Img i, int32_t L) { TVN_CreateMaskFromRGBAImageColor(i, 10, 20, 30, L); },
       {0, 0, 0, 0, false},
       {{10, 20, 30, 0, true}, {10, 20, 30, 255, true}, {10, 20, 31, 0, false}, {11, 20, 30, 0, false}}},
      // 10 % -> t = trunc(25.6) = 25
      {"color range", [](Img i, int32_t L) { TVN_CreateMaskFromRGBAImageColorRange(i, 100, 100, 100, 10.0f, L); },
       {0, 0, 0, 0, false},
       {{125, 75, 100, 0, true}, {126, 100, 100, 0, false}, {100, 74, 100, 0, false}, {100, 100, 125, 9, true}}},
      {"color range 0", [](Img i, int32_t L) { TVN_CreateMaskFromRGBAImageColorRange(i, 100, 100, 100, 0.0f, L); },
       {0, 0, 0, 0, false},
       {{100, 100, 100, 0, true}, {101, 100, 100, 0, false}}},
      {"alpha range", [](Img i, int32_t L) { TVN_CreateMaskFromRGBAImageAlphaRange(i, 100, 10.0f, L); },
       {0, 0, 0, 0, false},
       {{0, 0, 0, 125, true}, {0, 0, 0, 126, false}, {0, 0, 0, 75, true}, {0, 0, 0, 74, false}}},
      // reference grey (30 + 30 + 32) / 3 = 30
      {"luminance range",
       [](Img i, int32_t L) { TVN_CreateMaskFromRGBAImageLuminanceRange(i, 30, 30, 32, 10.0f, L); },
       {0, 0, 0, 0, false},
       {{55, 55, 56, 0, true}, {56, 56, 56, 0, false}, {5, 5, 7, 0, true}, {4, 4, 6, 0, false}}},
      // Red with 10 % (18 degrees): hue 350.1 matches through the wrap.
      {"hue red", [](Img i, int32_t L) { TVN_CreateMaskFromRGBAImageHueRange(i, 255, 0, 0, 10.0f, L); },
       {0, 255, 0, 0, false},
       {{255, 0, 42, 0, true},      // 350.1
        {255, 0, 128, 0, false},    // 329.9
        {255, 72, 0, 0, true},      // 16.9
        {255, 81, 0, 0, false},     // 19.1
        {100, 100, 100, 0, true},   // grey: hue -1 is within 18 of 0
        {0, 0, 0, 0, true},
        {200, 0, 0, 0, true}}},
      {"hue blue", [](Img i, int32_t L) { TVN_CreateMaskFromRGBAImageHueRange(i, 0, 0, 255, 10.0f, L); },
       {255, 0, 0, 0, false},
       {{100, 100, 100, 0, false}, {0, 0, 128, 0, true}, {0, 81, 255, 0, false}, {42, 0, 255, 0, true}}},  // 220.9, 249.9
      // A grey reference has hue -1: red matches, and so does 350.1 (third test).
      {"hue grey", [](Img i, int32_t L) { TVN_CreateMaskFromRGBAImageHueRange(i, 128, 128, 128, 10.0f, L); },
       {0, 255, 0, 0, false},
       {{255, 0, 0, 0, true}, {255, 0, 42, 0, true}, {7, 7, 7, 0, true}, {255, 0, 128, 0, false}}},
      // Red: H 0, S 1, L 0.5.
      {"hsl hue", [](Img i, int32_t L) { TVN_CreateMaskFromRGBAImageHSLRange(i, 255, 0, 0, 0.1, 0.0, 0.0, L); },
       {0, 255, 0, 0, false},
       {{255, 0, 42, 0, true},  // hue 350.1, S 1, L 0.5
        {255, 0, 128, 0, false},
        {255, 72, 0, 0, true},
        {255, 81, 0, 0, false}}},
      {"hsl lightness", [](Img i, int32_t L) { TVN_CreateMaskFromRGBAImageHSLRange(i, 255, 0, 0, 0.1, 0.0, 0.2, L); },
       {0, 255, 0, 0, false},
       {{200, 0, 0, 0, true},   // L 0.392
        {100, 0, 0, 0, false},  // L 0.196
        {255, 0, 0, 7, true}}},
      {"hsl saturation", [](Img i, int32_t L) { TVN_CreateMaskFromRGBAImageHSLRange(i, 255, 0, 0, 0.1, 0.6, 0.01, L); },
       {0, 255, 0, 0, false},
       {{191, 64, 64, 0, true},     // S 0.498, L 0.5
        {128, 128, 128, 0, false},  // grey: S 0
        {160, 95, 95, 0, false}}},  // S 0.255
      {"hsl grey", [](Img i, int32_t L) { TVN_CreateMaskFromRGBAImageHSLRange(i, 128, 128, 128, 0.0, 0.0, 0.0, L); },
       {0, 0, 0, 0, false},
       {{128, 128, 128, 0, true}, {129, 128, 128, 0, false}}},
  };
  const int32_t level = 200;           // (0xFFFF - 200) << 8 -> 0x3700
  const uint16_t marked = 0x3700;
  for (const Case& c : cases) {
    std::vector<uint8_t> img = Rgba(c.filler.r, c.filler.g, c.filler.b, c.filler.a);
    // The test pixels overwrite the first few filler pixels, so pixel i corresponds to cell i in
    // row 0.
    for (size_t i = 0; i < c.pixels.size(); ++i) {
      img[i * 4] = c.pixels[i].r;
      img[i * 4 + 1] = c.pixels[i].g;
      img[i * 4 + 2] = c.pixels[i].b;
      img[i * 4 + 3] = c.pixels[i].a;
    }
    FillMask(0x1111);
    // Non-matching cells are left as they were rather than reset, which the marker makes visible.
    c.call(img.data(), level);
    for (size_t i = 0; i < c.pixels.size(); ++i)
      EXPECT_EQ(tvn::MaskPlane[i], c.pixels[i].match ? marked : 0x1111) << c.what << " pixel " << i;
    EXPECT_EQ(tvn::MaskPlane[Pixels() - 1], 0x1111) << c.what << " filler";
  }
}

TEST_F(MaskTest, Rgb24ColorBuilder) {
  std::vector<uint8_t> img = Rgb(0, 0, 0);
  // The image has no row length argument, so pixel i starts at byte i * 3 of tightly packed data.
  img[3 * 3 + 0] = 10;  // pixel 3
  img[3 * 3 + 1] = 20;
  img[3 * 3 + 2] = 30;
  img[4 * 3 + 0] = 10;  // pixel 4: blue differs
  img[4 * 3 + 1] = 20;
  img[4 * 3 + 2] = 29;
  FillMask(0x1111);
  // Level 255 stores 0, full protection, in the one matching cell. Pixel 4 misses by a single step
  // of blue, so this match has no tolerance.
  TVN_CreateMaskFromRGB24ImageColor(img.data(), 10, 20, 30, 255);
  for (int64_t i = 0; i < Pixels(); ++i) ASSERT_EQ(tvn::MaskPlane[i], i == 3 ? 0 : 0x1111) << i;
  // Runs on the mask left by the first call. The black pixels take level 0, stored as 0xFF00,
  // while pixel 3 keeps its earlier 0, so successive builder calls accumulate.
  TVN_CreateMaskFromRGB24ImageColor(img.data(), 0, 0, 0, 0);
  EXPECT_EQ(tvn::MaskPlane[0], 0xFF00);
  EXPECT_EQ(tvn::MaskPlane[3], 0);
  EXPECT_EQ(tvn::MaskPlane[Pixels() - 1], 0xFF00);
}

TEST_F(MaskTest, LevelValues) {
  // The stored value is (255 - level) * 256, so level 254 gives 0x0100. Level 0 gives 0xFF00 and
  // not the 0xFFFF of a new mask, because the low byte is always 0.
  struct Case {
    int32_t level;
    uint16_t value;
  } cases[] = {{255, 0}, {0, 0xFF00}, {128, 0x7F00}, {1, 0xFE00}, {254, 0x0100}};
  // All ones, so each cell is marked and the result shows the level value alone.
  std::vector<uint8_t> map(size_t(Pixels()), 1);
  for (const Case& c : cases) {
    FillMask(0x1111);
    TVN_CreateMaskFromFloodMask(map.data(), c.level);
    EXPECT_EQ(M(0, 0), c.value) << "level " << c.level;
    EXPECT_EQ(M(15, 7), c.value) << "level " << c.level;
  }
}

TEST_F(MaskTest, FloodMaskMarksOnlyOnes) {
  std::vector<uint8_t> map(size_t(Pixels()), 0);
  // A map byte counts only when it is exactly 1. The values 2 and 255 would be marked by a plain
  // nonzero test.
  map[1] = 1;
  map[2] = 2;
  map[3] = 255;
  map[size_t(Pixels()) - 1] = 1;
  FillMask(0x1111);
  TVN_CreateMaskFromFloodMask(map.data(), 255);
  for (int64_t i = 0; i < Pixels(); ++i)
    ASSERT_EQ(tvn::MaskPlane[i], (i == 1 || i == Pixels() - 1) ? 0 : 0x1111) << i;
}

TEST_F(MaskTest, DiffStoresRawValue) {
  std::vector<uint8_t> a = Rgba(1, 2, 3, 4);
  std::vector<uint8_t> b = a;
  FillMask(0x1111);
  // The value is stored as given, not converted like a level, but only where the images differ.
  // Identical images leave the whole mask alone.
  TVN_CreateMaskFromDiff_RGBA32(a.data(), b.data(), 0x2222);
  for (uint16_t v : MaskCopy()) ASSERT_EQ(v, 0x1111) << "identical images";

  const int differing[] = {0, 1, 2, 3};  // one byte each: R, G, B, A
  // Pixel k differs only in its byte k, so each of the first four pixels tests one component,
  // alpha included. Comparing colour alone would miss pixel 3.
  for (int k : differing) b[size_t(k) * 4 + k] ^= 0x80;
  TVN_CreateMaskFromDiff_RGBA32(a.data(), b.data(), 0x12345);  // kept to 16 bits
  for (int64_t i = 0; i < Pixels(); ++i) ASSERT_EQ(tvn::MaskPlane[i], i < 4 ? 0x2345 : 0x1111) << i;
}

// ---- The mask applied to alpha -------------------------------------------

TEST_F(MaskTest, ApplyMaskToAlphaByHighByte) {
  // With h as the high byte of the mask, the new alpha is (alpha * (h + 1)) >> 8. The + 1 lets h =
  // 255 keep alpha exactly, 200 * 256 >> 8 = 200, while h = 0 always gives 0. The low byte is
  // ignored, so 0x80FF acts like 0x8000.
  struct Case {
    uint16_t mask;
    uint8_t alpha, expected;
  } cases[] = {
      {0xFFFF, 200, 200}, {0xFF00, 200, 200},  // high byte 255: unchanged
      {0x8000, 255, 128},                      // (255 * 129) >> 8
      {0x80FF, 100, 50},                       // (100 * 129) >> 8
      {0x8000, 1, 0},     {0xFE00, 255, 254},  // (255 * 255) >> 8
      {0x0100, 255, 1},                        // (255 * 2) >> 8
      {0x00FF, 255, 0},   {0x0000, 77, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> img = Rgba(9, 8, 7, c.alpha);
    FillMask(c.mask);
    TVN_ApplyMaskToAlpha_RGBA32(img.data());
    for (int64_t i = 0; i < Pixels(); ++i) {
      ASSERT_EQ(img[i * 4 + 3], c.expected) << "mask " << c.mask << " alpha " << int(c.alpha);
      // Red and blue are checked to show that only each pixel's fourth byte is written.
      ASSERT_EQ(img[i * 4], 9);
      ASSERT_EQ(img[i * 4 + 2], 7);
    }
  }
}

TEST_F(MaskTest, ApplyMaskToAlphaRectClips) {
  // Page coordinates with both corners included, so (5, 5)-(5, 5) is one pixel. The image starts
  // at (x0, y0) even when that lies off the page: for (-2, -1)-(3, 2), page pixel (0, 0) is image
  // pixel (2, 1).
  struct Case {
    int32_t x0, y0, x1, y1;
  } cases[] = {
      {2, 1, 5, 3},       // inside
      {-2, -1, 3, 2},     // over the top-left corner
      {14, 6, 20, 10},    // over the bottom-right corner
      {-3, -3, 18, 9},    // larger than the page
      {5, 5, 5, 5},       // one pixel
      {16, 0, 20, 3},     // right of the page
      {0, -5, 3, -1},     // above the page
      {4, 4, 3, 5},       // empty: x1 < x0
  };
  // The mask protects fully, so every touched alpha drops to 0 and every
  // other byte keeps its 200.
  FillMask(0x0000);
  for (const Case& c : cases) {
    // An empty rectangle would give a width of 0; using at least 1 keeps a real buffer whose bytes
    // can be checked as unchanged.
    const int32_t w = c.x1 - c.x0 + 1 > 0 ? c.x1 - c.x0 + 1 : 1;
    const int32_t h = c.y1 - c.y0 + 1 > 0 ? c.y1 - c.y0 + 1 : 1;
    const int32_t rowBytes = w * 4 + 8;  // padding stays untouched
    std::vector<uint8_t> img(size_t(rowBytes) * h, 200);
    TVN_ApplyMaskToAlphaRect_RGBA32(img.data(), rowBytes, c.x0, c.y0, c.x1, c.y1);
    for (int32_t iy = 0; iy < h; ++iy)
      for (int32_t ib = 0; ib < rowBytes; ++ib) {
        const int32_t ix = ib / 4;
        const int32_t px = c.x0 + ix, py = c.y0 + iy;
        // A byte should change only if it is an alpha byte, lies before the row padding, belongs
        // to a rectangle that is not empty, and maps to a pixel on the page. The position relative
        // to the page uses x0 and y0 before any clipping.
        const bool touched = ib % 4 == 3 && ix < w && c.x1 >= c.x0 && c.y1 >= c.y0 && px >= 0 && py >= 0 &&
                             px < width_ && py < height_;
        ASSERT_EQ(img[size_t(iy) * rowBytes + ib], touched ? 0 : 200)
            << "rect " << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1 << " byte " << ib << " row " << iy;
      }
  }
}

TEST_F(MaskTest, ApplyMaskToAlphaRectReadsTheMaskAtThePagePosition) {
  // One half-protected cell in an otherwise open mask, so the place where alpha drops shows which
  // cell was read.
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) M(x, y) = uint16_t((x == 3 && y == 2) ? 0x8000 : 0xFFFF);
  // Rectangle (2, 1)-(4, 3): page pixel (3, 2) is image pixel (1, 1).
  std::vector<uint8_t> img(3 * 3 * 4, 255);
  TVN_ApplyMaskToAlphaRect_RGBA32(img.data(), 12, 2, 1, 4, 3);
  // Image pixel (1, 1) has index 1 * 3 + 1 = 4, and its alpha becomes (255 * 129) >> 8 = 128.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(img[i * 4 + 3], i == 4 ? 128 : 255) << i;
  // Rows shorter than the touched columns do nothing.
  TVN_ApplyMaskToAlphaRect_RGBA32(img.data(), 11, 2, 1, 4, 3);
  TVN_ApplyMaskToAlphaRect_RGBA32(img.data(), -12, 2, 1, 4, 3);
  // Applying the mask once more would lower 128 to (128 * 129) >> 8 = 64, so the kept 128 shows
  // that neither call ran.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(img[i * 4 + 3], i == 4 ? 128 : 255) << i;
}

TEST_F(MaskTest, ReplaceFromAlphaRange) {
  std::vector<uint8_t> img = Rgba(50, 60, 70, 0);
  // Both limits, 75 and 125, are included; 74 and 126 lie one step outside.
  const uint8_t alphas[] = {125, 126, 75, 74, 100};
  const bool replaced[] = {true, false, true, false, true};
  for (int i = 0; i < 5; ++i) img[i * 4 + 3] = alphas[i];
  // Works on the image in place: a pixel whose alpha is in range gets all four components
  // replaced, the others stay as they are.
  TVN_ReplaceFromRGBAImageAlphaRange(img.data(), 100, 10.0f, 1, 2, 3, 250);  // t = 25
  for (int i = 0; i < 5; ++i) {
    const uint8_t* p = &img[i * 4];
    if (replaced[i]) {
      EXPECT_EQ(p[0], 1) << i;
      EXPECT_EQ(p[1], 2) << i;
      EXPECT_EQ(p[2], 3) << i;
      EXPECT_EQ(p[3], 250) << i;
    } else {
      EXPECT_EQ(p[0], 50) << i;
      EXPECT_EQ(p[3], alphas[i]) << i;
    }
  }
  EXPECT_EQ(img[size_t(Pixels() - 1) * 4], 50);  // alpha 0 is out of range
  EXPECT_EQ(tvn::MaskPlane[0], 0xFFFF) << "the mask is not involved";
}

// ---- Bad input and failures ----------------------------------------------

// Every call taking a buffer: with a null buffer nothing changes; without a
// page nothing is touched even with a real buffer.
TEST_F(MaskTest, NullBuffersAndNoPage) {
  // Filled so that the calls would have a visible effect if they ran, since the image values match
  // the references passed below.
  std::vector<uint8_t> rgba = Rgba(255, 255, 255, 255);
  std::vector<uint8_t> rgb = Rgb(255, 255, 255);
  std::vector<uint8_t> map(size_t(Pixels()), 1);
  // Zeros, so a raw mask read that still copied something would show up at the end.
  std::vector<uint16_t> words(size_t(Pixels()), 0);
  using Bytes = uint8_t*;
  // Each entry picks the buffer it needs from the four arguments, so the same list serves both the
  // null run and the run without a page. The size 16 x 8 is written out because these lambdas
  // capture nothing and cannot reach width_ or height_.
  const std::vector<std::function<void(Bytes, Bytes, Bytes, uint16_t*)>> calls = {
      [](Bytes, Bytes rgb, Bytes, uint16_t*) { TVN_SaveMask(rgb, 16 * 3); },
      [](Bytes, Bytes rgb, Bytes, uint16_t*) { TVN_LoadMask(rgb, 16 * 3, 16, 8); },
      [](Bytes, Bytes rgb, Bytes, uint16_t*) { TVN_CombineMask(rgb, 16 * 3, 0, 0, "Replace"); },
      [](Bytes, Bytes, Bytes, uint16_t* w) { TVN_SetMaskData16(w); },
      [](Bytes, Bytes, Bytes, uint16_t* w) { TVN_GetMaskData16(w); },
      [](Bytes i, Bytes, Bytes, uint16_t*) { TVN_CreateMaskFromRGBAImageColor(i, 255, 255, 255, 255); },
      [](Bytes, Bytes rgb, Bytes, uint16_t*) { TVN_CreateMaskFromRGB24ImageColor(rgb, 255, 255, 255, 255); },
      [](Bytes i, Bytes, Bytes, uint16_t*) { TVN_CreateMaskFromRGBAImageColorRange(i, 255, 255, 255, 100, 255); },
      [](Bytes i, Bytes, Bytes, uint16_t*) { TVN_CreateMaskFromRGBAImageAlphaRange(i, 255, 100, 255); },
      [](Bytes i, Bytes, Bytes, uint16_t*) { TVN_CreateMaskFromRGBAImageLuminanceRange(i, 0, 0, 0, 100, 255); },
      [](Bytes i, Bytes, Bytes, uint16_t*) { TVN_CreateMaskFromRGBAImageHueRange(i, 255, 255, 255, 100, 255); },
      [](Bytes i, Bytes, Bytes, uint16_t*) { TVN_CreateMaskFromRGBAImageHSLRange(i, 0, 0, 0, 1, 1, 1, 255); },
      [](Bytes, Bytes, Bytes m, uint16_t*) { TVN_CreateMaskFromFloodMask(m, 255); },
      [](Bytes i, Bytes, Bytes m, uint16_t*) { TVN_CreateMaskFromDiff_RGBA32(i, i, 0); },
      [](Bytes i, Bytes, Bytes, uint16_t*) { TVN_ApplyMaskToAlpha_RGBA32(i); },
      [](Bytes i, Bytes, Bytes, uint16_t*) { TVN_ApplyMaskToAlphaRect_RGBA32(i, 16 * 4, 0, 0, 15, 7); },
      [](Bytes i, Bytes, Bytes, uint16_t*) { TVN_ReplaceFromRGBAImageAlphaRange(i, 255, 100, 0, 0, 0, 0); },
  };
  // Copies taken before any call, to prove at the end that the buffers were not written.
  const std::vector<uint8_t> rgba0 = rgba, rgb0 = rgb;
  FillMask(0x1111);
  for (size_t k = 0; k < calls.size(); ++k) {
    calls[k](nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(M(0, 0), 0x1111) << "call " << k;
    ASSERT_EQ(M(15, 7), 0x1111) << "call " << k;
  }
  // The plane pointer is null from here on, so M and FillMask must not be used in the rest of this
  // test.
  TVN_DeleteImage();
  ASSERT_EQ(tvn::MaskPlane, nullptr);
  for (auto& call : calls) call(rgba.data(), rgb.data(), map.data(), words.data());
  // These calls take no buffer, so here it is enough that they return normally without a plane.
  TVN_InvertMask();
  TVN_ClearMask(0, 0, 0);
  TVN_CreateMaskFromImage();
  TVN_CreateAlphaFromMask(0);
  EXPECT_EQ(rgba, rgba0);
  EXPECT_EQ(rgb, rgb0);
  for (uint16_t v : words) ASSERT_EQ(v, 0);
}

TEST_F(MaskTest, FailuresRecordTheirNames) {
  // Red matches the reference colour of both builders below, so a run that succeeded would change
  // the mask and not pass as a failure.
  std::vector<uint8_t> rgba = Rgba(255, 0, 0, 255);
  struct Case {
    const char* text;
    std::function<void()> call;
  } cases[] = {
      {"CreateMaskFromRGBAImageHueRange Excpt",
       [&] { TVN_CreateMaskFromRGBAImageHueRange(rgba.data(), 255, 0, 0, 10, 255); }},
      {"CreateMaskFromRGBAImageHSLRange Excpt",
       [&] { TVN_CreateMaskFromRGBAImageHSLRange(rgba.data(), 255, 0, 0, 1, 1, 1, 255); }},
      {"CombineMask Excpt", [&] { TVN_CombineMask(rgba.data(), 16 * 3, 0, 0, "Replace"); }},
      {"ApplyMaskToAlpha_RGBA32 Excpt", [&] { TVN_ApplyMaskToAlpha_RGBA32(rgba.data()); }},
      {"ClearMask Excpt", [] { TVN_ClearMask(65535, 65535, 65535); }},
  };
  for (const Case& c : cases) {
    FillMask(0x1111);
    // Armed again before each call, so each case meets its own failure.
    tvn::fault::ArmThrow(1);
    c.call();
    EXPECT_STREQ(TVN_GetLastError(), c.text);
    // A failed call must leave the mask as it was, not partly written.
    EXPECT_EQ(M(0, 0), 0x1111) << c.text;
  }
  tvn::fault::ArmThrow(1);
  // On failure the result is the neutral 0, the same as without a current layer, so only the error
  // text tells the two apart.
  EXPECT_EQ(TVN_GetMask64(0, 0), 0);
  EXPECT_STREQ(TVN_GetLastError(), "GetMask64 Excpt");
}

// The row loops split over threads give the serial result.
TEST_F(MaskTest, ThreadCountDoesNotChangeResults) {
  // 41 rows do not divide evenly among four threads, so the split has to cope with an uneven
  // remainder.
  CreatePage(67, 41);
  std::vector<uint8_t> img(size_t(Pixels()) * 4);
  // A fixed seed makes the image the same in each run. The unsigned arithmetic wraps at 32 bits by
  // definition, and bits 16 to 23 of each step give the byte.
  uint32_t s = 12345;
  for (uint8_t& v : img) {
    s = s * 214013u + 2531011u;
    v = uint8_t(s >> 16);
  }
  auto run = [&](int threads) {
    TVN_SetThreadCount(threads);
    // Resets the mask to 0xFFFF so that the second run does not start from the result of the
    // first.
    TVN_ClearMask(0, 0, 0);
    TVN_CreateMaskFromRGBAImageHueRange(img.data(), 200, 40, 10, 15.0f, 90);
    // Runs after the hue builder on the same mask, so where both match, its value 0x3700 replaces
    // 0xA500. The order is part of the result being compared.
    TVN_CreateMaskFromRGBAImageLuminanceRange(img.data(), 80, 80, 80, 5.0f, 200);
    // Works on a copy because the alpha step writes in place; the second run needs the original
    // image.
    std::vector<uint8_t> out = img;
    TVN_ApplyMaskToAlpha_RGBA32(out.data());
    return std::make_pair(MaskCopy(), out);
  };
  const auto serial = run(1);
  const auto parallel = run(4);
  EXPECT_EQ(serial.first, parallel.first);
  EXPECT_EQ(serial.second, parallel.second);
  // Both builders and the alpha step did something.
  EXPECT_NE(std::count(serial.first.begin(), serial.first.end(), uint16_t(0xFFFF)), Pixels());
  // Guards against an empty comparison: two runs that both did nothing would also be equal.
  EXPECT_NE(serial.second, img);
}

}  // namespace
