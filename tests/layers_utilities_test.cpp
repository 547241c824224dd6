// Whole-layer queries and alpha/colour utilities.
#include <array>
#include <vector>

#include "fixture.h"
#include "layers/layers.h"

using namespace tvn;

namespace {

// Checks the calls that scan or rewrite a whole layer, and the helpers that do similar work on
// 8-bit RGBA buffers. Most tests fill a slot with one colour, change a few pixels, make the call
// and compare single pixels or a bounding box. Size is the point to watch: the extents scans stay
// within both page and layer, while the alpha, inversion and blob calls work on the layer's own
// size. TVN_SetColorAlpha takes no slot and acts on the current layer, so that has to be selected
// first.
class LayersUtilities : public PageTest {
 protected:
  // Slot 2, page-sized, every pixel set to (r, g, b, a).
  void MakeLayer(uint16_t r, uint16_t g, uint16_t b, uint16_t a, int32_t slot = 2) {
    // A failed assertion here leaves this helper, not the calling test, which goes on and runs its
    // own checks.
    ASSERT_EQ(TVN_CreateLayer(slot, width_, height_), 1);
    Fill(slot, r, g, b, a);
  }
  static void Fill(int32_t slot, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    const LayerRecord& L = LayerTable[slot];
    for (int32_t y = 0; y < L.height; ++y)
      for (int32_t x = 0; x < L.width; ++x) Set(slot, x, y, r, g, b, a);
  }
  static void Set(int32_t slot, int32_t x, int32_t y, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    uint16_t* p = MutPx(slot, x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
  }
  static std::array<int32_t, 4> Extents(int32_t slot, bool ex = false) {
    // The outputs start at -7, a value no box can contain, so a call that wrote nothing can be
    // told from one that found the empty box.
    std::array<int32_t, 4> v = {-7, -7, -7, -7};
    (ex ? TVN_FindDataExtentsLayerEX : TVN_FindDataExtentsLayer)(slot, &v[0], &v[1], &v[2], &v[3]);
    return v;
  }
  using Box = std::array<int32_t, 4>;
};

TEST_F(LayersUtilities, DataExtentsAreInclusiveBoundsOfNonZeroAlpha) {
  MakeLayer(0xFFFF, 0xFFFF, 0xFFFF, 0);
  EXPECT_EQ(Extents(2), (Box{16, 8, 0, 0}));  // nothing: the empty box
  // Black with alpha 1 counts as data, while the white pixels with alpha 0 around it do not:
  // colour plays no part.
  Set(2, 7, 3, 0, 0, 0, 1);
  EXPECT_EQ(Extents(2), (Box{7, 3, 7, 3}));
  Set(2, 12, 1, 0, 0, 0, 0x8000);
  Set(2, 2, 6, 0, 0, 0, 0xFFFF);
  // The box joins the extremes of separate pixels: columns 2 and 12 come from the last two, and so
  // do rows 6 and 1.
  EXPECT_EQ(Extents(2), (Box{2, 1, 12, 6}));
  Set(2, 0, 0, 0, 0, 0, 1);
  Set(2, 15, 7, 0, 0, 0, 1);
  EXPECT_EQ(Extents(2), (Box{0, 0, 15, 7}));

  // Empty or outside slots leave the outputs alone; so do null outputs.
  for (int32_t n : {3, -1, 272}) EXPECT_EQ(Extents(n), (Box{-7, -7, -7, -7})) << n;
  int32_t a = -7, b = -7, c = -7;
  // One null pointer is enough to stop the call before it writes the other three.
  TVN_FindDataExtentsLayer(2, &a, &b, &c, nullptr);
  EXPECT_EQ(a, -7);
}

TEST_F(LayersUtilities, DataExtentsEXMeasuresAgainstTheCornerPixel) {
  // Opaque corner: everything that differs from it in any channel counts.
  MakeLayer(100, 200, 300, 0xFFFF);
  EXPECT_EQ(Extents(2, true), (Box{16, 8, 0, 0}));
  Set(2, 9, 5, 100, 200, 301, 0xFFFF);  // blue only
  EXPECT_EQ(Extents(2, true), (Box{9, 5, 9, 5}));
  Set(2, 3, 2, 100, 200, 300, 0xFFFE);  // alpha only
  EXPECT_EQ(Extents(2, true), (Box{3, 2, 9, 5}));

  // Transparent corner: the plain alpha search, whatever the colours.
  MakeLayer(0, 0, 0, 0);
  Set(2, 4, 4, 0, 0, 0, 1);
  Set(2, 6, 1, 500, 0, 0, 0);  // differs in colour but has no alpha
  EXPECT_EQ(Extents(2, true), (Box{4, 4, 4, 4}));
}

TEST_F(LayersUtilities, PageScansReadOnlyWhatTheLayerHas) {
  // Smaller than the page (left from before a page resize).
  ASSERT_EQ(TVN_CreateLayer(2, 4, 4), 1);
  Set(2, 3, 3, 0, 0, 0, 5);
  EXPECT_EQ(Extents(2), (Box{3, 3, 3, 3}));
  Fill(2, 0, 0, 0, 0xFFFF);
  EXPECT_EQ(TVN_IsLayerTransparent(2), 0);

  // Larger than the page: rows are addressed by the layer's own stride and
  // what lies beyond the page is not seen.
  ASSERT_EQ(TVN_CreateLayer(3, 32, 32), 1);
  Set(3, 1, 1, 0, 0, 0, 5);
  // Column 20 lies past the page's 16 columns and row 12 in the next line past its 8 rows, so just
  // (1, 1) may be found.
  Set(3, 20, 3, 0, 0, 0, 5);
  Set(3, 2, 12, 0, 0, 0, 5);
  EXPECT_EQ(Extents(3), (Box{1, 1, 1, 1}));
}

TEST_F(LayersUtilities, TransparencyMeansAnyAlphaBelowEightBitOpaque) {
  // The high byte decides: 0xFF00 has 255 and counts as opaque, while 0xFEFF has 254 and makes the
  // layer transparent.
  MakeLayer(0, 0, 0, 0xFF00);
  EXPECT_EQ(TVN_IsLayerTransparent(2), 0);
  Set(2, 15, 7, 0, 0, 0, 0xFEFF);
  EXPECT_EQ(TVN_IsLayerTransparent(2), 1);
  // An empty or outside slot is reported as transparent, so 1 does not prove that a layer exists.
  for (int32_t n : {3, -1, 272}) EXPECT_EQ(TVN_IsLayerTransparent(n), 1) << n;
}

TEST_F(LayersUtilities, SingleColourComparesAllFourChannels) {
  ASSERT_EQ(TVN_CreateLayer(1, width_, height_), 1);
  EXPECT_EQ(TVN_IsSingleColor(1), 1);
  for (int c = 0; c < 4; ++c) {
    MutPx(1, 11, 6)[c] = 0xFFFE;
    EXPECT_EQ(TVN_IsSingleColor(1), 0) << c;
    // Puts the white back so that the next round differs in one channel alone.
    MutPx(1, 11, 6)[c] = 0xFFFF;
  }
  EXPECT_EQ(TVN_IsSingleColor(3), 0);
  EXPECT_EQ(TVN_IsSingleColor(-1), 0);
}

TEST_F(LayersUtilities, AlphaFillsAndInversion) {
  MakeLayer(1, 2, 3, 0x1234);
  TVN_InvertAlpha(2);
  EXPECT_EQ(Px(2, 5, 5)[3], 0xFFFF - 0x1234);
  EXPECT_EQ(Px(2, 5, 5)[2], 3);
  // Of 0x12345 the low 16 bits, 0x2345, are stored; larger values wrap and are not held to 0xFFFF.
  TVN_SetLayerAlpha(2, 0x12345);  // the low 16 bits
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(Px(2, x, y)[3], 0x2345);
  EXPECT_EQ(Px(2, 0, 0)[0], 1);
}

TEST_F(LayersUtilities, NormalizeBakesOpacityIntoColourModeLayers) {
  MakeLayer(7, 7, 7, 0xFFFF);
  Set(2, 1, 0, 7, 7, 7, 257);
  TVN_SetLayerOptions(2, 1, 0, 50, "Multiply");
  TVN_NormalizeLayerAlpha(2);
  EXPECT_EQ(Px(2, 0, 0)[3], 32767);  // (128 x 65535) >> 8
  EXPECT_EQ(Px(2, 1, 0)[3], 128);    // (128 x 257) >> 8
  EXPECT_EQ(Px(2, 0, 0)[0], 7);
  // The opacity goes to full once it is in the alpha, otherwise it would be applied twice. At 256
  // another pass would change nothing, as (256 x a) >> 8 = a.
  EXPECT_EQ(LayerTable[2].opacity, 256);

  MakeLayer(7, 7, 7, 0xFFFF, 3);
  TVN_SetLayerOptions(3, 1, 0, 50, "Alpha Normal");
  TVN_NormalizeLayerAlpha(3);
  // "Alpha Normal" is mode 32, one of the alpha modes: its pixels and its opacity of 128 both
  // stay.
  EXPECT_EQ(Px(3, 0, 0)[3], 0xFFFF);
  EXPECT_EQ(LayerTable[3].opacity, 128);
}

TEST_F(LayersUtilities, SetColorAlphaRecoloursOnlyNearlyClearPixels) {
  // Alpha 255 has a high byte of 0 and counts as clear; 256 is the first value that does not.
  MakeLayer(1, 2, 3, 255);
  Set(2, 4, 4, 1, 2, 3, 256);
  TVN_SetColorAlpha(10, 20, 30);  // no current layer yet
  EXPECT_EQ(Px(2, 0, 0)[0], 1);
  TVN_SetLayer(2);
  TVN_SetColorAlpha(10, 20, 30);
  const uint16_t* p = Px(2, 0, 0);
  // Bytes are widened by 257, so 10 becomes 2570 and 255 would become exactly 65535.
  EXPECT_EQ(p[0], 2570);
  EXPECT_EQ(p[1], 5140);
  EXPECT_EQ(p[2], 7710);
  // The leftover alpha of 255 is removed as well, so the recoloured pixel is fully clear.
  EXPECT_EQ(p[3], 0);
  const uint16_t* q = Px(2, 4, 4);
  EXPECT_EQ(q[0], 1);
  EXPECT_EQ(q[3], 256);
}

TEST_F(LayersUtilities, RGBA32BufferHelpers) {
  const int32_t n = 16 * 8;  // page-sized
  // Red holds the pixel's index, so each pixel has its own colour. Alpha is 200 at even indexes
  // and 0 at odd ones, which gives the helpers both kinds of pixel.
  auto make = [&] {
    std::vector<uint8_t> v(n * 4);
    for (int32_t i = 0; i < n; ++i) {
      v[i * 4 + 0] = uint8_t(i);
      v[i * 4 + 1] = 50;
      v[i * 4 + 2] = 60;
      v[i * 4 + 3] = uint8_t(i % 2 ? 0 : 200);
    }
    return v;
  };

  std::vector<uint8_t> buf = make();
  // Recolours pixels with alpha 0 and leaves the others. Colour arguments are cut to a byte, so
  // 0x103 is written as 3.
  TVN_SetColorAlphaRGBABuf(buf.data(), 16, 8, 1, 2, 0x103);
  EXPECT_EQ((std::array<int, 4>{buf[4], buf[5], buf[6], buf[7]}), (std::array<int, 4>{1, 2, 3, 0}));
  EXPECT_EQ((std::array<int, 4>{buf[0], buf[1], buf[2], buf[3]}), (std::array<int, 4>{0, 50, 60, 200}));

  buf = make();
  TVN_SetColorRGBABuf(buf.data(), 16, 8, 9, 8, 7);
  for (int32_t i = 0; i < n; ++i) {
    ASSERT_EQ(buf[i * 4], 9);
    ASSERT_EQ(buf[i * 4 + 2], 7);
    ASSERT_EQ(buf[i * 4 + 3], i % 2 ? 0 : 200);
  }

  buf = make();
  TVN_SetAlphaFromRGBAImageColor(buf.data(), 6, 50, 60);
  EXPECT_EQ(buf[6 * 4 + 3], 0);
  EXPECT_EQ(buf[8 * 4 + 3], 200);
  // Here the argument is compared whole. Cut to a byte, 264 would become 8 and wrongly clear the
  // alpha of pixel 8.
  TVN_SetAlphaFromRGBAImageColor(buf.data(), 8 + 256, 50, 60);  // no byte equals 264
  EXPECT_EQ(buf[8 * 4 + 3], 200);

  buf = make();
  TVN_InvertAlpha_RGBA32(buf.data());
  EXPECT_EQ(buf[3], 55);
  EXPECT_EQ(buf[7], 255);
  // The last alpha byte belongs to pixel 127, an odd one, so 0 becomes 255. The call takes no size
  // and must still reach the end of the page.
  EXPECT_EQ(buf[n * 4 - 1], 255);

  SetRGBA32Alpha(buf.data(), 16, 8, 77);
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(buf[i * 4 + 3], 77);
  EXPECT_EQ(buf[4], 1);

  // Null buffers and empty sizes do nothing.
  TVN_SetColorAlphaRGBABuf(nullptr, 16, 8, 1, 2, 3);
  TVN_SetColorRGBABuf(buf.data(), -1, 8, 1, 2, 3);
  TVN_SetColorRGBABuf(buf.data(), 16, 0, 1, 2, 3);
  TVN_SetAlphaFromRGBAImageColor(nullptr, 0, 0, 0);
  TVN_InvertAlpha_RGBA32(nullptr);
  SetRGBA32Alpha(nullptr, 16, 8, 0);
  EXPECT_EQ(buf[4], 1);
}

TEST_F(LayersUtilities, BlobReliefFoldsBrightnessTowardTheMiddle) {
  struct Case {
    // Kind 1 computes the colour from the source, while 0 and 7 both give flat 0x7FFF. The alpha
    // is worked out the same way for all three.
    int kind;
    // In the notes below l is the mean of red, green and blue without its fraction: (40000 + 20000
    // + 10000) / 3 = 23333. Red then becomes 40000 + 25535 x 9434 / 65534 = 43675. An alpha above
    // 8191 is replaced by one that depends on l alone, so 9000 and 0xFFFF both end as 59563.
    std::array<uint16_t, 4> in, out;
  } cases[] = {
      {1, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {32766, 32766, 32766, 65485}},
      {1, {0, 0, 0, 0xFFFF}, {32767, 32767, 32767, 10239}},
      // l = 23333: lightened by (32767 - l) / 65534 of the way to white.
      {1, {40000, 20000, 10000, 0xFFFF}, {43675, 26555, 17994, 29908}},
      // l = 58511: darkened by (l - 32767) / 65534.
      {1, {60000, 50000, 65535, 9000}, {36429, 30358, 39790, 59563}},
      // Alpha at or below 8191 is kept.
      {1, {0, 0, 0, 8191}, {32767, 32767, 32767, 8191}},
      {0, {60000, 50000, 65535, 0xFFFF}, {0x7FFF, 0x7FFF, 0x7FFF, 59563}},
      {7, {0, 0, 0, 100}, {0x7FFF, 0x7FFF, 0x7FFF, 100}},
  };
  for (const Case& c : cases) {
    MakeLayer(c.in[0], c.in[1], c.in[2], c.in[3]);
    TVN_CreateBlobFromImage(2, c.kind);
    // Reads the last pixel of the page-sized layer, so a loop that stopped early would fail.
    const uint16_t* p = Px(2, 15, 7);
    EXPECT_EQ((std::array<uint16_t, 4>{p[0], p[1], p[2], p[3]}), c.out) << c.kind << " " << c.in[0];
  }
}

TEST_F(LayersUtilities, PerLayerOperationsUseTheLayersOwnSize) {
  // A layer smaller than the page is processed whole and nothing beyond.
  ASSERT_EQ(TVN_CreateLayer(2, 3, 2), 1);
  TVN_SetLayerAlpha(2, 0x4000);
  TVN_InvertAlpha(2);
  TVN_CreateBlobFromImage(2, 0);
  EXPECT_EQ(Px(2, 2, 1)[3], 10239);  // alpha 0xBFFF > 8191, l = 0
  EXPECT_EQ(Px(2, 2, 1)[0], 0x7FFF);
  // All six pixels must have received the same result, so one the calls had missed would show
  // here.
  EXPECT_EQ(TVN_IsSingleColor(2), 1);
  // Outside slots: nothing, no crash.
  for (int32_t n : {-1, 272}) {
    TVN_InvertAlpha(n);
    TVN_SetLayerAlpha(n, 0);
    TVN_NormalizeLayerAlpha(n);
    TVN_CreateBlobFromImage(n, 1);
  }
}

}  // namespace
