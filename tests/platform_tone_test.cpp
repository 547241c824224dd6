// Brightness and channel histograms and per-channel lookup tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/imaging/histogram.h"
#include "platform/imaging/lut.h"

using namespace tvn::imaging;

namespace {

using Bins = std::array<uint32_t, 256>;

// Checks the histogram and lookup-table calls on tiny images with hand-worked results, then on
// larger ones against expectations computed by a plain loop. Output bins start at a non-zero value
// from this helper, so a call that added to old counts, or left a bin unwritten, would fail the
// comparison. Return value 1 means the work was done and 0 that the arguments were refused.
Bins Filled(uint32_t v) {
  Bins b;
  b.fill(v);
  return b;
}

TEST(PlatformToneHistogram, BrightnessIsTheIntegerMeanOfTheColourBytes) {
  // 3 x 2 RGBA with two bytes of row padding; padding and alpha never count.
  const int rowBytes = 3 * 4 + 2;
  // Rows start 14 bytes apart, so a reader that assumed 12 would take the 77s as the start of row
  // two.
  std::vector<uint8_t> img = {
      10, 20, 31, 200,  255, 254, 254, 0,  0, 0, 2, 9,  77, 77,  //
      10, 20, 30, 1,    0,   0,   0,   0,  9, 9, 9, 9,  77, 77,
  };
  Bins bins = Filled(999);
  ASSERT_EQ(get_brightness_histogram(img.data(), 3, 2, 4, rowBytes, bins.data(), 2), 1);
  Bins want{};
  want[20] = 2;   // 61 / 3 and 60 / 3
  want[254] = 1;  // 763 / 3
  want[0] = 2;    // 2 / 3 and black
  want[9] = 1;
  EXPECT_EQ(bins, want);

  // Grey + alpha: byte 0 itself.
  const std::vector<uint8_t> ga = {5, 200, 5, 0, 250, 9};
  // The bins still hold the previous image's counts, so this also proves that each call starts
  // from zero. The alpha bytes 200, 0 and 9 must not appear.
  ASSERT_EQ(get_brightness_histogram(ga.data(), 3, 1, 2, 6, bins.data(), 0), 1);
  want.fill(0);
  want[5] = 2;
  want[250] = 1;
  EXPECT_EQ(bins, want);
}

TEST(PlatformToneHistogram, ChannelHistogramsSkipNullArrays) {
  const std::vector<uint8_t> img = {1, 2, 3, 4, 1, 7, 3, 4, 9, 2, 255, 0};
  Bins r = Filled(5), g = Filled(5), b = Filled(5);
  // The pixels are (1, 2, 3), (1, 7, 3) and (9, 2, 255) plus alpha. Alpha gets a null array, which
  // must not stop the other three from being filled.
  ASSERT_EQ(get_channel_histograms(img.data(), 3, 1, 4, 12, r.data(), g.data(), b.data(), nullptr, 2), 1);
  Bins wr{}, wg{}, wb{};
  wr[1] = 2, wr[9] = 1;
  wg[2] = 2, wg[7] = 1;
  wb[3] = 2, wb[255] = 1;
  EXPECT_EQ(r, wr);
  EXPECT_EQ(g, wg);
  EXPECT_EQ(b, wb);

  // A channel the image lacks comes back empty.
  Bins a = Filled(5);
  const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
  // Three-byte pixels have no alpha, yet the alpha array is still cleared from 5 to 0.
  ASSERT_EQ(get_channel_histograms(rgb.data(), 2, 1, 3, 6, nullptr, nullptr, b.data(), a.data(), 0), 1);
  wb.fill(0);
  wb[3] = 1, wb[6] = 1;
  EXPECT_EQ(b, wb);
  EXPECT_EQ(a, Bins{});
}

TEST(PlatformToneHistogram, LargeImagesCountEveryPixelOnce) {
  // 200 x 60, above the parallel threshold: pixel (x, y) has colour x % 256
  // in byte 0, y in byte 1 and 0 in byte 2, so its brightness is (x + y) / 3.
  const int w = 200, h = 60;
  std::vector<uint8_t> img(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Both coordinates stay below 256, so the casts lose nothing.
      uint8_t* p = &img[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 0, p[3] = 255;
    }
  Bins bright{}, r{}, g{}, a{};
  ASSERT_EQ(get_brightness_histogram(img.data(), w, h, 4, w * 4, bright.data(), 2), 1);
  ASSERT_EQ(get_channel_histograms(img.data(), w, h, 4, w * 4, r.data(), g.data(), nullptr, a.data(), 2), 1);
  Bins wantBright{};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ++wantBright[(x + y) / 3];
  EXPECT_EQ(bright, wantBright);
  for (int v = 0; v < 256; ++v) {
    // Each x occurs once per row, giving 60 counts for values below 200. Each y fills one row,
    // giving 200 counts for values below 60, so a wrong green bin names the row that was lost or
    // counted twice.
    EXPECT_EQ(r[v], v < w ? uint32_t(h) : 0u) << v;
    EXPECT_EQ(g[v], v < h ? uint32_t(w) : 0u) << v;
    EXPECT_EQ(a[v], v == 255 ? uint32_t(w * h) : 0u) << v;
  }
}

TEST(PlatformToneHistogram, BadArgumentsFail) {
  // Sixteen bytes hold a 2 x 2 RGBA image exactly, so each call below fails for the one argument
  // it spoils.
  std::vector<uint8_t> img(16, 1);
  Bins b = Filled(7);
  EXPECT_EQ(get_brightness_histogram(nullptr, 2, 2, 4, 8, b.data(), 0), 0);
  EXPECT_EQ(get_brightness_histogram(img.data(), 2, 2, 4, 8, nullptr, 0), 0);
  EXPECT_EQ(get_brightness_histogram(img.data(), 0, 2, 4, 8, b.data(), 0), 0);
  EXPECT_EQ(get_brightness_histogram(img.data(), 2, -1, 4, 8, b.data(), 0), 0);
  // Five bytes per pixel is refused even though the row size of 10 matches it.
  EXPECT_EQ(get_brightness_histogram(img.data(), 2, 2, 5, 10, b.data(), 0), 0);
  // A row of two 4-byte pixels needs 8 bytes; 7 is too short.
  EXPECT_EQ(get_brightness_histogram(img.data(), 2, 2, 4, 7, b.data(), 0), 0);
  EXPECT_EQ(get_channel_histograms(img.data(), 2, 2, 0, 8, b.data(), nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(get_channel_histograms(img.data(), 2, 2, 4, -8, b.data(), nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(b, Filled(7));  // a refused call leaves the bins alone
}

TEST(PlatformToneLut, TablesApplyPerChannelAndNullKeeps) {
  std::array<uint8_t, 256> inv, half, plus1;
  for (int i = 0; i < 256; ++i) {
    inv[i] = uint8_t(255 - i);
    half[i] = uint8_t(i / 2);
    // Held at 255 so the top value does not wrap to 0.
    plus1[i] = uint8_t(i == 255 ? 255 : i + 1);
  }
  // 2 x 2 RGBA, rows 10 bytes apart; the two padding bytes stay.
  std::vector<uint8_t> img = {
      0, 10, 100, 200,  255, 11, 101, 201,  42, 43,  //
      1, 12, 102, 202,  254, 13, 103, 203,  44, 45,
  };
  // Three different tables expose swapped channels: the first pixel 0, 10, 100 becomes 255, 5,
  // 101, and its alpha 200 stays because that table is null.
  ASSERT_EQ(apply_luts_to_image(img.data(), 2, 2, 4, 10, inv.data(), half.data(), plus1.data(), nullptr, 0), 1);
  EXPECT_EQ(img, (std::vector<uint8_t>{
                     255, 5, 101, 200,  0, 5, 102, 201,  42, 43,  //
                     254, 6, 103, 202,  1, 6, 104, 203,  44, 45,
                 }));

  // Alpha only; a table for a channel a 3-byte image lacks is ignored.
  ASSERT_EQ(apply_luts_to_image(img.data(), 2, 2, 4, 10, nullptr, nullptr, nullptr, inv.data(), 0), 1);
  EXPECT_EQ(img[3], 55);
  // Byte 17 is the alpha of the last pixel: 10 for the row, 4 for the pixel, 3 for the channel.
  // 255 - 203 = 52.
  EXPECT_EQ(img[17], 52);
  std::vector<uint8_t> rgb = {1, 2, 3};
  ASSERT_EQ(apply_luts_to_image(rgb.data(), 1, 1, 3, 3, nullptr, nullptr, nullptr, inv.data(), 0), 1);
  EXPECT_EQ(rgb, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(PlatformToneLut, LargeImageAndBadArguments) {
  std::array<uint8_t, 256> inv;
  for (int i = 0; i < 256; ++i) inv[i] = uint8_t(255 - i);
  std::vector<uint8_t> img(100 * 40 * 3);
  // Multiplying by the odd number 7 modulo 256 runs through every byte value.
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 7);
  std::vector<uint8_t> want = img;
  // Only the second byte of each pixel changes, matching the single table passed below.
  for (size_t i = 0; i < want.size(); i += 3) want[i + 1] = uint8_t(255 - want[i + 1]);
  ASSERT_EQ(apply_luts_to_image(img.data(), 100, 40, 3, 300, nullptr, inv.data(), nullptr, nullptr, 0), 1);
  EXPECT_EQ(img, want);

  EXPECT_EQ(apply_luts_to_image(nullptr, 1, 1, 4, 4, inv.data(), nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(apply_luts_to_image(img.data(), 0, 1, 4, 4, inv.data(), nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(apply_luts_to_image(img.data(), 1, 1, 0, 4, inv.data(), nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(apply_luts_to_image(img.data(), 2, 1, 4, 7, inv.data(), nullptr, nullptr, nullptr, 0), 0);
  // The refused calls must not have touched the image.
  EXPECT_EQ(img, want);
}

}  // namespace
