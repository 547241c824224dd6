// Solid rectangles, anti-aliased filled ellipses and in-place flips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "platform/imaging/drawing.h"
#include "platform/imaging/flip.h"
#include "tolvane.h"

using namespace tvn::imaging;

namespace {

using Bytes = std::vector<uint8_t>;

// Each row pairs a rectangle with the inclusive block it should fill. The empty cases use x0 = 1,
// x1 = 0, so the test for "in" is false at every pixel and the image must stay as it was.
TEST(PlatformDrawingRect, InclusiveBoundsClippedToImage) {
  struct Case {
    Rect r;
    int x0, y0, x1, y1;  // expected filled block, inclusive; x1 < x0 for none
    const char* what;
  } cases[] = {
      {{2, 1, 4, 3}, 2, 1, 4, 3, "right and bottom inclusive"},
      {{3, 2, 3, 2}, 3, 2, 3, 2, "one pixel"},
      {{-5, -2, 1, 0}, 0, 0, 1, 0, "clipped at the top left"},
      {{7, 4, 100, 100}, 7, 4, 9, 5, "clipped at the bottom right"},
      {{4, 1, 3, 3}, 1, 0, 0, 0, "right before left: nothing"},
      {{1, 3, 4, 2}, 1, 0, 0, 0, "bottom above top: nothing"},
      {{20, 0, 30, 5}, 1, 0, 0, 0, "wholly outside"},
  };
  const int w = 10, h = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The ground 7 differs from the fill value 200, so a pixel written outside the block shows up
    // as well as one missed inside it.
    Bytes img(w * h, 7);
    ASSERT_EQ(fill_solid_rect(img.data(), w, h, 1, w, c.r, 200, 0), 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool in = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
        EXPECT_EQ(img[y * w + x], in ? 200 : 7) << x << "," << y;
      }
  }
}

TEST(PlatformDrawingRect, PackedColourOnWiderPixels) {
  // Three padding bytes follow the 16 pixel bytes of a row, giving a stride of 19, so a fill that
  // runs past the row end is caught.
  const int w = 4, h = 3, stride = w * 4 + 3;
  Bytes img(stride * h, 1);
  ASSERT_EQ(fill_solid_rect(img.data(), w, h, 4, stride, {1, 1, 2, 1}, 0x44332211u, 0), 1);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < stride; ++i) {
      const int x = i / 4;
      // The loop also visits padding bytes 16 to 18, which must keep their 1.
      const bool in = y == 1 && i < w * 4 && x >= 1 && x <= 2;
      // The packed colour is stored low byte first: 0x44332211 puts 0x11 at byte 0 of a pixel and
      // 0x44 at byte 3, hence 0x11 times (i % 4 + 1).
      EXPECT_EQ(img[y * stride + i], in ? 0x11 * (i % 4 + 1) : 1) << y << "," << i;
    }
  // Three-byte pixels take the low three bytes of the colour, 0x0C, 0x0B, 0x0A, and drop the top
  // 0xFF. The stride of 9 has no padding, so i % 3 is the channel.
  Bytes rgb(3 * 2 * 3, 0);
  ASSERT_EQ(fill_solid_rect(rgb.data(), 3, 2, 3, 9, {0, 0, 2, 1}, 0xFF0A0B0Cu, 0), 1);
  for (std::size_t i = 0; i < rgb.size(); ++i) EXPECT_EQ(rgb[i], 0x0C - int(i % 3)) << i;
}

TEST(PlatformDrawingRect, BadArguments) {
  Bytes img(16, 0);
  // In turn: no image, zero width, five bytes per pixel, and a stride of 3 for a row of 4 bytes.
  // Each returns 0 and the buffer stays zero.
  EXPECT_EQ(fill_solid_rect(nullptr, 4, 4, 1, 4, {0, 0, 1, 1}, 9, 0), 0);
  EXPECT_EQ(fill_solid_rect(img.data(), 0, 4, 1, 4, {0, 0, 1, 1}, 9, 0), 0);
  EXPECT_EQ(fill_solid_rect(img.data(), 4, 4, 5, 20, {0, 0, 1, 1}, 9, 0), 0);
  EXPECT_EQ(fill_solid_rect(img.data(), 4, 4, 1, 3, {0, 0, 1, 1}, 9, 0), 0);
  EXPECT_EQ(img, Bytes(16, 0));
}

// A filled ellipse on a grey plane: the level inside, untouched outside,
// soft one-pixel edges, the right area, mirror symmetric about its centre.
TEST(PlatformDrawingEllipse, FilledWithSoftEdge) {
  // Odd sizes put (20, 15) exactly in the middle, and the widest case spans 0.5 to 39.5, so no
  // ellipse is cut off and the area check can use the full formula.
  const int w = 41, h = 31;
  struct Case {
    Point c;
    double rx, ry;
  } cases[] = {{{20, 15}, 12, 8}, {{20, 15}, 2, 2}, {{20, 15}, 19.5, 3.25}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.rx << " x " << k.ry);
    Bytes img(w * h, 0);
    // Drawing 255 over 0 at full opacity makes v / 255 the covered share of the pixel, which the
    // area sum relies on.
    ASSERT_EQ(draw_ellipse(img.data(), w, h, 1, w, 255, k.c, k.rx, k.ry, 1, 1.0, 0, 0, 0), 1);
    int soft = 0;
    double area = 0.0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t v = img[y * w + x];
        area += v / 255.0;
        // Distance in units of the semi-axes, for pixel corners and centre.
        const double dx = (x - k.c.x) / k.rx, dy = (y - k.c.y) / k.ry;
        // This is the farthest point of the pixel square; at most 1 means the pixel lies wholly
        // inside. For rx = 12, pixel (28, 15) gives about 0.71 and must be 255.
        const double reach = std::hypot(std::fabs(dx) + 0.5 / k.rx, std::fabs(dy) + 0.5 / k.ry);
        // This is the nearest point of the pixel square; 1 or more means no overlap. For rx = 12,
        // pixel (33, 15) gives 12.5 / 12 and must stay 0.
        const double near = std::hypot(std::max(0.0, std::fabs(dx) - 0.5 / k.rx),
                                       std::max(0.0, std::fabs(dy) - 0.5 / k.ry));
        if (reach <= 1.0) EXPECT_EQ(v, 255) << x << "," << y;
        if (near >= 1.0) EXPECT_EQ(v, 0) << x << "," << y;
        soft += v > 0 && v < 255;
        // The partner is the point reflection through the centre: column 0 pairs with column 40.
        const int mx = 2 * k.c.x - x, my = 2 * k.c.y - y;
        if (mx >= 0 && mx < w && my >= 0 && my < h) EXPECT_NEAR(v, img[my * w + mx], 1) << x << "," << y;
      }
    EXPECT_GT(soft, 0);
    // One percent covers the large shapes; the extra half pixel matters for the 2 x 2 ellipse,
    // whose area is only about 12.6.
    EXPECT_NEAR(area, M_PI * k.rx * k.ry, 0.01 * M_PI * k.rx * k.ry + 0.5);
  }
}

// Edge pixels mix toward the colour; opacity scales the mix; each channel
// of a packed colour is mixed on its own; parts off the image are clipped.
TEST(PlatformDrawingEllipse, MixingOpacityAndClipping) {
  const int w = 12, h = 10;
  Bytes grey(w * h, 100);
  ASSERT_EQ(draw_ellipse(grey.data(), w, h, 1, w, 200, {6, 5}, 4, 3, 1, 0.5, 0, 0, 0), 1);
  EXPECT_EQ(grey[5 * w + 6], 150);  // (100 x 128 + 200 x 128 + 128) >> 8
  EXPECT_EQ(grey[0], 100);
  // At half opacity no mix may pass the halfway level 150 or fall below the ground 100.
  for (uint8_t v : grey) {
    EXPECT_GE(v, 100);
    EXPECT_LE(v, 150);
  }

  Bytes rgba(w * h * 4, 0);
  // Centring on pixel (0, 0) puts most of the ellipse off the image, yet that pixel is fully
  // covered and must take the colour exactly.
  ASSERT_EQ(draw_ellipse(rgba.data(), w, h, 4, w * 4, 0xFF804020u, {0, 0}, 5, 5, 1, 1.0, 0, 0, 4), 1);
  EXPECT_EQ(rgba[0], 0x20);
  EXPECT_EQ(rgba[1], 0x40);
  EXPECT_EQ(rgba[2], 0x80);
  EXPECT_EQ(rgba[3], 0xFF);
  for (int i = 0; i < w * h; ++i) {
    const uint8_t* p = &rgba[i * 4];
    // Every channel gets the same share k / 256 of its colour.
    EXPECT_NEAR(p[1], 2 * p[0], 2) << i;
    // Scaling p[0] from 0x20 up to 0xFF enlarges its rounding error about eight times, hence the
    // tolerance of 8.
    EXPECT_NEAR(p[3], 0xFF * p[0] / 0x20, 8) << i;
  }
  EXPECT_EQ(rgba[(9 * w + 11) * 4], 0);

  Bytes off(w * h, 3);
  // An ellipse wholly off the image is a success that draws nothing, not an error.
  EXPECT_EQ(draw_ellipse(off.data(), w, h, 1, w, 9, {-50, 400}, 6, 6, 1, 1.0, 0, 0, 0), 1);
  EXPECT_EQ(off, Bytes(w * h, 3));
}

TEST(PlatformDrawingEllipse, DegenerateAndBadArguments) {
  Bytes img(64, 5);
  // A zero or negative radius and zero opacity return 1 and leave the image alone, unlike the bad
  // arguments further down, which return 0.
  EXPECT_EQ(draw_ellipse(img.data(), 8, 8, 1, 8, 9, {4, 4}, 0, 3, 1, 1.0, 0, 0, 0), 1);
  EXPECT_EQ(draw_ellipse(img.data(), 8, 8, 1, 8, 9, {4, 4}, 3, -1, 1, 1.0, 0, 0, 0), 1);
  EXPECT_EQ(draw_ellipse(img.data(), 8, 8, 1, 8, 9, {4, 4}, 3, 3, 1, 0.0, 0, 0, 0), 1);
  EXPECT_EQ(img, Bytes(64, 5));
  EXPECT_EQ(draw_ellipse(img.data(), 8, 8, 1, 8, 9, {4, 4}, 3, 3, 0, 1.0, 0, 0, 0), 0);
  // A NaN radius counts as a bad argument, not as an empty ellipse.
  EXPECT_EQ(draw_ellipse(img.data(), 8, 8, 1, 8, 9, {4, 4}, NAN, 3, 1, 1.0, 0, 0, 0), 0);
  EXPECT_EQ(draw_ellipse(nullptr, 8, 8, 1, 8, 9, {4, 4}, 3, 3, 1, 1.0, 0, 0, 0), 0);
  EXPECT_EQ(draw_ellipse(img.data(), 8, 8, 0, 8, 9, {4, 4}, 3, 3, 1, 1.0, 0, 0, 0), 0);
  EXPECT_EQ(draw_ellipse(img.data(), 8, 8, 1, 7, 9, {4, 4}, 3, 3, 1, 1.0, 0, 0, 0), 0);
  EXPECT_EQ(img, Bytes(64, 5));
}

TEST(PlatformDrawingEllipse, ThreadCountDoesNotChangeResult) {
  const int w = 300, h = 200;
  Bytes a(w * h * 3, 40), b(w * h * 3, 40);
  TVN_SetThreadCount(1);
  draw_ellipse(a.data(), w, h, 3, w * 3, 0x102030, {150, 90}, 120.5, 77, 1, 0.8, 0, 0, 2);
  TVN_SetThreadCount(5);
  draw_ellipse(b.data(), w, h, 3, w * 3, 0x102030, {150, 90}, 120.5, 77, 1, 0.8, 0, 0, 2);
  // Set back to 0 so that the count of 5 does not stay in force for later tests.
  TVN_SetThreadCount(0);
  EXPECT_EQ(a, b);
}

// Flips in place: pixels of any size, padded rows left alone, odd sizes keep
// the middle pixel or row.
TEST(PlatformFlip, HorizontalAnyPixelSize) {
  for (int bpp : {1, 2, 3, 4, 8}) {
    SCOPED_TRACE(bpp);
    const int w = 5, h = 3, stride = w * bpp + 2;
    Bytes img(stride * h);
    // The largest buffer is 42 x 3 = 126 bytes, so the counter does not wrap and each byte
    // identifies its position.
    std::iota(img.begin(), img.end(), uint8_t(0));
    const Bytes before = img;
    ASSERT_EQ(horizontal_flip(img.data(), w, h, bpp, stride), 1);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < bpp; ++c)
          EXPECT_EQ(img[y * stride + x * bpp + c], before[y * stride + (w - 1 - x) * bpp + c]);
      for (int i = w * bpp; i < stride; ++i) EXPECT_EQ(img[y * stride + i], before[y * stride + i]);
    }
    // Flipping twice must give back the original, padding included.
    ASSERT_EQ(horizontal_flip(img.data(), w, h, bpp, stride), 1);
    EXPECT_EQ(img, before);
  }
}

TEST(PlatformFlip, VerticalSwapsRows) {
  for (int h : {1, 2, 5, 6}) {
    SCOPED_TRACE(h);
    const int rowBytes = 12;
    Bytes img(rowBytes * h);
    std::iota(img.begin(), img.end(), uint8_t(1));
    const Bytes before = img;
    ASSERT_EQ(vertical_flip(img.data(), rowBytes, h), 1);
    // With h = 5, row 2 maps to itself, so the middle row must survive the swap.
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < rowBytes; ++i) EXPECT_EQ(img[y * rowBytes + i], before[(h - 1 - y) * rowBytes + i]);
  }
}

TEST(PlatformFlip, LargeImagesAndBadArguments) {
  const int w = 257, h = 129;
  Bytes img(w * h * 4);
  // i * 31 alone repeats every 256 bytes; the shifted term adds one more per 512 bytes to break
  // that repetition.
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 31 + (i >> 9));
  const Bytes before = img;
  // Both sizes are odd, so there is a middle column and a middle row. The two flips together
  // amount to a half turn, which the loop below checks.
  ASSERT_EQ(horizontal_flip(img.data(), w, h, 4, w * 4), 1);
  ASSERT_EQ(vertical_flip(img.data(), w * 4, h), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(img[(y * w + x) * 4 + c], before[((h - 1 - y) * w + (w - 1 - x)) * 4 + c]);
  EXPECT_EQ(horizontal_flip(nullptr, 4, 4, 4, 16), 0);
  EXPECT_EQ(horizontal_flip(img.data(), 4, 4, 0, 16), 0);
  // A stride of 15 cannot hold four pixels of four bytes.
  EXPECT_EQ(horizontal_flip(img.data(), 4, 4, 4, 15), 0);
  EXPECT_EQ(horizontal_flip(img.data(), -1, 4, 4, 16), 0);
  EXPECT_EQ(vertical_flip(nullptr, 16, 4), 0);
  EXPECT_EQ(vertical_flip(img.data(), 0, 4), 0);
  EXPECT_EQ(vertical_flip(img.data(), 16, -2), 0);
}

}  // namespace
