// Image brushes: loading from files, host memory, strips, colours and the
// blend buffer; sizing to the brush Size (copy, area-average reduction,
// Lanczos enlargement, all on 16-bit channels); loading into the blend
// buffer and what a dab then paints from it; rotation; saving; lifetime;
// bad input and failure texts. Blend arithmetic is checked against values
// worked out by hand.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "brush/brush_state.h"
#include "brush/image_brushes.h"
#include "brush/state.h"
#include "fixture.h"
#include "platform/imaging/codecs.h"
#include "platform/imaging/resample.h"

namespace {

namespace fs = std::filesystem;
using tvn::ImageBrushSource;

// Largest brush side the fixture's page allows. The tests build pictures of exactly 64 and of 65
// pixels a side to hit both edges of the limit.
constexpr int32_t kMaxBrush = 64;

// Base for the tests below. The brush state lives in tvn globals that outlive a page, so the
// fixture clears it on both sides of each test. The helpers read those globals directly instead of
// going through the TVN_ calls, and most of them expect the buffer they index to exist.
class BrushImageTest : public PageTest {
 protected:
  void SetUp() override {
    // Set ahead of the base SetUp, so that the page made there already has the 64-pixel limit the
    // size tests count on.
    brush_ = kMaxBrush;
    PageTest::SetUp();
    // Deleting a page does not free the image brushes, so without this a test could start with the
    // source, strip or rotation of the one before it.
    tvn::ReleaseImageBrushes();
    TVN_SetSize(8);
    TVN_SetLastError("");
    // The process id in the name keeps test processes that run side by side from deleting each
    // other's pictures.
    dir_ = fs::temp_directory_path() / ("tvn_imgbrush_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    tvn::ReleaseImageBrushes();
    // With an error_code, remove_all reports trouble there instead of throwing, so a failed
    // clean-up of the folder does not end the test run.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    PageTest::TearDown();
  }

  // Writes a w x h RGBA PNG whose pixel (x, y) channel c is px(x, y, c).
  std::string WritePng(const std::string& name, int w, int h, const std::function<uint8_t(int, int, int)>& px) {
    // Widening w first makes the whole product size_t arithmetic.
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) rgba[(size_t(y) * w + x) * 4 + c] = px(x, y, c);
    const std::string path = (dir_ / name).string();
    // The row stride is in bytes, w * 4 for packed RGBA. A failed write is only recorded: the path
    // is returned all the same, and the test then fails again on loading it.
    EXPECT_EQ(tvn::imaging::write_png(path.c_str(), rgba.data(), w, h, w * 4, 6, 0, 0), 1);
    return path;
  }

  // Points at the four channels of one pixel. MaxBrushStride is used here as a step in 16-bit
  // values, not bytes, since it is added to a uint16_t pointer. There is no null check, so a blend
  // buffer must be current.
  static uint16_t* Blend(int32_t x, int32_t y) {
    return tvn::CurrentBlendBuffer->pixels + int64_t(y) * tvn::MaxBrushStride + int64_t(x) * 4;
  }
  // Every value of the current blend buffer from f(x, y, channel).
  static void FillBlend(const std::function<uint16_t(int, int, int)>& f) {
    for (int y = 0; y < tvn::MaxBrushSize; ++y)
      for (int x = 0; x < tvn::MaxBrushSize; ++x)
        for (int c = 0; c < 4; ++c) Blend(x, y)[c] = f(x, y, c);
  }
  // Copies the buffer as one run of MaxBrushSize x MaxBrushSize x 4 values, which matches the area
  // Blend() addresses when rows are packed without padding.
  static std::vector<uint16_t> BlendCopy() {
    const uint16_t* p = tvn::CurrentBlendBuffer->pixels;
    return std::vector<uint16_t>(p, p + int64_t(tvn::MaxBrushSize) * tvn::MaxBrushSize * 4);
  }
  // Gives an empty vector when there is no source, so a test can compare before and after without
  // a separate null check.
  static std::vector<uint16_t> SourceCopy() {
    if (!ImageBrushSource) return {};
    return std::vector<uint16_t>(ImageBrushSource,
                                 ImageBrushSource + int64_t(tvn::ImageBrushWidth) * tvn::ImageBrushHeight * 4);
  }
  // Needs a sized brush: call it only after a sizing that worked, because the pointer is not
  // checked.
  static std::vector<uint16_t> SizedCopy() {
    const int64_t side = tvn::ImageBrushSizedSide;
    return std::vector<uint16_t>(tvn::ImageBrushSized, tvn::ImageBrushSized + side * side * 4);
  }
  // Rows are ImageBrushWidth pixels apart, not Size, because a loaded picture need not be square
  // nor match the Size.
  static const uint16_t* Src(int32_t x, int32_t y) {
    return ImageBrushSource + (int64_t(y) * tvn::ImageBrushWidth + x) * 4;
  }
  // The rotated brush holds 8-bit channels, unlike the 16-bit source and sized brushes, and shares
  // its side with the 8-bit picture it was turned from, which RotSrc reads.
  static const uint8_t* Rot(int32_t x, int32_t y) {
    return tvn::ImageBrushRotated + (int64_t(y) * tvn::ImageBrushRotSide + x) * 4;
  }
  static const uint8_t* RotSrc(int32_t x, int32_t y) {
    return tvn::ImageBrushRotSource + (int64_t(y) * tvn::ImageBrushRotSide + x) * 4;
  }

  // A Size x Size source with full 16-bit values, taken from the blend
  // buffer (the one source that carries more than 8 bits a channel).
  void Source16(int32_t side, const std::function<uint16_t(int, int, int)>& f) {
    // The copy takes a square of the current Size, so the Size is set first and stays at side
    // afterwards. The blend buffer is left full of f's values; a test that needs other old values
    // must fill it again after this call. The ASSERTs below leave only this helper, not the
    // calling test.
    TVN_SetSize(side);
    FillBlend(f);
    TVN_CopyToImageBrush();
    ASSERT_NE(ImageBrushSource, nullptr);
    ASSERT_EQ(tvn::ImageBrushWidth, side);
  }

  fs::path dir_;
};

// A 16-bit pattern with low bytes set everywhere.
uint16_t Pattern16(int x, int y, int c) { return uint16_t(0x0101 * (x * 7 + y * 3 + c * 29) + 0x35 + c); }

// ---- Loading --------------------------------------------------------------------

TEST_F(BrushImageTest, LoadsAFileAsRgba64) {
  // Values wrap at 256: pixel (4, 2) alpha is 160 + 18 + 183 = 361, stored as 105, and is expected
  // in the brush as 0x6900.
  auto px = [](int x, int y, int c) { return uint8_t(x * 40 + y * 9 + c * 61); };
  const std::string path = WritePng("five.png", 5, 3, px);
  TVN_LoadImageBrush(path.c_str());
  ASSERT_NE(ImageBrushSource, nullptr);
  EXPECT_EQ(tvn::ImageBrushWidth, 5);
  EXPECT_EQ(tvn::ImageBrushHeight, 3);
  // A loaded byte goes into the high half and the low half stays zero. Fill and colour calls
  // differ: they repeat the byte in both halves.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(Src(x, y)[c], uint16_t(px(x, y, c) << 8)) << x << "," << y << "," << c;
  EXPECT_STREQ(TVN_GetLastError(), "");
}

// The low byte is cut off, not rounded. Blue in the first row is 0x00FF and must become 0x0000,
// where rounding would give 0x0100; green at x = 1 is 0xFEDC - 0x1111 = 0xEDCB and becomes 0xED00.
TEST_F(BrushImageTest, SixteenBitFileKeepsEachSamplesHighByte) {
  const std::string path = std::string(TVN_TEST_DATA) + "/brush/image/rgba16_3x2.png";
  TVN_LoadImageBrush(path.c_str());
  ASSERT_NE(ImageBrushSource, nullptr);
  ASSERT_EQ(tvn::ImageBrushWidth, 3);
  ASSERT_EQ(tvn::ImageBrushHeight, 2);
  // Samples of the file: R 0x1234 (x + 1) + y, G 0xFEDC - 0x1111 x,
  // B 0x00FF + 0x0100 y, A 0xFFFF - 0x3000 x.
  const uint16_t expected[2][3][4] = {
      {{0x1200, 0xFE00, 0x0000, 0xFF00}, {0x2400, 0xED00, 0x0000, 0xCF00}, {0x3600, 0xDC00, 0x0000, 0x9F00}},
      {{0x1200, 0xFE00, 0x0100, 0xFF00}, {0x2400, 0xED00, 0x0100, 0xCF00}, {0x3600, 0xDC00, 0x0100, 0x9F00}}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(Src(x, y)[c], expected[y][x][c]) << x << "," << y << "," << c;
}

TEST_F(BrushImageTest, LoadsFromHostMemoryRowByRow) {
  const int w = 4, h = 3;
  std::vector<uint8_t> rgba(w * h * 4);
  // The step 11 is odd, so the 48 bytes all differ even after wrapping at 256, and a swapped row,
  // pixel or channel shows up.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 11 + 1);
  TVN_LoadImageBrushFromRGBA32(rgba.data(), w, h);
  ASSERT_NE(ImageBrushSource, nullptr);
  EXPECT_EQ(tvn::ImageBrushWidth, w);
  EXPECT_EQ(tvn::ImageBrushHeight, h);
  for (size_t i = 0; i < rgba.size(); ++i) ASSERT_EQ(ImageBrushSource[i], uint16_t(rgba[i] << 8)) << i;
}

// The limit is inclusive: a side of exactly 64 must load, from a file and from memory.
TEST_F(BrushImageTest, PicturesAsLargeAsTheBrushLimitLoad) {
  const std::string path = WritePng("max.png", kMaxBrush, kMaxBrush, [](int, int, int) { return uint8_t(7); });
  TVN_LoadImageBrush(path.c_str());
  EXPECT_EQ(tvn::ImageBrushWidth, kMaxBrush);
  // A 64 x 1 picture has the same width as the one before it, so the height check below is what
  // proves that the new picture replaced the old.
  std::vector<uint8_t> rgba(size_t(kMaxBrush) * 1 * 4, 9);
  TVN_LoadImageBrushFromRGBA32(rgba.data(), kMaxBrush, 1);
  EXPECT_EQ(tvn::ImageBrushWidth, kMaxBrush);
  EXPECT_EQ(tvn::ImageBrushHeight, 1);
}

// Input that cannot become a brush leaves the current one as it was, with
// no error text.
TEST_F(BrushImageTest, UnusableInputKeepsTheCurrentBrush) {
  // One side is over the limit and the other well within it, so each picture tests the check of a
  // single side.
  const std::string wide = WritePng("wide.png", kMaxBrush + 1, 2, [](int, int, int) { return uint8_t(1); });
  const std::string tall = WritePng("tall.png", 2, kMaxBrush + 1, [](int, int, int) { return uint8_t(1); });
  const std::string text = (dir_ / "text.png").string();
  std::ofstream(text) << "not a picture at all";
  const std::string missing = (dir_ / "missing.png").string();
  // Large enough for the oversized cases as well, so a size check that let them through would show
  // as a failed expectation, not as a read past the vector.
  std::vector<uint8_t> rgba(size_t(kMaxBrush + 1) * (kMaxBrush + 1) * 4, 5);

  struct Case {
    const char* what;
    std::function<void()> call;
  };
  // The strip loader gets only the tall picture as an oversized one. Its height is the frame side
  // and is held to the limit, while its width may exceed it, as the 200-pixel strip below does.
  const Case cases[] = {
      {"missing file", [&] { TVN_LoadImageBrush(missing.c_str()); }},
      {"null name", [&] { TVN_LoadImageBrush(nullptr); }},
      {"not an image", [&] { TVN_LoadImageBrush(text.c_str()); }},
      {"too wide", [&] { TVN_LoadImageBrush(wide.c_str()); }},
      {"too tall", [&] { TVN_LoadImageBrush(tall.c_str()); }},
      {"memory: null", [&] { TVN_LoadImageBrushFromRGBA32(nullptr, 4, 4); }},
      {"memory: too wide", [&] { TVN_LoadImageBrushFromRGBA32(rgba.data(), kMaxBrush + 1, 4); }},
      {"memory: too tall", [&] { TVN_LoadImageBrushFromRGBA32(rgba.data(), 4, kMaxBrush + 1); }},
      {"memory: zero width", [&] { TVN_LoadImageBrushFromRGBA32(rgba.data(), 0, 4); }},
      {"memory: negative height", [&] { TVN_LoadImageBrushFromRGBA32(rgba.data(), 4, -3); }},
      {"strip: missing file", [&] { TVN_LoadImageBrushArray(missing.c_str()); }},
      {"strip: null name", [&] { TVN_LoadImageBrushArray(nullptr); }},
      {"strip: not an image", [&] { TVN_LoadImageBrushArray(text.c_str()); }},
      {"strip: taller than the brush limit", [&] { TVN_LoadImageBrushArray(tall.c_str()); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case starts from a fresh flat brush, so one bad input cannot hide the damage of an
    // earlier one.
    TVN_FillImageBrush(10, 20, 30);
    const uint16_t* before = ImageBrushSource;
    const std::vector<uint16_t> pixels = SourceCopy();
    k.call();
    // The pointer is compared as well as the pixels, to notice a source that was freed and built
    // again with the same content.
    EXPECT_EQ(ImageBrushSource, before);
    EXPECT_EQ(SourceCopy(), pixels);
    // A refused strip must not leave a strip behind either.
    EXPECT_EQ(tvn::ImageBrushArray, nullptr);
    EXPECT_STREQ(TVN_GetLastError(), "");
  }
}

// ---- Strips -----------------------------------------------------------------------

TEST_F(BrushImageTest, StripFramesAreSquaresOfTheImageHeight) {
  // 5 frames of 40 x 40; every pixel says which frame and where it is.
  auto px = [](int x, int y, int c) { return uint8_t(c == 0 ? x : c == 1 ? y : c == 2 ? x / 40 * 50 : 200 + x % 7); };
  // All coordinates fit a byte: x reaches 199, the frame mark 4 * 50 = 200 and alpha 206. Nothing
  // wraps, so each column of the strip stays recognisable.
  const std::string path = WritePng("strip.png", 200, 40, px);
  TVN_LoadImageBrushArray(path.c_str());
  ASSERT_NE(tvn::ImageBrushArray, nullptr);
  EXPECT_EQ(tvn::ImageBrushFrameCount, 5);
  EXPECT_EQ(tvn::ImageBrushArraySide, 40);
  // The source is a cleared frame until a frame is picked.
  ASSERT_NE(ImageBrushSource, nullptr);
  EXPECT_EQ(tvn::ImageBrushWidth, 40);
  EXPECT_EQ(tvn::ImageBrushHeight, 40);
  EXPECT_EQ(SourceCopy(), std::vector<uint16_t>(40 * 40 * 4, 0));

  // The frame is the fraction times the count, truncated: 0.19 x 5 = 0.95 gives frame 0, 0.2 x 5
  // gives frame 1 and 0.61 x 5 = 3.05 gives frame 3. A fraction of 1.0 would give 5, one past the
  // end, and is held to 4.
  struct Case {
    float fraction;
    int frame;
  };
  // Fractions of 1 or more pick the last frame, negative ones the first.
  const Case cases[] = {{0.5f, 2}, {0.0f, 0}, {0.19f, 0}, {0.2f, 1}, {0.99f, 4},
                        {1.0f, 4}, {7.5f, 4}, {-0.3f, 0}, {0.61f, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fraction);
    TVN_CopyFromImageBrushArray(k.fraction);
    ASSERT_EQ(tvn::ImageBrushWidth, 40);
    // Frame n starts at strip column n * 40, so frame 2 must match columns 80 to 119 of the
    // picture, again with each byte in the high half.
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(Src(x, y)[c], uint16_t(px(k.frame * 40 + x, y, c) << 8)) << x << "," << y << "," << c;
  }
}

TEST_F(BrushImageTest, StripFrameCountRoundsDown) {
  const std::string path = WritePng("odd.png", 130, 40, [](int x, int, int) { return uint8_t(x); });
  TVN_LoadImageBrushArray(path.c_str());
  EXPECT_EQ(tvn::ImageBrushFrameCount, 3);
  TVN_CopyFromImageBrushArray(0.99f);  // frame 2: columns 80..119
  EXPECT_EQ(Src(0, 0)[0], 80 << 8);
  EXPECT_EQ(Src(39, 39)[0], 119 << 8);
}

// 30 / 40 gives a count of 0, yet the load counts as done and leaves a cleared 40 x 40 source.
// Holding a fraction to the last frame would give index -1 here, so the copy has to stop first and
// leave the source cleared.
TEST_F(BrushImageTest, StripNarrowerThanOneFrameGivesNoFrame) {
  const std::string path = WritePng("narrow.png", 30, 40, [](int, int, int) { return uint8_t(99); });
  TVN_LoadImageBrushArray(path.c_str());
  EXPECT_EQ(tvn::ImageBrushFrameCount, 0);
  TVN_CopyFromImageBrushArray(0.5f);
  EXPECT_EQ(SourceCopy(), std::vector<uint16_t>(40 * 40 * 4, 0));
  EXPECT_STREQ(TVN_GetLastError(), "");
}

// SetUp has released everything, so the first call finds neither buffer. The second finds a source
// but no strip and must not touch the source.
TEST_F(BrushImageTest, FrameNeedsBothSourceAndStrip) {
  TVN_CopyFromImageBrushArray(0.5f);  // neither
  EXPECT_EQ(ImageBrushSource, nullptr);
  TVN_FillImageBrush(1, 2, 3);
  const std::vector<uint16_t> filled = SourceCopy();
  TVN_CopyFromImageBrushArray(0.5f);  // no strip
  EXPECT_EQ(SourceCopy(), filled);
}

// Two frames, so 0.5 picks frame 1, columns 40 to 79, whose values are x + 1 = 41 to 80. The 8 x 8
// source cannot hold a frame and has to be made anew at 40 x 40.
TEST_F(BrushImageTest, FrameReplacesASourceOfAnotherSize) {
  const std::string path = WritePng("strip2.png", 80, 40, [](int x, int, int) { return uint8_t(x + 1); });
  TVN_LoadImageBrushArray(path.c_str());
  TVN_FillImageBrush(1, 2, 3);  // Size 8: no longer a frame's size
  ASSERT_EQ(tvn::ImageBrushWidth, 8);
  TVN_CopyFromImageBrushArray(0.5f);
  ASSERT_EQ(tvn::ImageBrushWidth, 40);
  ASSERT_EQ(tvn::ImageBrushHeight, 40);
  EXPECT_EQ(Src(0, 0)[0], 41 << 8);
  EXPECT_EQ(Src(39, 39)[0], 80 << 8);
}

// ---- Colour brushes and the blend buffer's picture ---------------------------------

TEST_F(BrushImageTest, FillMakesAFlatBrushOfTheSize) {
  // Differs from the Size 8 set in SetUp, so the new side must come from the current Size.
  TVN_SetSize(6);
  TVN_FillImageBrush(255, 128, 1);
  ASSERT_NE(ImageBrushSource, nullptr);
  EXPECT_EQ(tvn::ImageBrushWidth, 6);
  EXPECT_EQ(tvn::ImageBrushHeight, 6);
  // Each 8-bit value is multiplied by 257, which puts the byte in both halves: 128 becomes 0x8080
  // and 255 reaches the full 0xFFFF. Alpha is always full.
  for (int i = 0; i < 36; ++i) {
    const uint16_t* p = ImageBrushSource + i * 4;
    ASSERT_EQ(p[0], 0xFFFF);
    ASSERT_EQ(p[1], 0x8080);
    ASSERT_EQ(p[2], 0x0101);
    ASSERT_EQ(p[3], 0xFFFF);
  }
}

// With nothing to recolour, the call behaves like a fill: a square of the Size with full alpha.
TEST_F(BrushImageTest, ColorWithoutASourceMakesAnOpaqueOne) {
  TVN_SetSize(5);
  TVN_ColorImageBrush(3, 2, 1);
  ASSERT_NE(ImageBrushSource, nullptr);
  EXPECT_EQ(tvn::ImageBrushWidth, 5);
  for (int i = 0; i < 25; ++i) {
    const uint16_t* p = ImageBrushSource + i * 4;
    ASSERT_EQ(p[0], 3 * 257);
    ASSERT_EQ(p[1], 2 * 257);
    ASSERT_EQ(p[2], 257);
    ASSERT_EQ(p[3], 0xFFFF);
  }
}

// The picture is 3 x 2 while the Size is still 8, so the test also shows that recolouring works in
// place and does not rebuild the brush at the Size.
TEST_F(BrushImageTest, ColorKeepsEachPixelsAlphaAndTheSize) {
  const int w = 3, h = 2;
  std::vector<uint8_t> rgba(w * h * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 13);
  TVN_LoadImageBrushFromRGBA32(rgba.data(), w, h);
  TVN_ColorImageBrush(200, 100, 50);
  EXPECT_EQ(tvn::ImageBrushWidth, w);
  EXPECT_EQ(tvn::ImageBrushHeight, h);
  for (int i = 0; i < w * h; ++i) {
    const uint16_t* p = ImageBrushSource + i * 4;
    ASSERT_EQ(p[0], 200 * 257);
    ASSERT_EQ(p[1], 100 * 257);
    ASSERT_EQ(p[2], 50 * 257);
    // Alpha keeps its loaded form, the byte in the high half only, beside colours widened by 257.
    // The first pixel has alpha 3 * 13 = 39 and keeps 0x2700.
    ASSERT_EQ(p[3], rgba[i * 4 + 3] << 8);
  }
}

// The pattern covers the full 64-pixel rows while the brush is 5 wide, so a copy that stepped
// through the buffer by the Size would mix up rows. Low bytes must survive, as this copy stays in
// 16 bits.
TEST_F(BrushImageTest, CopyToTakesTheBlendBuffersTopLeftSquare) {
  TVN_SetSize(5);
  FillBlend(Pattern16);
  TVN_CopyToImageBrush();
  ASSERT_NE(ImageBrushSource, nullptr);
  EXPECT_EQ(tvn::ImageBrushWidth, 5);
  EXPECT_EQ(tvn::ImageBrushHeight, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(Src(x, y)[c], Pattern16(x, y, c));
}

// The brush is still made at the Size, with all four channels zero, so an existing source does not
// imply that there was a buffer to copy.
TEST_F(BrushImageTest, CopyToWithoutABlendBufferGivesAClearBrush) {
  TVN_SetBlendBufferCount(0);
  TVN_SetSize(4);
  TVN_CopyToImageBrush();
  ASSERT_NE(ImageBrushSource, nullptr);
  EXPECT_EQ(SourceCopy(), std::vector<uint16_t>(4 * 4 * 4, 0));
}

// ---- Sizing -------------------------------------------------------------------------

TEST_F(BrushImageTest, SourceOfTheSizeIsCopiedExactly) {
  // Source16 leaves the Size at 16, the side of the source, so sizing has nothing to resample and
  // must keep each value.
  Source16(16, Pattern16);
  const std::vector<uint16_t> source = SourceCopy();
  TVN_SizeImageBrush();
  ASSERT_NE(tvn::ImageBrushSized, nullptr);
  EXPECT_EQ(tvn::ImageBrushSizedSide, 16);
  EXPECT_EQ(SizedCopy(), source);
}

// Reducing averages the area under each sized pixel on the 16-bit values:
// a 2:1 reduction gives the exact mean of each 2 x 2 block.
TEST_F(BrushImageTest, ReductionAveragesSixteenBitAreas) {
  // Block (bx, by) holds v, v + 2, v + 4, v + 6: its mean v + 3 is exact.
  auto block = [](int x, int y, int c) {
    const int v = 0x0123 + 0x0345 * (x / 2) + 0x0567 * (y / 2) + 0x1111 * c;
    // The offsets within a block are 0, 2, 4 and 6, so block (0, 0) of channel 0 holds 0x0123,
    // 0x0125, 0x0127 and 0x0129 with mean 0x0126. The sum always divides by four, so no rounding
    // rule enters the result.
    return uint16_t(v + 2 * ((x & 1) + 2 * (y & 1)));
  };
  Source16(16, block);
  // The source stays 16 x 16 when the Size changes; only the sizing call that follows applies the
  // new side.
  TVN_SetSize(8);
  TVN_SizeImageBrush();
  ASSERT_EQ(tvn::ImageBrushSizedSide, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 4; ++c) {
        const int mean = 0x0123 + 0x0345 * x + 0x0567 * y + 0x1111 * c + 3;
        ASSERT_EQ(tvn::ImageBrushSized[(y * 8 + x) * 4 + c], uint16_t(mean)) << x << "," << y << "," << c;
      }
}

// The filter is area average when the brush is smaller than the source and
// Lanczos3 otherwise, always on 16-bit RGBA.
TEST_F(BrushImageTest, SizingUsesTheFilterOfTheDirection) {
  // Neither 16 to 11 nor 8 to 13 is a whole ratio, so pixels are weighted across edges and a wrong
  // filter would give different values.
  struct Case {
    const char* what;
    int32_t from, to, filter;
  };
  const Case cases[] = {{"reduce", 16, 11, tvn::imaging::kFilterAreaAverage},
                        {"enlarge", 8, 13, tvn::imaging::kFilterLanczos3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Source16(k.from, Pattern16);
    const std::vector<uint16_t> source = SourceCopy();
    TVN_SetSize(k.to);
    TVN_SizeImageBrush();
    ASSERT_EQ(tvn::ImageBrushSizedSide, k.to);
    std::vector<uint16_t> expected(size_t(k.to) * k.to * 4);
    // The same resize is run directly on the copied source as the reference. Strides are in bytes:
    // four channels of two bytes make 8 per pixel.
    ASSERT_EQ(tvn::imaging::resize16(source.data(), k.from, k.from, k.from * 8, expected.data(), k.to, k.to, k.to * 8,
                                     4, k.filter, 0),
              1);
    EXPECT_EQ(SizedCopy(), expected);
  }
}

// Channel 3 is 0x4567, whose two bytes differ. Cut to 8 bits it could come back only as 0x4500 or
// 0x4545, so an exact match proves that the values stayed 16-bit.
TEST_F(BrushImageTest, EnlargingKeepsSixteenBitValues) {
  // A flat colour with low bytes stays exactly that colour; through 8 bits
  // it would lose them.
  Source16(8, [](int, int, int c) { return uint16_t(0x1234 + c * 0x1111); });
  TVN_SetSize(20);
  TVN_SizeImageBrush();
  ASSERT_EQ(tvn::ImageBrushSizedSide, 20);
  for (int i = 0; i < 20 * 20; ++i)
    for (int c = 0; c < 4; ++c) ASSERT_EQ(tvn::ImageBrushSized[i * 4 + c], 0x1234 + c * 0x1111) << i;
}

// The width already equals the Size and only the height has to double. The picture is stretched to
// the square without keeping its proportions, and Lanczos applies because no side is reduced.
TEST_F(BrushImageTest, SourceNotSquareIsResampledToTheSquare) {
  const int w = 8, h = 4;
  std::vector<uint8_t> rgba(w * h * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 5);
  TVN_LoadImageBrushFromRGBA32(rgba.data(), w, h);
  const std::vector<uint16_t> source = SourceCopy();
  TVN_SetSize(8);
  TVN_SizeImageBrush();
  ASSERT_EQ(tvn::ImageBrushSizedSide, 8);
  std::vector<uint16_t> expected(8 * 8 * 4);
  ASSERT_EQ(tvn::imaging::resize16(source.data(), w, h, w * 8, expected.data(), 8, 8, 64, 4,
                                   tvn::imaging::kFilterLanczos3, 0),
            1);
  EXPECT_EQ(SizedCopy(), expected);
}

// Each sizing call reads the current Size anew; changing the Size or the source does not by itself
// update the sized brush. Code that paints from it has to size again first.
TEST_F(BrushImageTest, SizingFollowsTheSizeAndNeedsASource) {
  TVN_SizeImageBrush();  // no source: nothing
  EXPECT_EQ(tvn::ImageBrushSized, nullptr);

  TVN_FillImageBrush(9, 9, 9);
  TVN_SizeImageBrush();
  ASSERT_EQ(tvn::ImageBrushSizedSide, 8);
  TVN_SetSize(12);
  TVN_SizeImageBrush();
  EXPECT_EQ(tvn::ImageBrushSizedSide, 12);
  for (int i = 0; i < 12 * 12 * 4; i += 4) ASSERT_EQ(tvn::ImageBrushSized[i], 9 * 257) << i;

  // A new source leaves the sized brush alone until the next sizing.
  const std::vector<uint16_t> sized = SizedCopy();
  TVN_FillImageBrush(200, 0, 0);
  EXPECT_EQ(SizedCopy(), sized);
}

// ---- Into the blend buffer --------------------------------------------------------------

TEST_F(BrushImageTest, CopyFromWithZeroReplacesTheSquareExactly) {
  Source16(6, Pattern16);
  // Source16 left the buffer full of the very pattern the brush holds. Without this refill, a copy
  // that did nothing would pass inside the square.
  FillBlend([](int, int, int) { return uint16_t(0x4242); });
  TVN_CopyFromImageBrush(0);
  // Runs over the whole 64 x 64 buffer, so a write outside the 6 x 6 square is caught too.
  for (int y = 0; y < kMaxBrush; ++y)
    for (int x = 0; x < kMaxBrush; ++x)
      for (int c = 0; c < 4; ++c) {
        const uint16_t want = (x < 6 && y < 6) ? Pattern16(x, y, c) : uint16_t(0x4242);
        ASSERT_EQ(Blend(x, y)[c], want) << x << "," << y << "," << c;
      }
}

// old x k + brush x (255 - k), shifted down by 8, with k = trunc(percent x 2.559).
TEST_F(BrushImageTest, CopyFromBlendsByPercent) {
  struct Case {
    int32_t percent;
    uint16_t expected[3];  // for the three (old, brush) pairs below
  };
  const uint16_t olds[3] = {0x8000, 0xFFFF, 0x0000};
  const uint16_t brush[3] = {0xFF00, 0x1234, 0xFFFF};
  // Traced for 50 percent and the first pair: k = trunc(127.95) = 127, and (0x8000 x 127 + 0xFF00
  // x 128) >> 8 = 0xBF00. The weights add up to 255 while the shift divides by 256, so even 100
  // percent leaves 0x7F80 of an old 0x8000. Percent 0 is an exact copy and has its own test above.
  const Case cases[] = {{1, {0xFD03, 0x13FD, 0xFCFF}},
                        {39, {0xCCE4, 0x6E17, 0x9BFF}},
                        {50, {0xBF00, 0x8819, 0x7FFF}},
                        {100, {0x7F80, 0xFEFF, 0x0000}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.percent);
    // Brush column x holds pair x on every channel; the blend buffer the old values.
    Source16(3, [&](int x, int, int) { return brush[x % 3]; });
    // Has to follow Source16, which wrote the brush values into this same buffer. Columns repeat
    // every three, so column 3, just outside the square, holds olds[0] again.
    FillBlend([&](int x, int, int) { return olds[x % 3]; });
    TVN_CopyFromImageBrush(k.percent);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c) ASSERT_EQ(Blend(x, y)[c], k.expected[x]) << x << "," << y << "," << c;
    EXPECT_EQ(Blend(3, 0)[0], olds[0]);  // outside the square
  }
}

// The test never sizes the brush itself: the copy has to bring the 8 x 8 source to the Size of 12
// on its own. Pixel (11, 11) is the last one inside the square and (12, 12) lies just outside.
TEST_F(BrushImageTest, CopyFromSizesFirst) {
  TVN_FillImageBrush(10, 20, 30);  // 8 x 8
  TVN_SetSize(12);
  FillBlend([](int, int, int) { return uint16_t(0); });
  TVN_CopyFromImageBrush(0);
  EXPECT_EQ(tvn::ImageBrushSizedSide, 12);
  EXPECT_EQ(Blend(11, 11)[0], 10 * 257);
  EXPECT_EQ(Blend(11, 11)[3], 0xFFFF);
  EXPECT_EQ(Blend(12, 12)[0], 0);
}

// The two halves take away one requirement each: first the source, then the buffer. The rotated
// copy returns 0 here because that is its weight for percent 0, not as a sign of failure.
TEST_F(BrushImageTest, CopyFromWithoutBlendBufferOrSourceDoesNothing) {
  const std::vector<uint16_t> before = BlendCopy();
  TVN_CopyFromImageBrush(0);  // no source
  EXPECT_EQ(BlendCopy(), before);
  TVN_FillImageBrush(1, 1, 1);
  TVN_SetBlendBufferCount(0);
  TVN_CopyFromImageBrush(0);
  EXPECT_EQ(TVN_CopyFromImageBrushRotate(0), 0);
  EXPECT_STREQ(TVN_GetLastError(), "");
}

// A Size kept from a page with larger brushes never reaches past the blend
// buffer of a page with smaller ones.
TEST_F(BrushImageTest, SquareIsHeldToTheBlendBuffer) {
  TVN_SetSize(kMaxBrush);
  // The new page allows only 16-pixel brushes, but the Size stays 64, so a copy must be clipped to
  // the buffer and not trust the Size.
  CreatePage(16, 8, 16);
  ASSERT_EQ(tvn::Size, kMaxBrush);
  TVN_FillImageBrush(50, 60, 70);
  TVN_CopyFromImageBrush(0);
  EXPECT_EQ(Blend(15, 15)[0], 50 * 257);
  TVN_RotateImageBrush(0);
  EXPECT_EQ(TVN_CopyFromImageBrushRotate(0), 0);
  // The rotated copy comes from 8-bit data and gives 0x3200, where the plain copy gave 0x3232. The
  // different low byte proves that the second copy really wrote.
  EXPECT_EQ(Blend(15, 15)[0], 50 << 8);
  // In the other direction the brush keeps its full 64 x 64 side: the 16 x 16 pixels that the
  // buffer has are copied and the rest is clear.
  TVN_CopyToImageBrush();
  ASSERT_EQ(tvn::ImageBrushWidth, kMaxBrush);
  EXPECT_EQ(Src(15, 15)[0], 50 << 8);
  EXPECT_EQ(Src(16, 16)[0], 0);
}

// A dab that paints from the blend buffer lays the image brush over the page
// with brush pixel (bx, by) on page pixel (x - Size/2 + bx, y - Size/2 + by).
TEST_F(BrushImageTest, DabPaintsTheBrushFromTheBlendBuffer) {
  CreatePage(32, 32, kMaxBrush);
  ASSERT_EQ(TVN_CreateLayer(2, 32, 32), 1);
  TVN_SetLayer(2);
  TVN_SetSize(8);
  TVN_SetTool(1.0f, 0, 0, 0, 0, 0, 1, 256, 0, 0, 0, 0, 0, "", "", 0);
  TVN_SetAlpha(100);
  TVN_SetSolidBrushMode(1);
  // Brush settings other tests may have left behind.
  TVN_SetAlphaLocked(0);
  TVN_SetColorLocked(0);
  TVN_SetBlobLocked(0);
  TVN_SetAlphaLevel(0);
  TVN_SetImageBrushMode(0);
  TVN_SetPixColorVary(0);
  TVN_SetPixLumVary(0);
  TVN_SetRotateBrushMode(0, 0);
  std::vector<uint8_t> rgba(8 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = &rgba[(y * 8 + x) * 4];
      p[0] = uint8_t(x * 30), p[1] = uint8_t(y * 30), p[2] = uint8_t(255 - x * y), p[3] = 255;
    }
  TVN_LoadImageBrushFromRGBA32(rgba.data(), 8, 8);
  // The dab takes its colours from the blend buffer, so the brush has to be loaded there before
  // the dab is drawn.
  TVN_CopyFromImageBrush(0);
  TVN_DrawDabGrit(16, 16, 0, 0, 0);
  // The mode is global and outlives the page, so it is put back for later tests.
  TVN_SetSolidBrushMode(0);
  // Full coverage over a clear layer leaves the brush colour, give or take
  // the last bit of the coverage weighting.
  for (int by = 2; by < 6; ++by)
    for (int bx = 2; bx < 6; ++bx)
      for (int c = 0; c < 4; ++c) {
        const int want = rgba[(by * 8 + bx) * 4 + c] << 8;
        // The dab centre is 16 and half the Size is 4, so brush pixel 0 lies on page pixel 12.
        const int got = Px(2, 12 + bx, 12 + by)[c];
        ASSERT_NEAR(got, want, 1) << bx << "," << by << "," << c;
      }
}

// ---- Rotation ------------------------------------------------------------------------

class BrushImageRotateTest : public BrushImageTest {
 protected:
  // A 9 x 9 sized brush whose every pixel and alpha differ.
  void SizedPattern() {
    // Alpha runs from 10 to 90 and is never 0, so a transparent pixel in a rotated result can only
    // come from an area the brush did not cover.
    std::vector<uint8_t> rgba(9 * 9 * 4);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) {
        uint8_t* p = &rgba[(y * 9 + x) * 4];
        p[0] = uint8_t(x * 25), p[1] = uint8_t(y * 25), p[2] = uint8_t(x * 9 + y), p[3] = uint8_t(10 + y * 9 + x);
      }
    // The Size equals the picture's side, so sizing copies without a filter and the bytes set
    // above stay exact for the rotation tests.
    TVN_SetSize(9);
    TVN_LoadImageBrushFromRGBA32(rgba.data(), 9, 9);
    TVN_SizeImageBrush();
  }
};

// The pattern has low bytes set, so this shows how the 16-bit brush becomes 8-bit: by dropping the
// low byte, not by rounding. At angle 0 the result must equal that 8-bit picture, untouched by any
// filter.
TEST_F(BrushImageRotateTest, NoTurnKeepsTheEightBitBrush) {
  Source16(9, Pattern16);
  TVN_SizeImageBrush();
  TVN_RotateImageBrush(0);
  ASSERT_TRUE(tvn::ImageBrushRotReady);
  ASSERT_EQ(tvn::ImageBrushRotSide, 9);
  for (int i = 0; i < 9 * 9 * 4; ++i) {
    ASSERT_EQ(tvn::ImageBrushRotSource[i], tvn::ImageBrushSized[i] >> 8) << i;
    ASSERT_EQ(tvn::ImageBrushRotated[i], tvn::ImageBrushSized[i] >> 8) << i;
  }
}

// The host's angle turns the brush counter-clockwise on screen: after 90
// degrees the top-right pixel is the top-left one, colour and alpha alike.
TEST_F(BrushImageRotateTest, QuarterTurnMovesEveryPixel) {
  // Pixel (x, y) of the result comes from (8 - y, x): (0, 0) takes the old (8, 0), and the centre
  // (4, 4) maps to itself. The odd side puts the centre on a whole pixel, so a quarter turn is an
  // exact move without blending.
  SizedPattern();
  TVN_RotateImageBrush(90);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(Rot(x, y)[c], RotSrc(8 - y, x)[c]) << x << "," << y << "," << c;
}

// A corner pixel lies 4 x 1.41 = 5.7 pixels from the centre, but at 45 degrees the turned square
// reaches only about 4.5 in that direction, so nothing covers it. The centre pixel is the pivot
// and keeps its value.
TEST_F(BrushImageRotateTest, UncoveredCornersBecomeTransparent) {
  SizedPattern();
  TVN_RotateImageBrush(45);
  EXPECT_EQ(Rot(0, 0)[3], 0);
  EXPECT_EQ(Rot(8, 0)[3], 0);
  EXPECT_EQ(Rot(0, 8)[3], 0);
  EXPECT_EQ(Rot(8, 8)[3], 0);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(Rot(4, 4)[c], RotSrc(4, 4)[c]) << c;
}

// A source alone is not enough. Rotation works from the sized brush and does not make one itself,
// unlike the plain copy into the blend buffer, so the caller has to size first.
TEST_F(BrushImageRotateTest, NothingToTurnWithoutASizedBrush) {
  TVN_FillImageBrush(1, 2, 3);
  TVN_RotateImageBrush(30);
  EXPECT_EQ(tvn::ImageBrushRotated, nullptr);
  EXPECT_FALSE(tvn::ImageBrushRotReady);
}

// Sizing drops the rotation even when neither source nor Size has changed. The order is therefore
// size, rotate, then copy the rotated brush.
TEST_F(BrushImageRotateTest, SizingInvalidatesTheRotation) {
  SizedPattern();
  TVN_RotateImageBrush(0);
  ASSERT_TRUE(tvn::ImageBrushRotReady);
  TVN_SizeImageBrush();
  EXPECT_FALSE(tvn::ImageBrushRotReady);
  // Until the next rotation the rotated brush is not loaded.
  FillBlend([](int, int, int) { return uint16_t(0x5555); });
  // The return value is 0 whether or not anything was loaded, so only the untouched buffer shows
  // that the copy was skipped.
  EXPECT_EQ(TVN_CopyFromImageBrushRotate(0), 0);
  EXPECT_EQ(Blend(0, 0)[0], 0x5555);
  TVN_RotateImageBrush(0);
  EXPECT_TRUE(tvn::ImageBrushRotReady);
  TVN_CopyFromImageBrushRotate(0);
  // Pixel (1, 0) is checked because red is x * 25, which is 0 at pixel (0, 0).
  EXPECT_EQ(Blend(1, 0)[0], 25 << 8);
}

// c << 8 for percent 0, else c x (255 - k) + (k x old) >> 8.
TEST_F(BrushImageRotateTest, CopyFromRotateBlendsByPercent) {
  struct Case {
    int32_t percent;
    int32_t k;
    uint16_t expected[3];  // for the three (old, c) pairs below
  };
  const uint16_t olds[3] = {0x8000, 0xFFFF, 0x0000};
  const uint8_t cs[3] = {0xAB, 0x12, 0xFF};
  // Traced for 50 percent and the first pair: 0xAB x 128 + ((127 x 0x8000) >> 8) = 21888 + 16256 =
  // 0x9500. Only the old value is shifted, as c is 8-bit and its product is already on the 16-bit
  // scale. Percent 0 needs its own rule: the general formula would give 0xAB x 255 = 0xAA55 and
  // not 0xAB00.
  const Case cases[] = {{0, 0, {0xAB00, 0x1200, 0xFF00}},
                        {1, 2, {0xA9FF, 0x13C9, 0xFC03}},
                        {39, 99, {0x99B4, 0x6DF7, 0x9B64}},
                        {50, 127, {0x9500, 0x87FF, 0x7F80}},
                        {100, 255, {0x7F80, 0xFEFF, 0x0000}}};
  std::vector<uint8_t> rgba(3 * 3 * 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c) rgba[(y * 3 + x) * 4 + c] = cs[x];
  TVN_SetSize(3);
  TVN_LoadImageBrushFromRGBA32(rgba.data(), 3, 3);
  TVN_SizeImageBrush();
  TVN_RotateImageBrush(0);
  // The brush is rotated once and used for all percents, since copying does not use it up. The
  // blend buffer does change, so it is refilled each time.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.percent);
    FillBlend([&](int x, int, int) { return olds[x % 3]; });
    EXPECT_EQ(TVN_CopyFromImageBrushRotate(k.percent), k.k);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c) ASSERT_EQ(Blend(x, y)[c], k.expected[x]) << x << "," << y << "," << c;
    EXPECT_EQ(Blend(3, 3)[0], olds[0]);
  }
}

// The weight is truncated toward zero and not held to 0..255: -10 gives trunc(-25.59) = -25 and
// 200 gives trunc(511.8) = 511. No brush exists here, so the weight must not depend on one.
TEST_F(BrushImageRotateTest, RotateReturnsTheWeightEvenWithNothingToLoad) {
  const int32_t cases[][2] = {{0, 0}, {1, 2}, {39, 99}, {50, 127}, {100, 255}, {-10, -25}, {200, 511}};
  for (const auto& k : cases) EXPECT_EQ(TVN_CopyFromImageBrushRotate(k[0]), k[1]) << k[0];
}

// ---- Saving -----------------------------------------------------------------------

TEST_F(BrushImageTest, SavedBrushReadsBackWithTheSameHighBytes) {
  Source16(7, Pattern16);
  const std::string path = (dir_ / "saved.png").string();
  TVN_SaveImageBrush(path.c_str());
  int w = 0, h = 0;
  uint8_t* rgba = tvn::imaging::read_image_rgba(path.c_str(), &w, &h);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 7);
  // The file stores 8 bits a channel, so saving loses the low byte of each value; only the high
  // bytes can be compared.
  for (int i = 0; i < 7 * 7 * 4; ++i) EXPECT_EQ(rgba[i], ImageBrushSource[i] >> 8) << i;
  // The decoded pixels belong to the caller and are released with free, not delete.
  std::free(rgba);

  // 8 bits a sample with alpha (colour type 6) at 2834 pixels a metre.
  std::ifstream in(path, std::ios::binary);
  // The PNG signature takes 8 bytes, the IHDR length and type 8 more, width and height another 8.
  // That puts the bit depth at byte 24 and the colour type at byte 25.
  std::vector<char> head(26);
  in.read(head.data(), 26);
  EXPECT_EQ(head[24], 8);
  EXPECT_EQ(head[25], 6);
  double xres = 0, yres = 0;
  int unit = -1;
  ASSERT_TRUE(tvn::imaging::read_image_dims(path.c_str(), &w, &h, &xres, &yres, &unit));
  // 72 dots per inch is 72 / 0.0254 = 2834.6 pixels a metre, cut to a whole number. Unit 1 is
  // PNG's code for the metre.
  EXPECT_EQ(xres, 2834);
  EXPECT_EQ(yres, 2834);
  EXPECT_EQ(unit, 1);
}

// None of these three refusals sets an error text, so a host cannot learn from TVN_GetLastError
// that no file was written.
TEST_F(BrushImageTest, SaveNeedsANameABrushAndAWritablePlace) {
  const std::string path = (dir_ / "none.png").string();
  TVN_SaveImageBrush(path.c_str());  // no brush
  EXPECT_FALSE(fs::exists(path));
  TVN_FillImageBrush(1, 2, 3);
  TVN_SaveImageBrush(nullptr);
  TVN_SaveImageBrush((dir_ / "no" / "such" / "dir.png").string().c_str());
  EXPECT_STREQ(TVN_GetLastError(), "");
}

// ---- Lifetime and bad input ------------------------------------------------------------

TEST_F(BrushImageTest, BrushesOutliveThePage) {
  const std::string path = WritePng("strip3.png", 16, 8, [](int x, int, int) { return uint8_t(x); });
  TVN_LoadImageBrushArray(path.c_str());
  // The 16 x 8 strip has two frames and 0.5 picks the second, whose first column holds 8. That is
  // the value expected at the end, after a new page is made.
  TVN_CopyFromImageBrushArray(0.5f);
  TVN_SizeImageBrush();
  TVN_RotateImageBrush(0);
  const std::vector<uint16_t> source = SourceCopy();
  TVN_DeleteImage();
  EXPECT_EQ(SourceCopy(), source);
  EXPECT_NE(tvn::ImageBrushSized, nullptr);
  EXPECT_NE(tvn::ImageBrushRotated, nullptr);
  EXPECT_NE(tvn::ImageBrushArray, nullptr);

  // Deleting the page took the blend buffer away, so a new page is needed before the kept brush
  // can be copied into one.
  CreatePage(16, 8, kMaxBrush);
  TVN_CopyFromImageBrush(0);
  EXPECT_EQ(Blend(0, 0)[0], 8 << 8);
}

// Without a page there is no blend buffer; every call stays safe.
TEST_F(BrushImageTest, EveryCallIsSafeWithoutAPage) {
  const std::string path = WritePng("small.png", 4, 4, [](int, int, int) { return uint8_t(77); });
  const std::string saved = (dir_ / "nopage.png").string();
  std::vector<uint8_t> rgba(4 * 4 * 4, 3);
  TVN_DeleteImage();
  // Round 0 as after the page was deleted, round 1 as before any page was
  // made (no brush limit yet, so nothing loads).
  const int32_t maxBrush = tvn::MaxBrushSize;
  // The calls run in an order that lets each find what the earlier ones left, so strip, source,
  // sized and rotated brushes are all tried without a blend buffer.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) tvn::MaxBrushSize = 0;
    TVN_LoadImageBrush(path.c_str());
    TVN_LoadImageBrushFromRGBA32(rgba.data(), 4, 4);
    TVN_LoadImageBrushArray(path.c_str());
    TVN_CopyFromImageBrushArray(0.5f);
    TVN_FillImageBrush(1, 2, 3);
    TVN_ColorImageBrush(4, 5, 6);
    TVN_CopyToImageBrush();
    TVN_SizeImageBrush();
    TVN_RotateImageBrush(33);
    TVN_CopyFromImageBrush(10);
    // The weight depends on the percent alone and is returned in both rounds.
    EXPECT_EQ(TVN_CopyFromImageBrushRotate(50), 127);
    TVN_SaveImageBrush(saved.c_str());
    // Frees what this round made, so that the next one really starts without any brush.
    tvn::ReleaseImageBrushes();
  }
  // The limit is a global that the test changed by hand, so it is put back before TearDown and
  // later tests.
  tvn::MaxBrushSize = maxBrush;
  EXPECT_STREQ(TVN_GetLastError(), "");
}

TEST_F(BrushImageTest, SizeZeroMakesNoBrush) {
  TVN_SetSize(0);
  TVN_FillImageBrush(1, 2, 3);
  TVN_ColorImageBrush(1, 2, 3);
  TVN_CopyToImageBrush();
  EXPECT_EQ(ImageBrushSource, nullptr);
  // Loading from memory does not depend on the Size, so there is a source now and it is the sizing
  // itself that has to refuse a side of 0.
  std::vector<uint8_t> rgba(4 * 4 * 4, 3);
  TVN_LoadImageBrushFromRGBA32(rgba.data(), 4, 4);
  TVN_SizeImageBrush();
  TVN_CopyFromImageBrush(0);
  EXPECT_EQ(tvn::ImageBrushSized, nullptr);
  EXPECT_STREQ(TVN_GetLastError(), "");
}

// ---- Failures -------------------------------------------------------------------------

TEST_F(BrushImageTest, EveryCallReportsItsOwnFailure) {
  // The calls take arguments that would normally end quietly, such as a null pointer or a file
  // that was never written. A text can therefore only come from the armed throw. The rotated copy
  // returns 0 on failure, where 50 percent would otherwise give 127.
  struct Case {
    const char* text;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"LoadImageBrush Excpt", [] { TVN_LoadImageBrush("x.png"); }},
      {"LoadImageBrushFromRGBA32 Excpt", [] { TVN_LoadImageBrushFromRGBA32(nullptr, 1, 1); }},
      {"LoadImageBrushArray Excpt", [] { TVN_LoadImageBrushArray("x.png"); }},
      {"CopyFromImageBrushArray Excpt", [] { TVN_CopyFromImageBrushArray(0.5f); }},
      {"FillImageBrush Excpt", [] { TVN_FillImageBrush(1, 2, 3); }},
      {"ColorImageBrush Excpt", [] { TVN_ColorImageBrush(1, 2, 3); }},
      {"CopyToImageBrush Excpt", [] { TVN_CopyToImageBrush(); }},
      {"SizeImageBrush Excpt", [] { TVN_SizeImageBrush(); }},
      {"RotateImageBrush Excpt", [] { TVN_RotateImageBrush(10); }},
      {"CopyFromImageBrush Excpt", [] { TVN_CopyFromImageBrush(0); }},
      {"CopyFromImageBrushRotate Excpt", [] { EXPECT_EQ(TVN_CopyFromImageBrushRotate(50), 0); }},
      {"SaveImageBrush Excpt", [] { TVN_SaveImageBrush("x.png"); }},
  };
  for (const Case& k : cases) {
    TVN_SetLastError("");
    tvn::fault::ArmThrow(1);
    k.call();
    EXPECT_STREQ(TVN_GetLastError(), k.text);
  }
}

// A buffer that cannot be had fails the call with its text; a source that
// could not be made is left empty.
TEST_F(BrushImageTest, AllocationFailuresGiveTheCallsText) {
  const std::string path = WritePng("alloc.png", 6, 6, [](int, int, int) { return uint8_t(1); });
  const std::string strip = WritePng("allocstrip.png", 12, 6, [](int, int, int) { return uint8_t(2); });
  std::vector<uint8_t> rgba(4 * 4 * 4, 3);
  // skip chooses which allocation of a call fails. Loading a strip makes the strip first and its
  // cleared frame second: with skip 0 the old source survives, with skip 1 it is already gone.
  // Rotation is tried at its first, second and third allocation.
  struct Case {
    const char* what;
    std::function<void()> before;  // runs with allocation working
    int skip;                      // allocations that still succeed
    std::function<void()> call;
    const char* text;
    bool sourceGone;
  };
  // The frame case loads a 6 x 6 strip and then fills at 8 x 8, so the copy is forced to make a
  // new source. The colour case releases the brush first, as recolouring an existing one works in
  // place. The plain copy reports the text of SizeImageBrush because it fails inside the sizing
  // step.
  const Case cases[] = {
      {"file", [] {}, 0, [&] { TVN_LoadImageBrush(path.c_str()); }, "LoadImageBrush Excpt", true},
      {"memory", [] {}, 0, [&] { TVN_LoadImageBrushFromRGBA32(rgba.data(), 4, 4); }, "LoadImageBrushFromRGBA32 Excpt",
       true},
      {"strip", [] {}, 0, [&] { TVN_LoadImageBrushArray(strip.c_str()); }, "LoadImageBrushArray Excpt", false},
      {"strip's frame", [] {}, 1, [&] { TVN_LoadImageBrushArray(strip.c_str()); }, "LoadImageBrushArray Excpt",
       true},
      {"frame of another size", [&] { TVN_LoadImageBrushArray(strip.c_str()); TVN_FillImageBrush(1, 1, 1); }, 0,
       [] { TVN_CopyFromImageBrushArray(0.5f); }, "CopyFromImageBrushArray Excpt", true},
      {"fill", [] {}, 0, [] { TVN_FillImageBrush(1, 2, 3); }, "FillImageBrush Excpt", true},
      {"colour", [] { tvn::ReleaseImageBrushes(); }, 0, [] { TVN_ColorImageBrush(1, 2, 3); },
       "ColorImageBrush Excpt", true},
      {"copy to", [] {}, 0, [] { TVN_CopyToImageBrush(); }, "CopyToImageBrush Excpt", true},
      {"size", [] {}, 0, [] { TVN_SizeImageBrush(); }, "SizeImageBrush Excpt", false},
      {"copy from", [] {}, 0, [] { TVN_CopyFromImageBrush(0); }, "SizeImageBrush Excpt", false},
      {"rotate", [] { TVN_SizeImageBrush(); }, 0, [] { TVN_RotateImageBrush(10); }, "RotateImageBrush Excpt",
       false},
      {"rotate's 8-bit source", [] { TVN_SizeImageBrush(); }, 1, [] { TVN_RotateImageBrush(10); },
       "RotateImageBrush Excpt", false},
      {"rotate's result", [] { TVN_SizeImageBrush(); }, 2, [] { TVN_RotateImageBrush(10); },
       "RotateImageBrush Excpt", false},
      {"save", [] {}, 0, [&] { TVN_SaveImageBrush((dir_ / "alloc_saved.png").string().c_str()); },
       "SaveImageBrush Excpt", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case starts with a flat 8 x 8 source and no sized or rotated brush, so sizing and
    // rotating really have to allocate.
    tvn::ReleaseImageBrushes();
    TVN_SetSize(8);
    TVN_FillImageBrush(100, 100, 100);
    FillBlend([](int, int, int) { return uint16_t(0x3333); });
    k.before();
    // Taken after the preparation and before the failing call, so only changes made by that call
    // can show.
    const std::vector<uint16_t> blend = BlendCopy();
    TVN_SetLastError("");
    tvn::fault::FailAllocations(k.skip, 1000);
    k.call();
    tvn::fault::ResetAllocations();
    EXPECT_STREQ(TVN_GetLastError(), k.text);
    if (k.sourceGone) {
      EXPECT_EQ(ImageBrushSource, nullptr);
      // Pointer and width are cleared together, so no stale width is left beside a null source.
      EXPECT_EQ(tvn::ImageBrushWidth, 0);
    } else {
      EXPECT_NE(ImageBrushSource, nullptr);
    }
    // A copy that fails must not have written part of the brush into the blend buffer.
    EXPECT_EQ(BlendCopy(), blend);
    // The rotate cases start without a rotation, so a failed one must not mark itself ready.
    EXPECT_FALSE(tvn::ImageBrushRotReady);
  }
  EXPECT_FALSE(fs::exists(dir_ / "alloc_saved.png"));
  // Sizing that failed leaves no sized brush; the next sizing makes one.
  tvn::ReleaseImageBrushes();
  TVN_FillImageBrush(100, 100, 100);
  tvn::fault::FailAllocations(0, 1000);
  TVN_SizeImageBrush();
  tvn::fault::ResetAllocations();
  EXPECT_EQ(tvn::ImageBrushSized, nullptr);
  TVN_SizeImageBrush();
  EXPECT_NE(tvn::ImageBrushSized, nullptr);

  // A rotation that fails keeps the last one.
  TVN_RotateImageBrush(0);
  ASSERT_TRUE(tvn::ImageBrushRotReady);
  // The Size is still 8 from the loop above, so the rotated brush holds 8 x 8 x 4 bytes.
  const std::vector<uint8_t> rotated(tvn::ImageBrushRotated, tvn::ImageBrushRotated + 8 * 8 * 4);
  TVN_SetLastError("");
  tvn::fault::FailAllocations(0, 1000);
  TVN_RotateImageBrush(45);
  tvn::fault::ResetAllocations();
  EXPECT_STREQ(TVN_GetLastError(), "RotateImageBrush Excpt");
  // The angle-0 result stays ready and unchanged, so a later copy loads the last good rotation and
  // not a half-made one.
  EXPECT_TRUE(tvn::ImageBrushRotReady);
  EXPECT_EQ(std::vector<uint8_t>(tvn::ImageBrushRotated, tvn::ImageBrushRotated + 8 * 8 * 4), rotated);
}

}  // namespace
