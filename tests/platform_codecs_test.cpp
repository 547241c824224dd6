// Image files: every writer's output reads back, each decoder's format
// variants come out as straight RGBA32, headers give size and resolution,
// and damaged or foreign files give null without crashing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include "file_helpers.h"
#include "platform/imaging/codecs.h"

namespace {

namespace im = tvn::imaging;

using Bytes = std::vector<uint8_t>;

// A decoded picture, freed with free() as the API asks.
struct Picture {
  // Null until a read succeeds, and every check on a failed read rests on that. The size starts at
  // -1, a value no decoder would report, so a test can tell "left alone" from "set to 0".
  uint8_t* px = nullptr;
  int w = -1, h = -1;
  Picture() = default;
  // The destructor frees px, so a copied Picture would free the same block twice. Tests pass
  // pictures by reference instead.
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture() { std::free(px); }
  // Decoded rows are packed, 4 bytes a pixel with no padding. In a picture 3 wide, at(1, 2) is px
  // + (2 * 3 + 1) * 4, byte 28. The cast to size_t comes before the multiplication, so the product
  // is not worked out in int.
  const uint8_t* at(int x, int y) const { return px + (size_t(y) * w + x) * 4; }
  // Call it only once px is known to be non-null. With w and h still at -1 the unsigned product
  // wraps round to 1, and the copy would ask for 4 bytes from a null pointer. This is why the
  // tests use ASSERT_NE on px and not EXPECT_NE.
  Bytes bytes() const { return Bytes(px, px + size_t(w) * h * 4); }
};

// Give it a fresh Picture: px is overwritten without freeing what it held before. The same goes
// for ReadMem.
void Read(const std::string& path, Picture& p) { p.px = im::read_image_rgba(path.c_str(), &p.w, &p.h); }
void ReadMem(const Bytes& file, Picture& p) { p.px = im::read_image_rgba_mem(file.data(), file.size(), &p.w, &p.h); }

using tvn::test::LoadFile;
using tvn::test::SaveFile;

// Low byte first, as BMP and TGA headers want it: 0x1234 is appended as 34 12. Bits above the
// sixteenth are dropped.
void Le16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// A negative number goes in as its two's complement once cast to uint32_t: -2 becomes FE FF FF FF,
// which is how a top-down BMP height is stored.
void Le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// High byte first, the order of PSD fields: 0x03ED is appended as 03 ED.
void Be16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void Be32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

Bytes TestRgba(int w, int h) { return tvn::test::VaryingRgba(w, h, false); }

// Each test gets a directory of its own under the temporary directory.
class PlatformCodecs : public ::testing::Test {
 protected:
  std::string dir_;
  void SetUp() override {
    dir_ = tvn::test::MakeTempFolder("tvn_codecs_");
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to build paths
    // like "/rgb.png" from an empty folder name.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { tvn::test::RemoveFolder(dir_); }
  // Only joins the name to the folder; nothing is created. Calling it twice with one name gives
  // the same file, which several tests overwrite on purpose.
  std::string Path(const char* name) const { return dir_ + "/" + name; }
};

// ---- PNG ------------------------------------------------------------------------------------

TEST_F(PlatformCodecs, PngRoundTripsRgbAndRgbaWithResolution) {
  const int w = 7, h = 5;
  const Bytes rgba = TestRgba(w, h);
  // RGB rows with padding after them: the padding is not written.
  const int rgbStride = w * 3 + 5;
  Bytes rgb(size_t(rgbStride) * h, 0xEE);
  // i / w is the row and i % w the column. With w = 7 and a stride of 26, pixel 9 lands at 1 * 26
  // + 2 * 3 = 32. Copying 3 of the 4 bytes drops the alpha.
  for (int i = 0; i < w * h; ++i) std::memcpy(&rgb[(i / w) * rgbStride + (i % w) * 3], &rgba[i * 4], 3);

  const std::string pRgb = Path("rgb.png"), pRgba = Path("rgba.png");
  // 11811 pixels per metre is 300 per inch. The 2 is the PNG colour type for RGB, 6 in the next
  // call is RGB with alpha, and the last argument is the pHYs unit, 1 for the metre.
  ASSERT_EQ(im::write_png(pRgb.c_str(), rgb.data(), w, h, rgbStride, 2, 11811.0, 1), 1);
  // A pHYs chunk holds whole numbers only, so a value with a fraction shows which way it is
  // brought to one: 2834.6 is expected back as 2834, not 2835.
  ASSERT_EQ(im::write_png(pRgba.c_str(), rgba.data(), w, h, w * 4, 6, 2834.6, 1), 1);
  EXPECT_EQ(im::guess_file_type(pRgb.c_str()), im::kFileTypePNG);

  Picture a, b;
  Read(pRgb, a);
  Read(pRgba, b);
  ASSERT_NE(a.px, nullptr);
  ASSERT_NE(b.px, nullptr);
  ASSERT_EQ(a.w, w);
  ASSERT_EQ(a.h, h);
  EXPECT_EQ(b.bytes(), rgba);
  for (int i = 0; i < w * h; ++i) {
    // The RGB file has no alpha to compare, so only three bytes are checked against the source and
    // the fourth has to be filled in as 255.
    ASSERT_EQ(0, std::memcmp(a.px + i * 4, &rgba[i * 4], 3)) << i;
    ASSERT_EQ(a.px[i * 4 + 3], 255) << i;
  }

  int dw = 0, dh = 0, unit = -1;
  double xr = 0, yr = 0;
  ASSERT_TRUE(im::read_image_dims(pRgb.c_str(), &dw, &dh, &xr, &yr, &unit));
  EXPECT_EQ(dw, w);
  EXPECT_EQ(dh, h);
  EXPECT_EQ(xr, 11811.0);
  EXPECT_EQ(yr, 11811.0);
  EXPECT_EQ(unit, 1);
  ASSERT_TRUE(im::read_image_dims(pRgba.c_str(), &dw, &dh, &xr, &yr, &unit));
  EXPECT_EQ(xr, 2834.0);  // truncated

  // No resolution: no pHYs chunk at all.
  ASSERT_EQ(im::write_png(pRgb.c_str(), rgb.data(), w, h, rgbStride, 2, 0.0, 1), 1);
  ASSERT_TRUE(im::read_image_dims(pRgb.c_str(), &dw, &dh, &xr, &yr, &unit));
  EXPECT_EQ(xr, 0.0);
  EXPECT_EQ(unit, 0);
}

// Writes a PNG of any colour type and depth from packed rows, for the decoder tests.
struct RawPng {
  // The case table fills this struct by position, so moving or inserting a field changes the
  // meaning of every initialiser below.
  int w, h, depth, type;
  bool interlace = false;
  std::vector<png_color> palette;
  // For a palette image this is one alpha value per palette entry, starting at index 0. It may be
  // shorter than the palette; the entries it doesn't reach are opaque. Empty means no tRNS chunk
  // is written.
  Bytes trns;
  Bytes rows;  // packed, ((w * channels * depth + 7) / 8) bytes a row, 16-bit samples big-endian
};

// Returns void because the ASSERT macros leave the function with a plain return. A caller
// therefore learns of a failure here only through gtest, or when the read that follows finds no
// picture.
void WriteRawPng(const std::string& path, const RawPng& r) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, r.w, r.h, r.depth, r.type, r.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!r.palette.empty()) png_set_PLTE(png, info, r.palette.data(), int(r.palette.size()));
  if (!r.trns.empty()) png_set_tRNS(png, info, r.trns.data(), int(r.trns.size()), nullptr);
  png_write_info(png, info);
  // The row size is not stored but worked out from the data, so rows must hold exactly h rows of
  // equal length. Three 4-bit pixels take 12 bits, hence 2 bytes a row.
  const size_t stride = r.rows.size() / r.h;
  std::vector<png_bytep> rows(r.h);
  for (int y = 0; y < r.h; ++y) rows[y] = const_cast<png_bytep>(&r.rows[y * stride]);
  // Writes the whole picture in one call, which lets libpng run the seven Adam7 passes itself when
  // interlace is set. Writing row by row would need the passes spelled out here.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

TEST_F(PlatformCodecs, PngEveryColourTypeAndDepthBecomesRgba) {
  struct Case {
    const char* name;
    RawPng png;
    Bytes expect;  // RGBA of each pixel
  };
  // The packed samples are read from the high bits down. 0x1B is binary 00 01 10 11, the four grey
  // levels in order. In the palette case 0x01 0x20 gives the indices 0, 1, 2, and the last half
  // byte is filler.
  const Case cases[] = {
      {"grey 8", {3, 1, 8, PNG_COLOR_TYPE_GRAY, false, {}, {}, {0, 128, 255}},
       {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
      // 2-bit levels 0..3 spread to 0, 85, 170, 255.
      {"grey 2", {4, 1, 2, PNG_COLOR_TYPE_GRAY, false, {}, {}, {0x1B}},
       {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
      {"grey alpha 8", {2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, {}, {}, {10, 20, 200, 255}},
       {10, 10, 10, 20, 200, 200, 200, 255}},
      // 16-bit samples keep their high byte.
      {"rgb 16", {1, 1, 16, PNG_COLOR_TYPE_RGB, false, {}, {}, {0x12, 0x34, 0xAB, 0xFF, 0x00, 0x80}},
       {0x12, 0xAB, 0x00, 255}},
      {"rgba 16", {1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, false, {}, {}, {1, 2, 3, 4, 5, 6, 0x7F, 0xFF}},
       {1, 3, 5, 0x7F}},
      // Palette with a transparency entry for index 0 only.
      {"palette 4 + tRNS", {3, 1, 4, PNG_COLOR_TYPE_PALETTE, false, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {0}, {0x01, 0x20}},
       {255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    const std::string path = Path("variant.png");
    WriteRawPng(path, c.png);
    Picture p;
    Read(path, p);
    ASSERT_NE(p.px, nullptr) << c.name;
    ASSERT_EQ(p.w, c.png.w) << c.name;
    ASSERT_EQ(p.h, c.png.h) << c.name;
    EXPECT_EQ(p.bytes(), c.expect) << c.name;
  }

  // Interlaced (Adam7) RGBA reads as the same pixels as plain.
  RawPng inter{9, 9, 8, PNG_COLOR_TYPE_RGB_ALPHA, true, {}, {}, TestRgba(9, 9)};
  WriteRawPng(Path("adam7.png"), inter);
  Picture p;
  Read(Path("adam7.png"), p);
  ASSERT_NE(p.px, nullptr);
  EXPECT_EQ(p.bytes(), inter.rows);
}

TEST_F(PlatformCodecs, TruncatedPngReturnsNullWithoutCrashing) {
  const int w = 64, h = 64;
  Bytes noise(size_t(w) * h * 4);
  std::mt19937 rng(11);
  // Random bytes hardly compress, so the file stays large and half of it is still in the middle of
  // pixel data. The fixed seed makes the file the same on each run.
  for (auto& v : noise) v = uint8_t(rng());
  const std::string full = Path("full.png");
  ASSERT_EQ(im::write_png(full.c_str(), noise.data(), w, h, w * 4, 6, 0.0, 0), 1);
  const Bytes file = LoadFile(full);
  ASSERT_GT(file.size(), 1000u);
  // Each length stops at a different place: 8 leaves just the signature, 20 ends inside IHDR, 40
  // ends inside the header of the chunk after it, half the file ends among the pixels. The closing
  // IEND chunk is 12 bytes long, so taking off 13 also costs the chunk before it its last byte.
  for (size_t keep : {size_t(8), size_t(20), size_t(40), file.size() / 2, file.size() - 13}) {
    const Bytes part(file.begin(), file.begin() + long(keep));
    const std::string path = Path("cut.png");
    SaveFile(path, part);
    Picture p;
    Read(path, p);
    EXPECT_EQ(p.px, nullptr) << keep;
    EXPECT_EQ(p.w, -1) << keep;  // untouched on failure
    Picture m;
    ReadMem(part, m);
    EXPECT_EQ(m.px, nullptr) << keep;
  }
}

// ---- JPEG -----------------------------------------------------------------------------------

TEST_F(PlatformCodecs, JpegKeepsSizeDensityAndColour) {
  const int w = 24, h = 16;
  // Left half a flat orange, right half columns alternating pure red and
  // pure blue: with chroma subsampling those columns would blur to purple.
  const int stride = w * 3 + 2;
  Bytes rgb(size_t(stride) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &rgb[y * stride + x * 3];
      // The orange covers columns 0 to 7, exactly one 8-pixel JPEG block, so the stripes lie in
      // other blocks. From column 8 on, even columns are red and odd ones blue.
      if (x < 8) {
        q[0] = 230, q[1] = 120, q[2] = 20;
      } else if (x % 2 == 0) {
        q[0] = 255, q[1] = 0, q[2] = 0;
      } else {
        q[0] = 0, q[1] = 0, q[2] = 255;
      }
    }
  const std::string path = Path("pic.jpg");
  ASSERT_EQ(im::write_jpeg(path.c_str(), rgb.data(), w, h, stride, 100, 300), 1);
  EXPECT_EQ(im::guess_file_type(path.c_str()), im::kFileTypeJPEG);
  Picture p;
  Read(path, p);
  ASSERT_NE(p.px, nullptr);
  ASSERT_EQ(p.w, w);
  ASSERT_EQ(p.h, h);
  for (int y = 0; y < h; ++y) {
    // JPEG loses a little even at quality 100, hence the tolerance of 6. The outermost columns of
    // the orange are left out.
    for (int x = 1; x < 7; ++x) {
      EXPECT_NEAR(p.at(x, y)[0], 230, 6);
      EXPECT_NEAR(p.at(x, y)[1], 120, 6);
      EXPECT_NEAR(p.at(x, y)[2], 20, 6);
    }
    for (int x = 10; x < w - 2; ++x) {
      const bool red = x % 2 == 0;
      // Red must be above 180 in the red columns and at most 180 in the blue ones, and the next
      // line asks the reverse for blue. If neighbouring columns shared averaged chroma, a red
      // pixel would come back with red at only about 150 and fail.
      EXPECT_EQ(p.at(x, y)[0] > 180, red) << x << "," << y;
      EXPECT_EQ(p.at(x, y)[2] > 180, !red) << x << "," << y;
    }
    for (int x = 0; x < w; ++x) ASSERT_EQ(p.at(x, y)[3], 255);
  }
  int dw, dh, unit;
  double xr, yr;
  ASSERT_TRUE(im::read_image_dims(path.c_str(), &dw, &dh, &xr, &yr, &unit));
  EXPECT_EQ(dw, w);
  EXPECT_EQ(dh, h);
  EXPECT_EQ(xr, 300.0);
  EXPECT_EQ(yr, 300.0);
  // The unit code has to be read together with the file type: 1 means per inch for this JPEG,
  // while the PNG test gets 1 with a figure per metre and the TIFF test gets 2 for per inch.
  EXPECT_EQ(unit, 1);

  ASSERT_EQ(im::write_jpeg(path.c_str(), rgb.data(), w, h, stride, 75, 0), 1);
  ASSERT_TRUE(im::read_image_dims(path.c_str(), &dw, &dh, &xr, &yr, &unit));
  EXPECT_EQ(unit, 0);  // aspect ratio only
}

TEST_F(PlatformCodecs, JpegGreyAndAdobeCmykBecomeRgba) {
  // Always writes 16 x 16 pixels from packed rows, so px must hold 256 * comps bytes.
  auto writeJpeg = [&](const std::string& path, int comps, J_COLOR_SPACE space, const uint8_t* px) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = 16;
    c.image_height = 16;
    c.input_components = comps;
    c.in_color_space = space;
    // The defaults are chosen from in_color_space, so that must be set first; the quality comes
    // after, because this call sets quantisation tables of its own. For CMYK input it also turns
    // on the Adobe marker, and libjpeg stores the samples as they are given.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline itself; that is what ends the loop and moves the
    // row pointer on.
    while (c.next_scanline < 16) {
      JSAMPROW row = const_cast<JSAMPROW>(px + c.next_scanline * 16 * comps);
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
  };
  const Bytes grey(256, 90);
  writeJpeg(Path("grey.jpg"), 1, JCS_GRAYSCALE, grey.data());
  Picture g;
  Read(Path("grey.jpg"), g);
  ASSERT_NE(g.px, nullptr);
  for (int i = 0; i < 256; ++i) {
    // The level may be off by a little from the compression, but the three colours are copies of
    // one grey sample, so they must agree exactly.
    EXPECT_NEAR(g.px[i * 4], 90, 2);
    EXPECT_EQ(g.px[i * 4], g.px[i * 4 + 1]);
    EXPECT_EQ(g.px[i * 4], g.px[i * 4 + 2]);
    EXPECT_EQ(g.px[i * 4 + 3], 255);
  }
  // CMYK with the Adobe marker stores inverted inks: C = 255 is no cyan.
  // (255, 0, 0, 255) is therefore full magenta and yellow over no black: red.
  Bytes cmyk(256 * 4);
  for (int i = 0; i < 256; ++i) cmyk[i * 4] = 255, cmyk[i * 4 + 1] = 0, cmyk[i * 4 + 2] = 0, cmyk[i * 4 + 3] = 255;
  writeJpeg(Path("cmyk.jpg"), 4, JCS_CMYK, cmyk.data());
  Picture c;
  Read(Path("cmyk.jpg"), c);
  ASSERT_NE(c.px, nullptr);
  // Every pixel of the image is the same, so the first one stands for all of them.
  EXPECT_NEAR(c.px[0], 255, 3);
  EXPECT_NEAR(c.px[1], 0, 3);
  EXPECT_NEAR(c.px[2], 0, 3);
  EXPECT_EQ(c.px[3], 255);
}

// ---- TIFF -----------------------------------------------------------------------------------

TEST_F(PlatformCodecs, TiffRoundTripsRgbaExactlyAndRgbOpaque) {
  const int w = 9, h = 6;
  const Bytes rgba = TestRgba(w, h);
  const std::string p32 = Path("a.tif"), p24 = Path("b.tif");
  ASSERT_EQ(im::write_tiff(p32.c_str(), rgba.data(), w, h, w * 4, 32, 300.0, 2), 1);
  Bytes rgb(size_t(w) * h * 3);
  for (int i = 0; i < w * h; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
  // 118 per centimetre is about 300 per inch. TIFF unit 2 is the inch and 3 the centimetre, so the
  // two files cover both units as well as both pixel sizes.
  ASSERT_EQ(im::write_tiff(p24.c_str(), rgb.data(), w, h, w * 3, 24, 118.0, 3), 1);
  EXPECT_EQ(im::guess_file_type(p32.c_str()), im::kFileTypeTIFF);

  Picture a, b;
  Read(p32, a);
  Read(p24, b);
  ASSERT_NE(a.px, nullptr);
  ASSERT_NE(b.px, nullptr);
  // Straight alpha survives untouched, even where alpha is small.
  EXPECT_EQ(a.bytes(), rgba);
  for (int i = 0; i < w * h; ++i) {
    ASSERT_EQ(0, std::memcmp(b.px + i * 4, &rgba[i * 4], 3));
    ASSERT_EQ(b.px[i * 4 + 3], 255);
  }
  int dw, dh, unit;
  double xr, yr;
  ASSERT_TRUE(im::read_image_dims(p32.c_str(), &dw, &dh, &xr, &yr, &unit));
  EXPECT_EQ(dw, w);
  EXPECT_EQ(dh, h);
  EXPECT_EQ(xr, 300.0);
  EXPECT_EQ(unit, 2);
  ASSERT_TRUE(im::read_image_dims(p24.c_str(), &dw, &dh, &xr, &yr, &unit));
  EXPECT_EQ(xr, 118.0);
  EXPECT_EQ(unit, 3);
}

TEST_F(PlatformCodecs, TiffOtherLayoutsGoThroughTheGeneralReader) {
  // 16-bit RGB, bottom-left origin: read through libtiff's RGBA reader,
  // turned the right way up, 16-bit samples brought to 8 bits.
  const std::string path = Path("wide.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
  // File row 0 is the bottom row of the picture.
  uint16_t rows[2][6] = {{0xFFFF, 0, 0, 0, 0xFFFF, 0}, {0, 0, 0xFFFF, 0x8000, 0x8000, 0x8000}};
  for (uint32_t y = 0; y < 2; ++y) ASSERT_GE(TIFFWriteScanline(tif, rows[y], y, 0), 0);
  // Closing writes out the directory that describes the image. Until then the file can't be read
  // back.
  TIFFClose(tif);
  Picture p;
  Read(path, p);
  ASSERT_NE(p.px, nullptr);
  ASSERT_EQ(p.w, 2);
  ASSERT_EQ(p.h, 2);
  // The file's second row comes first: blue and grey, then red and green. 0x8000 scaled by 255 /
  // 65535 is just over 127.5, while its high byte is 128, so the tolerance of 1 accepts either way
  // of reducing it.
  const uint8_t expect[16] = {0, 0, 255, 255, 128, 128, 128, 255, 255, 0, 0, 255, 0, 255, 0, 255};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(p.px[i], expect[i], 1) << i;
}

// ---- BMP ------------------------------------------------------------------------------------

// A BMP made by hand: BITMAPINFOHEADER (40 bytes), optional bit-field
// masks after it, rows padded to 4 bytes, bottom-up or top-down.
Bytes MakeBmp(int w, int h, int bpp, uint32_t compression, const std::vector<uint32_t>& masks, bool topDown,
              const std::vector<std::vector<uint8_t>>& rowsTopFirst, int32_t ppm = 0) {
  // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, 16 bytes.
  const uint32_t stride = uint32_t((w * bpp + 31) / 32 * 4);
  // Pixels start after the 14-byte file header, the 40-byte info header and the masks: 54 without
  // masks, 66 with three, 70 with four.
  const uint32_t off = 14 + 40 + uint32_t(masks.size()) * 4;
  Bytes b = {'B', 'M'};
  Le32(b, off + stride * h);
  Le32(b, 0);
  Le32(b, off);
  Le32(b, 40);
  Le32(b, uint32_t(w));
  // The sign of the height carries the row order. A negative height means the first row in the
  // file is the top one.
  Le32(b, uint32_t(topDown ? -h : h));
  Le16(b, 1);
  Le16(b, uint32_t(bpp));
  // 0 is plain pixels, 3 is bit fields with three masks for red, green and blue, and 6 adds a
  // fourth mask for alpha. The caller has to pass as many masks as the value calls for.
  Le32(b, compression);
  Le32(b, stride * h);
  Le32(b, uint32_t(ppm));
  Le32(b, uint32_t(ppm));
  Le32(b, 0);
  Le32(b, 0);
  for (uint32_t m : masks) Le32(b, m);
  for (int i = 0; i < h; ++i) {
    // Callers always list the top row first. For a bottom-up file the rows are taken in reverse:
    // with h = 2, i = 0 picks row 1 and i = 1 picks row 0.
    const auto& row = rowsTopFirst[topDown ? i : h - 1 - i];
    Bytes line(row);
    // Zero padding up to the stride, so callers give only the pixel bytes.
    line.resize(stride, 0);
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

TEST_F(PlatformCodecs, BmpWriterOutputReadsBack) {
  const int w = 5, h = 3;  // 15-byte rows: padding needed
  const Bytes rgba = TestRgba(w, h);
  Bytes rgb(size_t(w) * h * 3);
  for (int i = 0; i < w * h; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
  const std::string p24 = Path("a.bmp"), p32 = Path("b.bmp");
  ASSERT_EQ(im::write_bmp(p24.c_str(), rgb.data(), w, h, w * 3, 24, 11811.02), 1);
  ASSERT_EQ(im::write_bmp(p32.c_str(), rgba.data(), w, h, w * 4, 32, 0.0), 1);
  EXPECT_EQ(im::guess_file_type(p24.c_str()), im::kFileTypeBMP);
  // 54 bytes of headers and three rows of 15 bytes, each padded to 16: 102 in all. A writer that
  // forgot the padding would give 99.
  EXPECT_EQ(LoadFile(p24).size(), 54u + 16u * 3u);
  Picture a, b;
  Read(p24, a);
  Read(p32, b);
  ASSERT_NE(a.px, nullptr);
  ASSERT_NE(b.px, nullptr);
  for (int i = 0; i < w * h; ++i) {
    ASSERT_EQ(0, std::memcmp(a.px + i * 4, &rgba[i * 4], 3));
    ASSERT_EQ(a.px[i * 4 + 3], 255);
  }
  EXPECT_EQ(b.bytes(), rgba);
  int dw, dh, unit;
  double xr, yr;
  ASSERT_TRUE(im::read_image_dims(p24.c_str(), &dw, &dh, &xr, &yr, &unit));
  EXPECT_EQ(dw, w);
  EXPECT_EQ(dh, h);
  // The header field is a whole number, so the .02 passed to the writer is lost.
  EXPECT_EQ(xr, 11811.0);
  EXPECT_EQ(unit, 2);
}

TEST_F(PlatformCodecs, BmpLayoutsAndRowOrders) {
  // Picture (top row first): red, green / blue, white; the second pixel of
  // the bottom row half transparent where the format has alpha.
  struct Case {
    const char* name;
    Bytes file;
    Bytes expect;
  };
  // The bytes are in file order, blue first: 0, 0, 255 is red.
  const std::vector<std::vector<uint8_t>> rows24 = {{0, 0, 255, 0, 255, 0}, {255, 0, 0, 255, 255, 255}};
  const std::vector<std::vector<uint8_t>> rows32 = {{0, 0, 255, 255, 0, 255, 0, 255}, {255, 0, 0, 255, 255, 255, 255, 128}};
  // Bit fields in an unusual order: A in the low byte, then B, G, R.
  const std::vector<std::vector<uint8_t>> rowsField = {{255, 0, 0, 255, 255, 0, 255, 0}, {255, 255, 0, 0, 128, 255, 255, 255}};
  // 16-bit 5-6-5: red 0xF800, green 0x07E0, blue 0x001F, white 0xFFFF.
  const std::vector<std::vector<uint8_t>> rows565 = {{0x00, 0xF8, 0xE0, 0x07}, {0x1F, 0x00, 0xFF, 0xFF}};
  const Bytes opaque = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  Bytes halfAlpha = opaque;
  // Byte 15 is the alpha of the fourth pixel, the white one at the bottom right.
  halfAlpha[15] = 128;
  // rowsField is used twice. With three masks nothing describes the low byte, so its 128 is
  // ignored and the picture is opaque; with a fourth mask the same byte becomes the alpha.
  const Case cases[] = {
      {"24-bit bottom-up", MakeBmp(2, 2, 24, 0, {}, false, rows24), opaque},
      {"24-bit top-down", MakeBmp(2, 2, 24, 0, {}, true, rows24), opaque},
      {"32-bit BI_RGB with alpha", MakeBmp(2, 2, 32, 0, {}, true, rows32), halfAlpha},
      {"32-bit bit fields top-down", MakeBmp(2, 2, 32, 3, {0xFF000000u, 0x00FF0000, 0x0000FF00}, true, rowsField),
       opaque},
      {"32-bit alpha bit fields", MakeBmp(2, 2, 32, 6, {0xFF000000u, 0x00FF0000, 0x0000FF00, 0x000000FF}, false, rowsField),
       halfAlpha},
      {"16-bit 565 bit fields", MakeBmp(2, 2, 16, 3, {0xF800, 0x07E0, 0x001F}, false, rows565), opaque},
  };
  for (const Case& c : cases) {
    const std::string path = Path("layout.bmp");
    SaveFile(path, c.file);
    Picture p;
    Read(path, p);
    ASSERT_NE(p.px, nullptr) << c.name;
    ASSERT_EQ(p.w, 2) << c.name;
    ASSERT_EQ(p.h, 2) << c.name;
    EXPECT_EQ(p.bytes(), c.expect) << c.name;
    Picture m;
    ReadMem(c.file, m);
    ASSERT_NE(m.px, nullptr) << c.name;
    EXPECT_EQ(m.bytes(), c.expect) << c.name;
  }
  // 32-bit BI_RGB whose fourth bytes are all 0: the byte is unused, the picture opaque.
  std::vector<std::vector<uint8_t>> rowsX = rows32;
  // Bytes 3 and 7 are the fourth bytes of the two pixels in a row. Clearing every one of them
  // matters: in the BI_RGB case above, with other values there, the byte counts as alpha.
  for (auto& r : rowsX) r[3] = r[7] = 0;
  SaveFile(Path("x.bmp"), MakeBmp(2, 2, 32, 0, {}, false, rowsX));
  Picture x;
  Read(Path("x.bmp"), x);
  ASSERT_NE(x.px, nullptr);
  EXPECT_EQ(x.bytes(), opaque);
}

TEST_F(PlatformCodecs, BmpBeyondOurReaderAndBrokenBmps) {
  // 8-bit palette: not ours, ImageMagick decodes it.
  Bytes pal = {'B', 'M'};
  // The two headers and a palette of two 4-byte entries, 62 bytes.
  const uint32_t off = 14 + 40 + 2 * 4;
  Le32(pal, off + 4 * 2);
  Le32(pal, 0);
  Le32(pal, off);
  Le32(pal, 40);
  Le32(pal, 2);
  Le32(pal, 2);
  Le16(pal, 1);
  Le16(pal, 8);
  Le32(pal, 0);
  // Two rows of two one-byte pixels, each padded to 4 bytes.
  Le32(pal, 8);
  Le32(pal, 0);
  Le32(pal, 0);
  Le32(pal, 2);
  Le32(pal, 2);
  for (uint8_t v : {0, 0, 255, 0, 255, 0, 0, 0}) pal.push_back(v);  // palette: red, blue (B, G, R, 0)
  for (uint8_t v : {1, 0, 0, 0, 0, 1, 0, 0}) pal.push_back(v);      // bottom row: blue red; top: red blue
  SaveFile(Path("pal.bmp"), pal);
  Picture p;
  Read(Path("pal.bmp"), p);
  ASSERT_NE(p.px, nullptr);
  ASSERT_EQ(p.w, 2);
  ASSERT_EQ(p.h, 2);
  // Top row first, so the order is the reverse of the file: red, blue, then blue, red.
  const Bytes expect = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
  EXPECT_EQ(p.bytes(), expect);

  // Pixel data cut short, a zero width, a header that claims more than the file holds.
  Bytes cut = MakeBmp(4, 4, 24, 0, {}, false, std::vector<std::vector<uint8_t>>(4, Bytes(12, 9)));
  // The pixels take 48 bytes after 54 bytes of headers. Cutting 20 leaves 28, two full rows and
  // part of a third.
  cut.resize(cut.size() - 20);
  Bytes zero = MakeBmp(1, 1, 24, 0, {}, false, {{1, 2, 3}});
  // Offset 18 is the low byte of the width, which was 1.
  zero[18] = 0;
  Bytes bigHeader = MakeBmp(1, 1, 24, 0, {}, false, {{1, 2, 3}});
  // Offsets 14 and 15 are the low half of the info header's own size. It now says 65520 bytes in a
  // file of 58.
  bigHeader[14] = 0xF0, bigHeader[15] = 0xFF;
  for (const Bytes& bad : {cut, zero, bigHeader}) {
    SaveFile(Path("bad.bmp"), bad);
    Picture q;
    Read(Path("bad.bmp"), q);
    EXPECT_EQ(q.px, nullptr);
  }
}

// ---- GIF ------------------------------------------------------------------------------------

// A 4 x 3 screen with a 3 x 2 frame at (1, 1); index 3 transparent.
void WriteGif(const std::string& path, bool interlace, int frameH = 2) {
  int err = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &err);
  ASSERT_NE(g, nullptr);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  // The screen is one row taller than the frame, because the frame starts at row 1. Likewise its
  // width of 4 leaves column 0 free beside a frame 3 wide.
  ASSERT_EQ(EGifPutScreenDesc(g, 4, 1 + frameH, 2, 0, map), GIF_OK);
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
  gcb.TransparentColor = 3;
  GifByteType ext[4];
  const size_t n = EGifGCBToExtension(&gcb, ext);
  // The graphics control extension applies to the image that follows it, so it must be written
  // before the image descriptor or index 3 would not be transparent.
  ASSERT_EQ(EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(n), ext), GIF_OK);
  ASSERT_EQ(EGifPutImageDesc(g, 1, 1, 3, frameH, interlace, nullptr), GIF_OK);
  std::vector<std::vector<GifPixelType>> rows;
  // The first and last pixel of a row use different colours and both change with y, so a row in
  // the wrong place shows: row 0 is red and blue, row 1 green and red, row 2 blue and green.
  for (int y = 0; y < frameH; ++y) rows.push_back({GifPixelType(y % 3), 3, GifPixelType((y + 2) % 3)});
  if (interlace) {
    // The stream carries rows in the interlaced order.
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    // With 9 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7. giflib writes lines in
    // the order they are handed over and does not reorder them.
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < frameH; y += step[pass]) ASSERT_EQ(EGifPutLine(g, rows[y].data(), 3), GIF_OK);
  } else {
    for (int y = 0; y < frameH; ++y) ASSERT_EQ(EGifPutLine(g, rows[y].data(), 3), GIF_OK);
  }
  ASSERT_EQ(EGifCloseFile(g, &err), GIF_OK);
  // giflib keeps a copy of the map in the file object, so the one made here still has to be freed.
  GifFreeMapObject(map);
}

TEST_F(PlatformCodecs, GifFirstFrameOnItsScreenWithTransparency) {
  const uint8_t colour[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (bool interlace : {false, true}) {
    const int frameH = interlace ? 9 : 2;  // enough rows for every interlace pass
    const std::string path = Path(interlace ? "i.gif" : "p.gif");
    WriteGif(path, interlace, frameH);
    Picture p;
    Read(path, p);
    ASSERT_NE(p.px, nullptr);
    ASSERT_EQ(p.w, 4);
    ASSERT_EQ(p.h, 1 + frameH);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(p.at(x, 0)[3], 0) << "row 0 is outside the frame";
    for (int y = 1; y <= frameH; ++y) {
      EXPECT_EQ(p.at(0, y)[3], 0) << "column 0 is outside the frame";
      // Frame rows start one below the screen's, so screen row y shows frame row y - 1.
      const int fy = y - 1;
      EXPECT_EQ(0, std::memcmp(p.at(1, y), colour[fy % 3], 3)) << interlace << " row " << y;
      EXPECT_EQ(p.at(1, y)[3], 255);
      EXPECT_EQ(p.at(2, y)[3], 0) << "transparent index";
      EXPECT_EQ(0, std::memcmp(p.at(3, y), colour[(fy + 2) % 3], 3)) << interlace << " row " << y;
      EXPECT_EQ(p.at(3, y)[3], 255);
    }
    // From memory too; a cut stream gives nothing.
    const Bytes file = LoadFile(path);
    Picture m;
    ReadMem(file, m);
    ASSERT_NE(m.px, nullptr);
    EXPECT_EQ(m.bytes(), p.bytes());
    Picture cut;
    // Six bytes take away more than the one-byte trailer: the empty block that ends the pixel data
    // goes too, and some of what comes before it.
    ReadMem(Bytes(file.begin(), file.begin() + long(file.size()) - 6), cut);
    EXPECT_EQ(cut.px, nullptr);
  }
}

// ---- Everything else ------------------------------------------------------------------------

TEST_F(PlatformCodecs, OtherFormatsGoToImageMagick) {
  // Binary PPM: a signature of its own, so memory works too.
  Bytes ppm = {'P', '6', '\n', '3', ' ', '1', '\n', '2', '5', '5', '\n', 10, 20, 30, 40, 50, 60, 70, 80, 90};
  SaveFile(Path("a.ppm"), ppm);
  const Bytes expectPpm = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255};
  Picture p;
  Read(Path("a.ppm"), p);
  ASSERT_NE(p.px, nullptr);
  ASSERT_EQ(p.w, 3);
  ASSERT_EQ(p.h, 1);
  EXPECT_EQ(p.bytes(), expectPpm);
  Picture pm;
  ReadMem(ppm, pm);
  ASSERT_NE(pm.px, nullptr);
  EXPECT_EQ(pm.bytes(), expectPpm);
  // Unknown does not mean unreadable. The same file was decoded just above, so a caller must not
  // use this answer to reject a file.
  EXPECT_EQ(im::guess_file_type(Path("a.ppm").c_str()), im::kFileTypeUnknown);

  // Uncompressed 32-bit TGA, top-left origin: no signature, found by its extension.
  Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Le16(tga, 2);
  Le16(tga, 1);
  tga.push_back(32);
  tga.push_back(0x28);
  for (uint8_t v : {30, 20, 10, 255, 60, 50, 40, 128}) tga.push_back(v);  // B, G, R, A
  SaveFile(Path("b.tga"), tga);
  Picture t;
  Read(Path("b.tga"), t);
  ASSERT_NE(t.px, nullptr);
  ASSERT_EQ(t.w, 2);
  ASSERT_EQ(t.h, 1);
  const Bytes expectTga = {10, 20, 30, 255, 40, 50, 60, 128};
  EXPECT_EQ(t.bytes(), expectTga);
}

TEST_F(PlatformCodecs, FilesThatAreNoImageGiveNull) {
  SaveFile(Path("note.txt"), Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', '\n'});
  SaveFile(Path("empty.png"), Bytes{});
  SaveFile(Path("noise"), Bytes{0x13, 0x37, 0x00, 0xFF, 0x42, 0x42, 0x42, 0x01});
  // A PNG signature in front of nothing but garbage; the same for JPEG and TIFF.
  SaveFile(Path("fake.png"), Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  // The JPEG has valid start and end markers and an empty APP0 segment between them, but no frame.
  // The TIFF on the next line places its first directory at 0x7FFFFFFF, far beyond its 8 bytes.
  SaveFile(Path("fake.jpg"), Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 2, 0xFF, 0xD9});
  SaveFile(Path("fake.tif"), Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F});
  for (const char* name : {"note.txt", "empty.png", "noise", "fake.png", "fake.jpg", "fake.tif", "missing.png"}) {
    Picture p;
    Read(Path(name), p);
    EXPECT_EQ(p.px, nullptr) << name;
    EXPECT_EQ(p.w, -1) << name;
    EXPECT_EQ(p.h, -1) << name;
    // Starting from 5 shows that a failed read_image_dims sets its results to 0. read_image_rgba
    // differs: on failure it leaves the caller's size as it was, which the checks for -1 above
    // rely on.
    int w = 5, h = 5, unit = 5;
    double xr = 5, yr = 5;
    EXPECT_FALSE(im::read_image_dims(Path(name).c_str(), &w, &h, &xr, &yr, &unit)) << name;
    EXPECT_EQ(w, 0);
    EXPECT_EQ(unit, 0);
  }
  EXPECT_EQ(im::guess_file_type(Path("note.txt").c_str()), im::kFileTypeUnknown);
  EXPECT_EQ(im::guess_file_type(Path("missing.png").c_str()), im::kFileTypeUnknown);
  EXPECT_EQ(im::guess_file_type(nullptr), im::kFileTypeUnknown);
  int w = -1, h = -1;
  EXPECT_EQ(im::read_image_rgba(nullptr, &w, &h), nullptr);
  EXPECT_EQ(im::read_image_rgba_mem(nullptr, 10, &w, &h), nullptr);
  // A valid pointer with length 0, so it is the length and not the pointer that has to be refused.
  const uint8_t none[1] = {0};
  EXPECT_EQ(im::read_image_rgba_mem(none, 0, &w, &h), nullptr);
  EXPECT_EQ(w, -1);
}

TEST_F(PlatformCodecs, TypeIsJudgedByContentNotByName) {
  const Bytes rgba = TestRgba(3, 2);
  const std::string path = Path("really_a_png.jpg");
  ASSERT_EQ(im::write_png(path.c_str(), rgba.data(), 3, 2, 12, 6, 0.0, 0), 1);
  EXPECT_EQ(im::guess_file_type(path.c_str()), im::kFileTypePNG);
  Picture p;
  Read(path, p);
  ASSERT_NE(p.px, nullptr);
  EXPECT_EQ(p.bytes(), rgba);
}

TEST_F(PlatformCodecs, MemoryDecodingMatchesFileDecoding) {
  const int w = 6, h = 4;
  const Bytes rgba = TestRgba(w, h);
  Bytes rgb(size_t(w) * h * 3);
  for (int i = 0; i < w * h; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
  ASSERT_EQ(im::write_png(Path("m.png").c_str(), rgba.data(), w, h, w * 4, 6, 0.0, 0), 1);
  ASSERT_EQ(im::write_jpeg(Path("m.jpg").c_str(), rgb.data(), w, h, w * 3, 90, 72), 1);
  ASSERT_EQ(im::write_tiff(Path("m.tif").c_str(), rgba.data(), w, h, w * 4, 32, 0.0, 2), 1);
  ASSERT_EQ(im::write_bmp(Path("m.bmp").c_str(), rgb.data(), w, h, w * 3, 24, 0.0), 1);
  for (const char* name : {"m.png", "m.jpg", "m.tif", "m.bmp"}) {
    Picture f, m;
    Read(Path(name), f);
    ReadMem(LoadFile(Path(name)), m);
    ASSERT_NE(f.px, nullptr) << name;
    ASSERT_NE(m.px, nullptr) << name;
    EXPECT_EQ(m.w, w);
    EXPECT_EQ(m.h, h);
    // Compared with the file's decoding and not with the source pixels, because the JPEG doesn't
    // return those exactly.
    EXPECT_EQ(m.bytes(), f.bytes()) << name;
  }
}

TEST_F(PlatformCodecs, PsdHeaderGivesSizeAndResolution) {
  // A flat 2 x 1 RGB PSD with a ResolutionInfo resource of 300 pixels per inch.
  Bytes psd = {'8', 'B', 'P', 'S'};
  Be16(psd, 1);
  for (int i = 0; i < 6; ++i) psd.push_back(0);
  Be16(psd, 3);  // channels
  // PSD stores the height before the width, unlike the other headers built in these tests.
  Be32(psd, 1);  // height
  Be32(psd, 2);  // width
  Be16(psd, 8);
  Be16(psd, 3);  // RGB
  Be32(psd, 0);  // no colour mode data
  Bytes res = {'8', 'B', 'I', 'M'};
  Be16(res, 0x03ED);
  Be16(res, 0);  // empty name, padded
  // The size of the data that follows: two groups of a 4-byte resolution and two 2-byte units.
  Be32(res, 16);
  // Resolutions are 16.16 fixed point, so 300 sits in the upper half: 0x012C0000.
  Be32(res, 300u << 16);
  Be16(res, 1);
  Be16(res, 1);
  Be32(res, 300u << 16);
  Be16(res, 1);
  Be16(res, 1);
  // The section length counts the whole resource, 12 bytes of header and 16 of data. It is known
  // only now, which is why the resource is built in a buffer of its own.
  Be32(psd, uint32_t(res.size()));
  psd.insert(psd.end(), res.begin(), res.end());
  Be32(psd, 0);  // no layers
  Be16(psd, 0);  // raw planes follow
  // Each plane holds one colour for both pixels, so pixel 0 is (200, 100, 50) and pixel 1 is (10,
  // 20, 30). These are the bytes C8 64 32 and 0A 14 1E compared below.
  for (uint8_t v : {200, 10, 100, 20, 50, 30}) psd.push_back(v);  // R plane, G plane, B plane
  SaveFile(Path("a.psd"), psd);
  EXPECT_EQ(im::guess_file_type(Path("a.psd").c_str()), im::kFileTypePSD);
  int w, h, unit;
  double xr, yr;
  ASSERT_TRUE(im::read_image_dims(Path("a.psd").c_str(), &w, &h, &xr, &yr, &unit));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(xr, 300.0);
  EXPECT_EQ(yr, 300.0);
  EXPECT_EQ(unit, 2);
  Picture p;
  Read(Path("a.psd"), p);
  ASSERT_NE(p.px, nullptr);
  ASSERT_EQ(p.w, 2);
  EXPECT_EQ(0, std::memcmp(p.at(0, 0), "\xC8\x64\x32", 3));
  EXPECT_EQ(0, std::memcmp(p.at(1, 0), "\x0A\x14\x1E", 3));
}

TEST_F(PlatformCodecs, WritersRefuseBadArgumentsAndUnwritablePaths) {
  const Bytes px(64, 7);
  // A path that could be written, so a refusal with it can only come from the other arguments. The
  // path below lies in a folder that doesn't exist and tests the opposite: good arguments, no
  // file.
  const std::string ok = Path("x");
  const std::string nowhere = Path("no/such/dir/x");
  EXPECT_EQ(im::write_png(nullptr, px.data(), 2, 2, 8, 6, 0, 0), 0);
  EXPECT_EQ(im::write_png(ok.c_str(), nullptr, 2, 2, 8, 6, 0, 0), 0);
  EXPECT_EQ(im::write_png(ok.c_str(), px.data(), 2, 2, 8, 4, 0, 0), 0);  // colour type
  EXPECT_EQ(im::write_png(ok.c_str(), px.data(), 2, 2, 7, 6, 0, 0), 0);  // rows too short
  EXPECT_EQ(im::write_png(ok.c_str(), px.data(), 0, 2, 8, 6, 0, 0), 0);
  EXPECT_EQ(im::write_png(nowhere.c_str(), px.data(), 2, 2, 8, 6, 0, 0), 0);
  EXPECT_EQ(im::write_jpeg(ok.c_str(), px.data(), 2, -2, 6, 90, 0), 0);
  // Two RGB pixels need 6 bytes, so a stride of 5 is too short. The TIFF and BMP calls below do
  // the same with 7 for 8 and 5 for 6.
  EXPECT_EQ(im::write_jpeg(ok.c_str(), px.data(), 2, 2, 5, 90, 0), 0);
  EXPECT_EQ(im::write_jpeg(nowhere.c_str(), px.data(), 2, 2, 6, 90, 0), 0);
  EXPECT_EQ(im::write_tiff(ok.c_str(), px.data(), 2, 2, 8, 16, 0, 2), 0);  // bits per pixel
  EXPECT_EQ(im::write_tiff(ok.c_str(), px.data(), 2, 2, 7, 32, 0, 2), 0);
  EXPECT_EQ(im::write_tiff(nowhere.c_str(), px.data(), 2, 2, 8, 32, 0, 2), 0);
  EXPECT_EQ(im::write_bmp(ok.c_str(), px.data(), 2, 2, 6, 8, 0), 0);
  EXPECT_EQ(im::write_bmp(ok.c_str(), px.data(), 2, 2, 5, 24, 0), 0);
  EXPECT_EQ(im::write_bmp(nowhere.c_str(), px.data(), 2, 2, 6, 24, 0), 0);
  // Holds only if the writers check their arguments before they open the file. Opening first and
  // failing later would leave an empty file at this path.
  EXPECT_EQ(access(ok.c_str(), F_OK), -1) << "nothing was created";
}

}  // namespace
