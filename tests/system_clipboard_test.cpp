// Clipboard pastes and copies through the in-process clipboard and a host
// provider: the alpha convention, the EX2 cache, placement and clipping, the
// brush and shape files, and pictures the clipboard must refuse.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/new_rgba.h"
#include "fixture.h"
#include "platform/imaging/codecs.h"
#include "platform/system/clipboard.h"

namespace {

using Picture = std::vector<uint8_t>;

// Pixels are packed with no row padding, four bytes each in r, g, b, a order, so pixel (x, y)
// starts at byte (y * w + x) * 4. The tests index their pictures by this formula.
Picture Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Picture p(size_t(w) * h * 4);
  for (size_t i = 0; i < p.size(); i += 4) p[i] = r, p[i + 1] = g, p[i + 2] = b, p[i + 3] = a;
  return p;
}

// What the clipboard holds, bytes as stored.
Picture Stored(int32_t* w, int32_t* h) {
  // The returned buffer belongs to the caller and is released with free. An absent picture becomes
  // an empty vector, which is why callers check w or the size before they index the result.
  uint8_t* px = tvn::sys::clipboard_get(w, h);
  if (!px) return {};
  Picture p(px, px + size_t(*w) * *h * 4);
  std::free(px);
  return p;
}

// A provider the tests control: counts reads, keeps what was put.
struct Provider {
  // An empty vector stands for a clipboard without a picture. Put and Get are static because the
  // engine takes plain function pointers; the instance travels through the user argument.
  Picture picture;
  int32_t w = 0, h = 0;
  int gets = 0, puts = 0;
  static int32_t Put(const uint8_t* rgba, int32_t w, int32_t h, void* user) {
    auto* p = static_cast<Provider*>(user);
    // The pixels are copied, so the provider keeps nothing that points into the engine's buffer
    // once the call ends.
    p->picture.assign(rgba, rgba + size_t(w) * h * 4);
    p->w = w, p->h = h, ++p->puts;
    return 1;
  }
  static const uint8_t* Get(int32_t* w, int32_t* h, void* user) {
    auto* p = static_cast<Provider*>(user);
    // Counted before the empty check, so a read that yields nothing is counted too.
    ++p->gets;
    if (p->picture.empty()) return nullptr;
    *w = p->w, *h = p->h;
    // The vector keeps ownership. The pointer holds only until picture is next assigned, and the
    // receiver must not free it.
    return p->picture.data();
  }
};

class ClipboardTest : public PageTest {
 protected:
  // The base set-up runs first because the layer is created with the page's width_ and height_.
  // Every test then starts with an empty in-process clipboard and layer 2 as the current layer.
  void SetUp() override {
    PageTest::SetUp();
    tvn::sys::fault::ForceLocalClipboard(true);
    tvn::sys::clipboard_clear_local();
    ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
    TVN_SetLayer(2);
  }
  void TearDown() override {
    // The provider goes first: it is a local of the test body and is already destroyed when
    // TearDown runs, so nothing after this point may call through its pointer.
    TVN_SetClipboardProvider(nullptr, nullptr, nullptr);
    TVN_ClearClipEX2Cache();
    tvn::ReleaseNewRGBA();
    tvn::sys::clipboard_clear_local();
    tvn::sys::fault::ForceLocalClipboard(false);
    PageTest::TearDown();
  }
  // Only the address is registered, so p must outlive every clipboard call the test makes.
  void UseProvider(Provider& p) { TVN_SetClipboardProvider(Provider::Put, Provider::Get, &p); }
  // Stores the bytes directly, without the alpha marking a rectangle copy applies, so a test can
  // set up any alpha pattern. A failed ASSERT here leaves only this helper, not the test that
  // called it.
  static void PutRaw(const Picture& p, int w, int h) { ASSERT_TRUE(tvn::sys::clipboard_put(p.data(), w, h)); }
  // Layer channels are 16 bits wide; the high byte is what compares with the 8-bit values the
  // tests paste. k runs from 0 to 3 for r, g, b, a.
  static uint8_t At8(int slot, int x, int y, int k) { return uint8_t(Px(slot, x, y)[k] >> 8); }
  // The process id keeps test processes that run at the same time from sharing a file.
  std::string TempPath(const char* name) {
    return ::testing::TempDir() + "/tvn_clip_" + std::to_string(getpid()) + "_" + name;
  }
};

TEST_F(ClipboardTest, RectangleCopiesMarkAlphaAndPastesRecoverIt) {
  struct Case {
    uint8_t alpha;
    uint8_t storedFirst, storedRest;  // what the clipboard keeps
    uint8_t pastedFirst, pastedRest;  // what a paste gives back
  } cases[] = {
      {255, 0, 0, 255, 255},  // opaque: stored as all 0, pastes opaque
      {0, 1, 0, 1, 0},        // transparent: one pixel of alpha 1 keeps it transparent
      {128, 128, 128, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.alpha));
    TVN_Clear(10, 20, 30, c.alpha);
    // The second corner is exclusive: columns 2 to 5 and rows 1 to 3 make a 4 x 3 picture.
    TVN_ToClipboardRect(2, 1, 6, 4);
    int32_t w = 0, h = 0;
    const Picture s = Stored(&w, &h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 3);
    EXPECT_EQ(s[3], c.storedFirst);
    EXPECT_EQ(s[7], c.storedRest);
    ASSERT_EQ(TVN_FromClipboard(), 1);
    EXPECT_EQ(tvn::NewRGBA[3], c.pastedFirst);
    // Pixel 11 is the last of the 4 x 3 = 12, so the check reaches the far end of the picture and
    // not just the marked first pixel.
    EXPECT_EQ(tvn::NewRGBA[4 * 11 + 3], c.pastedRest);
    // Colour must survive in every case, even where alpha is 0.
    EXPECT_EQ(tvn::NewRGBA[0], 10);
  }
}

TEST_F(ClipboardTest, RectangleCornersMayComeInAnyOrderAndOffPagePartsAreTransparent) {
  TVN_Clear(200, 100, 50, 255);
  TVN_ToClipboardRect(18, 10, 12, 6);  // from (12, 6): 4 columns and 2 rows lie off the page
  int32_t w = 0, h = 0;
  const Picture s = Stored(&w, &h);
  ASSERT_EQ(w, 6);
  ASSERT_EQ(h, 4);
  // Mixed alpha, so no marking: the on-page part is opaque, the rest clear.
  EXPECT_EQ(s[3], 255);
  EXPECT_EQ(s[0], 200);
  // Column 3, row 1 is page pixel (15, 7), still on the page. The next two checks step to x = 16
  // and to y = 8, which are both outside it.
  EXPECT_EQ(s[(1 * 6 + 3) * 4 + 3], 255);
  EXPECT_EQ(s[(0 * 6 + 4) * 4 + 3], 0);
  EXPECT_EQ(s[(2 * 6 + 0) * 4 + 3], 0);
}

TEST_F(ClipboardTest, WholeLayerCopyIsNotMarkedAndFoldsTheMaskWhenAsked) {
  TVN_Clear(1, 2, 3, 255);
  TVN_ToClipboard(0);
  int32_t w = 0, h = 0;
  Picture s = Stored(&w, &h);
  ASSERT_EQ(w, width_);
  // The same opaque content copied as a rectangle would be stored with alpha 0.
  EXPECT_EQ(s[3], 255);

  std::vector<uint16_t> mask(size_t(width_) * height_, 0xFFFF);
  // Only the first pixel is masked out, so its neighbour shows that the rest of the mask lets
  // alpha through unchanged.
  mask[0] = 0;
  TVN_SetMaskData16(mask.data());
  TVN_EnableMask(1);
  TVN_ToClipboard(1);
  s = Stored(&w, &h);
  EXPECT_EQ(s[3], 0);
  EXPECT_EQ(s[7], 255);
  TVN_ToClipboard(256);  // only the low byte counts: 0, no mask
  s = Stored(&w, &h);
  EXPECT_EQ(s[3], 255);
}

TEST_F(ClipboardTest, CallerPictureIsCopiedWithoutBeingChanged) {
  const Picture in = Solid(3, 2, 9, 8, 7, 255);
  Picture caller = in;
  TVN_RGBA32ToClipboardRect(caller.data(), 0, 0, 3, 2, 1);
  // Marking turns the stored alpha from 255 to 0, so it has to happen in a copy and not in the
  // caller's buffer.
  EXPECT_EQ(caller, in);
  int32_t w = 0, h = 0;
  const Picture s = Stored(&w, &h);
  ASSERT_EQ(s.size(), in.size());
  EXPECT_EQ(s[3], 0);  // marked
}

TEST_F(ClipboardTest, ForeignPictureWithAllAlphaZeroPastesOpaque) {
  // Alpha 0 throughout is also how an opaque rectangle copy is stored. A paste cannot tell the two
  // apart and treats both as opaque.
  PutRaw(Solid(2, 2, 40, 50, 60, 0), 2, 2);
  ASSERT_EQ(TVN_FromClipboard(), 1);
  EXPECT_EQ(TVN_GetNewRGBAWidth(), 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tvn::NewRGBA[i * 4 + 3], 255);
}

TEST_F(ClipboardTest, PastesWithoutAPictureChangeNothing) {
  TVN_Clear(5, 5, 5, 255);
  tvn::CreateNewRGBA(3, 3);
  // Comparing the pointer as well as the width shows that the import image was not freed and
  // replaced by another of the same size.
  const uint8_t* before = tvn::NewRGBA;
  EXPECT_EQ(TVN_FromClipboard(), 0);
  EXPECT_EQ(TVN_FromClipboardInto(0, 0, 0), 0);
  EXPECT_EQ(TVN_FromClipboardIntoEX2(0, 0, 4, 0, 0, 1, 256, 0, 0), 0);
  EXPECT_EQ(tvn::NewRGBA, before);  // the import image the host had stays
  EXPECT_EQ(TVN_GetNewRGBAWidth(), 3);
  EXPECT_EQ(At8(2, 0, 0, 0), 5);
}

TEST_F(ClipboardTest, PicturesBeyondThePageLimitAreRefused) {
  Provider p;
  p.picture.assign(size_t(10001) * 4, 255);
  p.w = 10001, p.h = 1;
  UseProvider(p);
  EXPECT_EQ(TVN_FromClipboard(), 0);
  // The provider is asked once and the picture is turned down after its size is known.
  EXPECT_EQ(p.gets, 1);
  std::vector<uint8_t> wide(size_t(10001) * 4, 255);
  TVN_RGBA32ToClipboardRect(wide.data(), 0, 0, 10001, 1, 0);
  // On the way out the size is refused before the provider is called.
  EXPECT_EQ(p.puts, 0);
}

TEST_F(ClipboardTest, ProviderSeesUsableAlphaAndFeedsThePaste) {
  Provider p;
  UseProvider(p);
  TVN_Clear(90, 80, 70, 255);
  TVN_ToClipboardRect(0, 0, 2, 2);
  ASSERT_EQ(p.puts, 1);
  // Marked as all 0 inside the engine's convention, but sent out opaque.
  EXPECT_EQ(p.picture[3], 255);
  TVN_Clear(0, 0, 0, 0);
  EXPECT_EQ(TVN_FromClipboardInto(4, 3, 0), 1);
  EXPECT_EQ(At8(2, 4, 3, 0), 90);
  EXPECT_EQ(At8(2, 5, 4, 3), 255);
  // The paste is 2 pixels wide from x = 4, so column 6 is the first one it must not touch.
  EXPECT_EQ(At8(2, 6, 3, 3), 0);
  EXPECT_EQ(tvn::NewRGBA, nullptr);  // released after the paste
}

TEST_F(ClipboardTest, CentredPasteHalvesTheSizeWithIntegerHalves) {
  PutRaw(Solid(3, 3, 255, 0, 0, 255), 3, 3);
  TVN_Clear(0, 0, 0, 0);
  // 3 / 2 is 1 in integers, so the corner is 5 - 1 = 4 and the picture covers 4 to 6 on both axes.
  EXPECT_EQ(TVN_FromClipboardInto(5, 5, 1), 1);  // lands at (4, 4)
  EXPECT_EQ(At8(2, 4, 4, 3), 255);
  EXPECT_EQ(At8(2, 3, 4, 3), 0);
  EXPECT_EQ(At8(2, 6, 6, 3), 255);
  EXPECT_EQ(At8(2, 7, 6, 3), 0);
}

TEST_F(ClipboardTest, Ex2CacheReadsTheClipboardOnceAKey) {
  Provider p;
  p.picture = Solid(4, 2, 0, 255, 0, 255);
  p.w = 4, p.h = 2;
  UseProvider(p);
  TVN_FromClipboardIntoEX2(0, 0, 8, 0, 0, 0, 256, 0, 0);
  // Only the position differs from the call before. It is not part of the key, so the prepared
  // picture is used again and gets stays at 1.
  TVN_FromClipboardIntoEX2(3, 3, 8, 0, 0, 0, 256, 0, 0);
  EXPECT_EQ(p.gets, 1);
  TVN_FromClipboardIntoEX2(0, 0, 8, 9000, 0, 0, 256, 0, 0);  // another angle
  EXPECT_EQ(p.gets, 2);
  TVN_FromClipboardIntoEX2(0, 0, 8, 9000, 0, 1, 256, 0, 0);  // smooth now
  EXPECT_EQ(p.gets, 3);
  TVN_FromClipboardIntoEX2(0, 0, 6, 9000, 0, 1, 256, 0, 0);  // another size
  EXPECT_EQ(p.gets, 4);
  // A new picture with the same key is not seen until the cache is emptied.
  p.picture = Solid(4, 2, 0, 0, 255, 255);
  // Wiping the layer makes sure the green found below comes from the cached paste and not from an
  // earlier one.
  TVN_Clear(0, 0, 0, 0);
  TVN_FromClipboardIntoEX2(0, 0, 6, 9000, 0, 1, 256, 0, 0);
  EXPECT_EQ(p.gets, 4);
  EXPECT_EQ(At8(2, 1, 1, 1), 255);
  TVN_ClearClipEX2Cache();
  TVN_FromClipboardIntoEX2(0, 0, 6, 9000, 0, 1, 256, 0, 0);
  EXPECT_EQ(p.gets, 5);
  EXPECT_EQ(At8(2, 1, 1, 2), 255);
}

// Angles are in hundredths of a degree, so 9000 is a quarter turn and 36000 a full one. The 4 x 2
// picture scaled to a longer side of 8 becomes 8 x 4, and the quarter turn swaps that to 4 x 8.
TEST_F(ClipboardTest, Ex2ScalesByTheLongerSideAndTurnsQuarterTurnsExactly) {
  PutRaw(Solid(4, 2, 255, 255, 255, 255), 4, 2);
  struct Case {
    int32_t angle;
    int32_t w, h;  // painted extent
  } cases[] = {{0, 8, 4}, {36000, 8, 4}, {9000, 4, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    TVN_ClearClipEX2Cache();
    TVN_Clear(0, 0, 0, 0);
    TVN_FromClipboardIntoEX2(0, 0, 8, c.angle, 0, 0, 256, 0, 0);
    // Starting at -1 makes an unpainted layer measure 0 x 0. Highest index plus one equals the
    // size only because the paste starts at (0, 0).
    int32_t maxX = -1, maxY = -1;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (At8(2, x, y, 3)) maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    EXPECT_EQ(maxX + 1, c.w);
    EXPECT_EQ(maxY + 1, c.h);
  }
}

TEST_F(ClipboardTest, Ex2LeftOfThePagePastesTheRightPartAtColumnZero) {
  Picture pic(size_t(12) * 2 * 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 12; ++x) {
      uint8_t* p = &pic[(size_t(y) * 12 + x) * 4];
      // Red encodes the source column in steps of 20. The largest value, 11 * 20 = 220, still fits
      // a byte, so each column can be recognised after the paste.
      p[0] = uint8_t(x * 20), p[1] = 0, p[2] = 0, p[3] = 255;
    }
  PutRaw(pic, 12, 2);
  TVN_Clear(0, 0, 0, 0);
  // Size 12 equals the picture's longer side, so nothing is scaled. Ten columns fall left of the
  // page, and source columns 10 and 11 land in page columns 0 and 1.
  TVN_FromClipboardIntoEX2(-10, 0, 12, 0, 0, 0, 256, 0, 0);
  EXPECT_EQ(At8(2, 0, 0, 0), 200);  // source column 10
  EXPECT_EQ(At8(2, 1, 1, 0), 220);
  EXPECT_EQ(At8(2, 2, 0, 3), 0);
}

TEST_F(ClipboardTest, Ex2IntoThePaintLayerUsesTheWholePageAsExtents) {
  TVN_CreatePaintLayer(100.0f, 100.0f, "Normal");
  ASSERT_NE(tvn::PaintLayer.pixels, nullptr);
  // The extents start as a single pixel so that their growth to the full page can be seen.
  TVN_SetPaintLayerExtents(0, 0, 1, 1);
  PutRaw(Solid(2, 2, 255, 0, 0, 255), 2, 2);
  TVN_Clear(0, 0, 0, 0);
  TVN_FromClipboardIntoEX2(1, 1, 2, 0, 0, 0, 256, 1, 0);
  // Stride counts 16-bit values, not pixels or bytes: one row down, 4 values to pixel 1, then 3 to
  // its alpha.
  EXPECT_EQ(tvn::PaintLayer.pixels[(1 * tvn::PaintLayer.stride) + 4 + 3] >> 8, 255);
  EXPECT_EQ(tvn::PaintLayer.x1, width_);
  EXPECT_EQ(tvn::PaintLayer.y1, height_);
  EXPECT_EQ(At8(2, 1, 1, 3), 0);  // the current layer is left alone
}

TEST_F(ClipboardTest, WarpSizeStretchesToTheGivenSizeAndHonoursOpacity) {
  PutRaw(Solid(2, 2, 0, 0, 255, 255), 2, 2);
  TVN_Clear(0, 0, 0, 0);
  // From (1, 2) a size of 6 x 3 covers columns 1 to 6 and rows 2 to 4. The checks take the last
  // corner pixel and its neighbours to the right and below.
  TVN_FromClipboardWarpSize(1, 2, 6, 3, 0, 256, 0, 0);
  EXPECT_EQ(At8(2, 6, 4, 3), 255);
  EXPECT_EQ(At8(2, 7, 4, 3), 0);
  EXPECT_EQ(At8(2, 6, 5, 3), 0);
  TVN_Clear(0, 0, 0, 0);
  TVN_FromClipboardWarpSize(0, 0, 0, -5, 1, 128, 0, 0);  // at least 1 x 1, half opacity
  const uint8_t a = At8(2, 0, 0, 3);
  // Opacity 128 of 256 gives an alpha near 127; the wide bounds leave room for rounding.
  EXPECT_GT(a, 100);
  EXPECT_LT(a, 160);
  EXPECT_EQ(At8(2, 1, 0, 3), 0);
}

TEST_F(ClipboardTest, FlipTurnsTheClipboardPictureOver) {
  Picture pic = Solid(3, 2, 0, 0, 0, 255);
  pic[0] = 100;            // (0, 0)
  pic[(1 * 3 + 0) * 4] = 50;  // (0, 1)
  PutRaw(pic, 3, 2);
  // Argument 1 mirrors left to right: in a width of 3, column 0 moves to column 2 and each value
  // keeps its row.
  TVN_ClipboardFlip(1);
  int32_t w = 0, h = 0;
  Picture s = Stored(&w, &h);
  EXPECT_EQ(s[2 * 4], 100);
  EXPECT_EQ(s[(1 * 3 + 2) * 4], 50);
  // Argument 0 swaps top and bottom. It works on the result of the first flip, so the marks stay
  // in column 2 and trade rows.
  TVN_ClipboardFlip(0);
  s = Stored(&w, &h);
  EXPECT_EQ(s[2 * 4], 50);
  EXPECT_EQ(s[(1 * 3 + 2) * 4], 100);
}

TEST_F(ClipboardTest, ShapeFileMakesDarkLinesDense) {
  Picture pic = Solid(8, 8, 255, 255, 255, 255);
  for (int x = 0; x < 8; ++x) {
    uint8_t* p = &pic[(size_t(4) * 8 + x) * 4];
    p[0] = p[1] = p[2] = 0;
  }
  PutRaw(pic, 8, 8);
  const std::string path = TempPath("shape.png");
  // The requested size equals the 8 x 8 picture, so row 4 of the file can be compared with row 4
  // of the source.
  TVN_FromClipboardToShapeFile(path.c_str(), 8, 0);
  int w = 0, h = 0;
  uint8_t* px = tvn::imaging::read_image_rgba(path.c_str(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(px[(4 * 8 + 3) * 4], 255);  // the black line is white
  EXPECT_EQ(px[(1 * 8 + 3) * 4], 0);    // the white paper is black
  EXPECT_EQ(px[(1 * 8 + 3) * 4 + 3], 255);
  std::free(px);
  std::remove(path.c_str());
}

TEST_F(ClipboardTest, FilesRoundTripThroughTheClipboard) {
  const std::string path = TempPath("in.png");
  const Picture pic = Solid(5, 3, 12, 34, 56, 255);
  ASSERT_EQ(TVN_WriteToFileRGBA32(pic.data(), 5, 3, path.c_str(), ".png", 72), 1);
  TVN_ToClipboardFromFile(path.c_str());
  // The import image used for loading is released once the picture is on the clipboard.
  EXPECT_EQ(tvn::NewRGBA, nullptr);
  int32_t w = 0, h = 0;
  const Picture s = Stored(&w, &h);
  ASSERT_EQ(w, 5);
  EXPECT_EQ(s[3], 0);  // copied as a rectangle: marked
  const std::string out = TempPath("out.png");
  // The result 0 comes with a readable file here, as the checks below show, and the upper-case
  // extension is accepted.
  EXPECT_EQ(TVN_FromClipboardToFile(out.c_str(), ".PNG", 300), 0);
  int ow = 0, oh = 0;
  uint8_t* px = tvn::imaging::read_image_rgba(out.c_str(), &ow, &oh);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(ow, 5);
  EXPECT_EQ(px[1], 34);
  EXPECT_EQ(px[3], 255);  // recovered on the way out
  std::free(px);
  TVN_ToClipboardFromFile("/nonexistent/file.png");  // no picture: the clipboard stays
  EXPECT_EQ(Stored(&w, &h).size(), s.size());
  std::remove(path.c_str());
  std::remove(out.c_str());
}

TEST_F(ClipboardTest, ImageBrushFileIsTheCentredSquare) {
  PutRaw(Solid(4, 2, 255, 0, 0, 255), 4, 2);
  const std::string path = TempPath("brush.png");
  // The 4 x 2 picture grows to 8 x 4 and is centred in the 8 x 8 square, so it fills rows 2 to 5.
  // Row 0 stays transparent and row 4 lies inside.
  TVN_FromClipboardToImageBrushFile(path.c_str(), 8);
  int w = 0, h = 0;
  uint8_t* px = tvn::imaging::read_image_rgba(path.c_str(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(px[(0 * 8 + 4) * 4 + 3], 0);    // above the 8 x 4 picture
  EXPECT_EQ(px[(4 * 8 + 4) * 4 + 3], 255);  // inside it
  EXPECT_EQ(px[(4 * 8 + 4) * 4 + 0], 255);
  std::free(px);
  std::remove(path.c_str());
  // The earlier file has just been removed, so finding no file afterwards proves that size 0 wrote
  // nothing.
  TVN_FromClipboardToImageBrushFile(path.c_str(), 0);  // no square to make
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace

#include "platform/imaging/rotate.h"

namespace {

TEST(ClipboardRotationTest, CanvasHoldsTheTurnedPictureAndQuarterTurnsAreExact) {
  int rw = 0, rh = 0;
  ASSERT_EQ(tvn::imaging::rotated_pixel_size(M_PI / 2, 4, 2, &rw, &rh), 1);
  EXPECT_EQ(rw, 2);
  EXPECT_EQ(rh, 4);
  ASSERT_EQ(tvn::imaging::rotated_pixel_size(M_PI / 4, 10, 10, &rw, &rh), 1);
  EXPECT_EQ(rw, 15);  // ceil(10 * sqrt 2)
  // An angle that is not a number is refused, and the width left by the call before is reset to 0.
  EXPECT_EQ(tvn::imaging::rotated_pixel_size(NAN, 4, 2, &rw, &rh), 0);
  EXPECT_EQ(rw, 0);
  // A quarter turn anticlockwise: the top-right pixel goes to the top left.
  const uint8_t src[4 * 2 * 1] = {1, 2, 3, 4, 5, 6, 7, 8};  // 4 x 2, one byte a pixel
  uint8_t dst[2 * 4] = {};
  ASSERT_EQ(tvn::imaging::rotate_image(src, 4, 2, 1, 4, dst, 2, 0, 0, M_PI / 2, 0), 1);
  // Read in rows of 2, this is 4 8, 3 7, 2 6, 1 5: the right-hand source column becomes the top
  // row.
  const uint8_t want[8] = {4, 8, 3, 7, 2, 6, 1, 5};
  EXPECT_EQ(0, std::memcmp(dst, want, 8));
  // The turned picture is 2 bytes wide, so a destination row of 1 byte cannot hold it.
  EXPECT_EQ(tvn::imaging::rotate_image(src, 4, 2, 1, 4, dst, 1, 0, 0, M_PI / 2, 0), 0);  // rows too short
}

class ClipboardThreadsTest : public ClipboardTest {};

TEST_F(ClipboardThreadsTest, TurnedAndScaledPasteIsTheSameAtAnyThreadCount) {
  // Replaces the fixture's page with a larger one; layer 2 is then created again at the new size
  // and made current.
  CreatePage(96, 80);
  ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
  TVN_SetLayer(2);
  Picture pic(size_t(50) * 40 * 4);
  // The bytes wrap modulo 256 and i >> 5 shifts the pattern as it goes on. Colour and alpha
  // therefore vary across the picture, and a misplaced or differently blended pixel is likely to
  // show.
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = uint8_t(i * 37 + (i >> 5));
  PutRaw(pic, 50, 40);
  std::vector<uint16_t> first;
  for (int threads : {1, 4}) {
    TVN_SetThreadCount(threads);
    // Without this the second pass could reuse the picture prepared in the first, and the other
    // thread count would not be put to the test.
    TVN_ClearClipEX2Cache();
    TVN_Clear(0, 0, 0, 0);
    TVN_FromClipboardIntoEX2(48, 40, 70, 3300, 1, 1, 200, 0, 0);
    const LayerRecord& L = tvn::LayerTable[2];
    std::vector<uint16_t> px(L.pixels, L.pixels + size_t(L.stride) * L.height);
    // The pass with one thread becomes the reference, and the later one must match it in every
    // 16-bit value, with no tolerance.
    if (first.empty())
      first = px;
    else
      EXPECT_EQ(px, first);
  }
  size_t painted = 0;
  for (size_t i = 3; i < first.size(); i += 4) painted += first[i] != 0;
  // Guards against two equal but empty results. Scaled to a longer side of 70, the 50 x 40 picture
  // is 70 x 56, or 3920 pixels, which leaves room for clipping and for transparent source pixels.
  EXPECT_GT(painted, 2000u);
}

}  // namespace
