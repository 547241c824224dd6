// The Gaussian blur against a plain reference convolution written here: the
// sampled kernel exp(-d^2 / 2 sigma^2) out to 6 sigma, normalised, edge
// pixels repeated, in double precision, rounded to nearest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/imaging/gaussian_blur.h"
#include "tolvane.h"

using tvn::imaging::gaussian_blur;

namespace {

using Bytes = std::vector<uint8_t>;

// A picture with hard edges (blocks, a one-pixel line, a lone dot) and a
// patch of noise, so that both the flat parts and the edges are checked.
Bytes TestImage(int w, int h, int bpp) {
  Bytes img(std::size_t(w) * h * bpp);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bpp; ++c) {
        uint8_t v = ((x / 7 + y / 5 + c) % 2) ? 230 : 15;
        if (x == w / 2) v = uint8_t(255 - 40 * c);
        if (x == 3 && y == 4) v = 255;
        if (x > w / 2 + 3 && y > h / 2) {
          seed = seed * 214013u + 2531011u;
          v = uint8_t(seed >> 16);
        }
        img[(std::size_t(y) * w + x) * bpp + c] = v;
      }
  return img;
}

// The reference: separable, horizontal then vertical, no rounding between.
Bytes Reference(const Bytes& src, int w, int h, int bpp, double sigma) {
  const int r = int(std::ceil(6.0 * sigma));
  std::vector<double> k(2 * r + 1);
  double sum = 0.0;
  for (int j = -r; j <= r; ++j) sum += k[j + r] = std::exp(-double(j) * j / (2 * sigma * sigma));
  for (double& v : k) v /= sum;
  std::vector<double> across(src.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bpp; ++c) {
        double acc = 0.0;
        for (int j = -r; j <= r; ++j)
          acc += k[j + r] * src[(std::size_t(y) * w + std::clamp(x + j, 0, w - 1)) * bpp + c];
        across[(std::size_t(y) * w + x) * bpp + c] = acc;
      }
  Bytes out(src.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bpp; ++c) {
        double acc = 0.0;
        for (int j = -r; j <= r; ++j)
          acc += k[j + r] * across[(std::size_t(std::clamp(y + j, 0, h - 1)) * w + x) * bpp + c];
        out[(std::size_t(y) * w + x) * bpp + c] = uint8_t(std::clamp(std::floor(acc + 0.5), 0.0, 255.0));
      }
  return out;
}

Bytes Blur(const Bytes& src, int w, int h, int bpp, double sigma, int flags = tvn::imaging::kBlurAllChannels) {
  Bytes out(src.size(), 0x5A);
  EXPECT_EQ(gaussian_blur(src.data(), w, h, bpp, w * bpp, out.data(), w * bpp, sigma, flags), 1);
  return out;
}

int MaxDiff(const Bytes& a, const Bytes& b) {
  int m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

class PlatformBlur : public ::testing::Test {
 protected:
  void TearDown() override {
    tvn::imaging::gaussian_blur_force_portable(false);
    TVN_SetThreadCount(0);
  }
};

// Both ways of blurring (the direct kernel below sigma 4, the recursive
// filter from 4 on), on grey, RGB and RGBA images whose width is no multiple
// of the vector blocks, stay within one level of the reference everywhere
// and almost always hit it.
TEST_F(PlatformBlur, WithinOneLevelOfTheReference) {
  const int w = 61, h = 47;
  for (int bpp : {1, 3, 4})
    for (double sigma : {0.5, 1.0, 2.0, 3.9, 4.0, 7.5, 10.0, 30.0, 100.0}) {
      SCOPED_TRACE(testing::Message() << "bpp " << bpp << " sigma " << sigma);
      const Bytes src = TestImage(w, h, bpp);
      const Bytes got = Blur(src, w, h, bpp, sigma);
      const Bytes want = Reference(src, w, h, bpp, sigma);
      EXPECT_LE(MaxDiff(got, want), 1);
      int off = 0;
      for (std::size_t i = 0; i < got.size(); ++i) off += got[i] != want[i];
      EXPECT_LT(off, int(got.size() / 50)) << off << " values off by one";
    }
}

// Images wider than the column tiles of the direct kernel (about 4096 values
// a tile): the tiles meet without a seam, for every pixel size.
TEST_F(PlatformBlur, WideImagesHaveNoTileSeams) {
  for (int bpp : {1, 2, 3, 4})
    for (double sigma : {0.7, 2.0, 3.9}) {
      SCOPED_TRACE(testing::Message() << "bpp " << bpp << " sigma " << sigma);
      const int w = 4200 / bpp + 7, h = 20;
      const Bytes src = TestImage(w, h, bpp);
      const Bytes got = Blur(src, w, h, bpp, sigma);
      const Bytes want = Reference(src, w, h, bpp, sigma);
      EXPECT_LE(MaxDiff(got, want), 1);
      int off = 0;
      for (std::size_t i = 0; i < got.size(); ++i) off += got[i] != want[i];
      EXPECT_LT(off, int(got.size() / 50)) << off << " values off by one";
    }
}

// The recursive filter has no radius: very wide blurs on a small image stay
// accurate instead of drifting.
TEST_F(PlatformBlur, VeryLargeSigmaStaysAccurate) {
  const int w = 40, h = 9;
  const Bytes src = TestImage(w, h, 1);
  for (double sigma : {400.0, 5000.0}) {
    SCOPED_TRACE(sigma);
    EXPECT_LE(MaxDiff(Blur(src, w, h, 1, sigma), Reference(src, w, h, 1, sigma)), 1);
  }
}

TEST_F(PlatformBlur, FlatImageStaysFlat) {
  for (double sigma : {0.1, 2.0, 10.0, 1000.0}) {
    SCOPED_TRACE(sigma);
    const Bytes src(30 * 20 * 4, 201);
    EXPECT_EQ(Blur(src, 30, 20, 4, sigma), src);
    const Bytes white(17 * 3, 255);
    EXPECT_EQ(Blur(white, 17, 3, 1, sigma), white);
  }
}

TEST_F(PlatformBlur, TinySigmaIsTheIdentity) {
  const Bytes src = TestImage(13, 11, 4);
  for (double sigma : {1e-6, 0.01, 0.1}) EXPECT_EQ(Blur(src, 13, 11, 4, sigma), src) << sigma;
}

// One- and two-pixel images: the repeated edge makes a single pixel its own
// blur; a pair blurs toward each other symmetrically.
TEST_F(PlatformBlur, TinyImages) {
  for (double sigma : {0.5, 2.0, 10.0, 300.0}) {
    SCOPED_TRACE(sigma);
    const Bytes one = {10, 20, 30, 40};
    EXPECT_EQ(Blur(one, 1, 1, 4, sigma), one);
    const Bytes pair = {0, 255};
    const Bytes across = Blur(pair, 2, 1, 1, sigma), down = Blur(pair, 1, 2, 1, sigma);
    EXPECT_EQ(across, Reference(pair, 2, 1, 1, sigma));
    EXPECT_EQ(down, across);
    EXPECT_EQ(across[0] + across[1], 255);
    EXPECT_LT(across[0], across[1]);
  }
}

// Bits 0..3 pick the channels; the others are copied. The bit callers add
// (0x100) changes nothing.
TEST_F(PlatformBlur, ChannelFlagsSelectChannels) {
  const int w = 23, h = 19;
  const Bytes src = TestImage(w, h, 4);
  for (double sigma : {2.0, 10.0}) {
    SCOPED_TRACE(sigma);
    const Bytes all = Blur(src, w, h, 4, sigma, tvn::imaging::kBlurAllChannels);
    EXPECT_EQ(Blur(src, w, h, 4, sigma, 0x0F), all);
    const Bytes alpha = Blur(src, w, h, 4, sigma, tvn::imaging::kBlurAlphaOnly);
    const Bytes green = Blur(src, w, h, 4, sigma, tvn::imaging::kBlurChannel1);
    for (std::size_t i = 0; i < src.size(); ++i) {
      const int c = int(i % 4);
      EXPECT_EQ(alpha[i], c == 3 ? all[i] : src[i]) << i;
      EXPECT_EQ(green[i], c == 1 ? all[i] : src[i]) << i;
    }
    EXPECT_NE(alpha, src);
    EXPECT_EQ(Blur(src, w, h, 4, sigma, 0x100), src);  // no channel: a copy
    // A grey plane's one channel is bit 0; bits beyond the pixel are ignored.
    const Bytes grey = TestImage(w, h, 1);
    EXPECT_EQ(Blur(grey, w, h, 1, sigma, 0x1), Blur(grey, w, h, 1, sigma, 271));
    EXPECT_EQ(Blur(grey, w, h, 1, sigma, 0x8), grey);
  }
}

TEST_F(PlatformBlur, ThreadCountDoesNotChangeResult) {
  struct Size {
    int w, h;
  };
  // Above the parallel threshold with odd sizes; the wide one spans two
  // column tiles of the direct kernel.
  for (const Size z : {Size{301, 203}, Size{1057, 23}})
    for (int bpp : {1, 3, 4})
      for (double sigma : {1.5, 3.9, 10.0}) {
        SCOPED_TRACE(testing::Message() << z.w << "x" << z.h << " bpp " << bpp << " sigma " << sigma);
        const Bytes src = TestImage(z.w, z.h, bpp);
        for (int flags : {271, bpp == 4 ? tvn::imaging::kBlurAlphaOnly : 0x1}) {
          TVN_SetThreadCount(1);
          const Bytes serial = Blur(src, z.w, z.h, bpp, sigma, flags);
          TVN_SetThreadCount(7);
          EXPECT_EQ(Blur(src, z.w, z.h, bpp, sigma, flags), serial) << "flags " << flags;
        }
      }
}

// Both ways of blurring give the same bits from their vector code and their
// portable code, at every radius class of the direct kernel and across its
// tiles.
TEST_F(PlatformBlur, VectorAndPortableCodeAgree) {
  for (int bpp : {1, 2, 3, 4})
    for (int w : {37, 4200 / bpp + 7})
      for (double sigma : {0.3, 0.7, 2.0, 3.9, 6.0})
        for (int flags : {0x5, 271}) {
          SCOPED_TRACE(testing::Message() << "bpp " << bpp << " w " << w << " sigma " << sigma << " flags " << flags);
          const int h = 29;
          const Bytes src = TestImage(w, h, bpp);
          const Bytes fast = Blur(src, w, h, bpp, sigma, flags);
          tvn::imaging::gaussian_blur_force_portable(true);
          EXPECT_EQ(Blur(src, w, h, bpp, sigma, flags), fast);
          tvn::imaging::gaussian_blur_force_portable(false);
        }
}

// Rows with padding: the padding of dst is not written; a shared image is
// blurred as if it were a separate copy.
TEST_F(PlatformBlur, StridesAndInPlace) {
  const int w = 20, h = 14, bpp = 3, stride = w * bpp + 5;
  const Bytes packed = TestImage(w, h, bpp);
  for (double sigma : {1.0, 8.0}) {
    SCOPED_TRACE(sigma);
    const Bytes want = Blur(packed, w, h, bpp, sigma);
    Bytes src(std::size_t(stride) * h, 0xEE), dst(std::size_t(stride) * h, 0x77);
    for (int y = 0; y < h; ++y)
      std::copy_n(packed.begin() + std::ptrdiff_t(y) * w * bpp, w * bpp, src.begin() + std::ptrdiff_t(y) * stride);
    ASSERT_EQ(gaussian_blur(src.data(), w, h, bpp, stride, dst.data(), stride, sigma, 271), 1);
    ASSERT_EQ(gaussian_blur(src.data(), w, h, bpp, stride, src.data(), stride, sigma, 271), 1);
    for (int y = 0; y < h; ++y) {
      for (int i = 0; i < w * bpp; ++i) {
        EXPECT_EQ(dst[std::size_t(y) * stride + i], want[std::size_t(y) * w * bpp + i]);
        EXPECT_EQ(src[std::size_t(y) * stride + i], want[std::size_t(y) * w * bpp + i]);
      }
      for (int i = w * bpp; i < stride; ++i) EXPECT_EQ(dst[std::size_t(y) * stride + i], 0x77);
    }
  }
}

TEST_F(PlatformBlur, BadArgumentsLeaveDestinationAlone) {
  const Bytes src(8 * 4 * 4, 100);
  Bytes dst(src.size(), 9);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const uint8_t* s;
    uint8_t* d;
    int w, h, bpp, srcRow, dstRow;
    double sigma;
  } cases[] = {
      {nullptr, dst.data(), 8, 4, 4, 32, 32, 2.0}, {src.data(), nullptr, 8, 4, 4, 32, 32, 2.0},
      {src.data(), dst.data(), 0, 4, 4, 32, 32, 2.0}, {src.data(), dst.data(), 8, -1, 4, 32, 32, 2.0},
      {src.data(), dst.data(), 8, 4, 0, 32, 32, 2.0}, {src.data(), dst.data(), 8, 4, 5, 40, 40, 2.0},
      {src.data(), dst.data(), 8, 4, 4, 31, 32, 2.0}, {src.data(), dst.data(), 8, 4, 4, 32, 31, 2.0},
      {src.data(), dst.data(), 8, 4, 4, 32, 32, 0.0}, {src.data(), dst.data(), 8, 4, 4, 32, 32, -3.0},
      {src.data(), dst.data(), 8, 4, 4, 32, 32, nan}, {src.data(), dst.data(), 8, 4, 4, 32, 32, inf},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gaussian_blur(c.s, c.w, c.h, c.bpp, c.srcRow, c.d, c.dstRow, c.sigma, 271), 0);
    EXPECT_EQ(dst, Bytes(src.size(), 9));
  }
}

}  // namespace
