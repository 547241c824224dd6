// Image file entry points: every format written by the buffer writers reads
// back through TVN_ReadFromFile, the resolution fields are what the
// libraries themselves read from the files, the page savers match the
// flattened page, derived pictures have the right size, and bad files or
// destinations fail cleanly, silently and without losing anything.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#include <dirent.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <wand/MagickWand.h>
#include <zlib.h>

#include <algorithm>
#include <functional>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/new_rgba.h"
#include "file_helpers.h"
#include "fixture.h"
#include "platform/imaging/codecs.h"
#include "tolvane.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Rgba(int w, int h) { return tvn::test::VaryingRgba(w, h, true); }

// Takes bytes 0 to 2 of each four-byte pixel, so the buffer length must be a multiple of four.
// Alpha is discarded, not blended: a fully transparent pixel keeps its colour, which is what the
// RGB24 reader is expected to return for the same picture.
Bytes DropAlpha(const Bytes& rgba) {
  Bytes rgb;
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
  return rgb;
}

// Gives the picture expected after a trip through a format or writer that carries no alpha: the
// colours are unchanged and alpha reads back as 255.
Bytes Opaque(const Bytes& rgba) {
  Bytes o = rgba;
  for (size_t i = 3; i < o.size(); i += 4) o[i] = 255;
  return o;
}

Bytes FileBytes(const std::string& path) { return tvn::test::LoadFile(path); }
void WriteBytes(const std::string& path, const Bytes& b) { tvn::test::SaveFile(path, b); }

Bytes NewRGBABytes() {
  // The cast comes first so that the whole product is computed in size_t. The vector is sized from
  // the current NewRGBA, so the copy below fills it exactly.
  Bytes b(size_t(TVN_GetNewRGBAWidth()) * TVN_GetNewRGBAHeight() * 4);
  TVN_GetNewRGBA32(b.data());
  return b;
}

int MaxDiff(const Bytes& a, const Bytes& b) {
  // A byte difference can be at most 255, so 256 for unequal lengths fails whatever tolerance a
  // caller allows. Two empty buffers compare as 0.
  if (a.size() != b.size()) return 256;
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

class IoFiles : public tvn::test::FolderPageTest {
 protected:
  // The 16 x 8 page matters beyond the page savers: metafiles are rendered at the page size, so
  // the round-trip test uses a picture of the same 16 x 8 to compare pixels without stretching.
  IoFiles() : FolderPageTest(16, 8) {}
  void TearDown() override {
    // NewRGBA and the JPEG quality belong to the library, not to the fixture, and would outlive
    // the test. A quality of 20 left behind would change the file sizes and colour differences
    // that later tests measure.
    TVN_DeleteNewRGBA();
    TVN_SetJPEGQuality(0);
    FolderPageTest::TearDown();
  }
  // Names in the folder, so that a test can see no temporary file stayed.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
      closedir(d);
    }
    // readdir promises no order, so the names are sorted to let two listings be compared with ==.
    // A folder that cannot be opened gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // A page whose layers flatten to something with every channel varying:
  // a background and a half-covering, partly transparent layer over it.
  Bytes LayeredPage(int w, int h) {
    // The new page stays current after the return, so the savers called next write the same layers
    // whose flattened pixels are returned here as the reference.
    CreatePage(w, h);
    const Bytes back = Opaque(Rgba(w, h));
    Bytes top = Rgba(w, h);
    // Clears alpha in the columns below w / 2, leaving the background alone there. For w = 37 that
    // is columns 0 to 17, while columns 18 to 36 blend both layers.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w / 2; ++x) top[(size_t(y) * w + x) * 4 + 3] = 0;
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns Bytes.
    EXPECT_TRUE(TVN_CreateLayer(1, w, h));
    EXPECT_TRUE(TVN_CreateLayer(2, w, h));
    TVN_LoadRGBA32Into(back.data(), w * 4, 1, 0, 0, w, h);
    TVN_LoadRGBA32Into(top.data(), w * 4, 2, 0, 0, w, h);
    TVN_SetLayerOptions(1, 1, 0, 100.0f, "Normal");
    TVN_SetLayerOptions(2, 1, 0, 70.0f, "Normal");
    // The merge gives 16 bits a channel, so a row takes w * 8 bytes, against w * 4 in the 8-bit
    // result. The strides passed below are in bytes, not in elements.
    std::vector<uint16_t> flat(size_t(w) * h * 4);
    TVN_Merge(flat.data());
    Bytes rgba(size_t(w) * h * 4);
    TVN_GetRGBA32FromRGBA64(rgba.data(), w * 4, w, h, flat.data(), w * 8);
    return rgba;
  }
};

// ---- Round trips ----------------------------------------------------------------------------

struct RoundTrip {
  // Serves both as the end of the file name and as the format argument of the writer.
  const char* ext;
  bool alpha;       // written with the RGBA32 writer
  int tolerance;    // largest channel difference allowed after reading back
};

TEST_F(IoFiles, EveryWrittenFormatReadsBack) {
  const int w = 16, h = 8;  // the page size: metafiles render at it
  const Bytes rgba = Rgba(w, h);
  const Bytes rgb = DropAlpha(rgba);
  // GIF keeps up to 256 colours exactly; this picture has 128.
  const RoundTrip cases[] = {{".png", false, 0}, {".bmp", false, 0}, {".pcx", false, 0}, {".psd", false, 0},
                             {".gif", false, 0}, {".emf", false, 0}, {".wmf", false, 0}, {".jpg", false, 12},
                             {".png", true, 0},  {".tga", true, 0},  {".tif", true, 0}};
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + (c.alpha ? " RGBA32" : " RGB24"));
    // The 24 or 32 in the name keeps the two PNG cases in separate files, so neither can read back
    // what the other wrote.
    const std::string path = Path(std::string("pic") + (c.alpha ? "32" : "24") + c.ext);
    const int32_t ok = c.alpha ? TVN_WriteToFileRGBA32(rgba.data(), w, h, path.c_str(), c.ext, 96)
                               : TVN_WriteToFileRGB24(rgb.data(), w, h, path.c_str(), c.ext, 96);
    ASSERT_NE(ok, 0);
    // This has to stop the test on failure: a failed read leaves NewRGBA as it was, and the
    // previous case's picture has the same size and nearly the same pixels, so the checks below
    // could pass on stale data.
    ASSERT_EQ(TVN_ReadFromFile(path.c_str()), 1);
    ASSERT_EQ(TVN_GetNewRGBAWidth(), w);
    ASSERT_EQ(TVN_GetNewRGBAHeight(), h);
    EXPECT_LE(MaxDiff(NewRGBABytes(), c.alpha ? rgba : Opaque(rgba)), c.tolerance);
  }
  // The writers' capitals-insensitive extension and the refusals.
  EXPECT_NE(TVN_WriteToFileRGB24(rgb.data(), w, h, Path("caps").c_str(), ".PnG", 0), 0);
  // The file is called just "caps", so its format came from the extension argument, and the two
  // size readers must recognise the PNG without help from the name.
  EXPECT_EQ(TVN_GetWidthFromPNG(Path("caps").c_str()), w);
  EXPECT_EQ(TVN_GetHeightFromPNG(Path("caps").c_str()), h);
  EXPECT_EQ(TVN_WriteToFileRGB24(rgb.data(), w, h, Path("no.tif").c_str(), ".tif", 0), 0);
  EXPECT_EQ(TVN_WriteToFileRGBA32(rgba.data(), w, h, Path("no.jpg").c_str(), ".jpg", 0), 0);
  EXPECT_EQ(access(Path("no.tif").c_str(), F_OK), -1);
  EXPECT_EQ(access(Path("no.jpg").c_str(), F_OK), -1);
}

TEST_F(IoFiles, GifOfManyColoursStaysCloseAndJpegQualityIsASetting) {
  const int w = 64, h = 64;
  Bytes rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      // With x and y up to 63, no channel exceeds 252, so nothing wraps at 256. Red and green
      // together identify the pixel, which makes all 64 * 64 = 4096 colours different.
      p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 4), p[2] = uint8_t((x + y) * 2);
    }
  ASSERT_NE(TVN_WriteToFileRGB24(rgb.data(), w, h, Path("many.gif").c_str(), ".gif", 0), 0);
  Bytes back(rgb.size());
  ASSERT_EQ(TVN_ReadFromFileRGB24(back.data(), w, h, Path("many.gif").c_str()), 1);
  EXPECT_LE(MaxDiff(back, rgb), 24);  // 4096 colours in 256 entries

  // Written before the quality is set to 20. Pixels and dimensions are the same in both JPEGs, so
  // the smaller size checked below can only come from the setting.
  ASSERT_NE(TVN_WriteToFileRGB24(rgb.data(), w, h, Path("q97.jpg").c_str(), ".jpg", 0), 0);
  TVN_SetJPEGQuality(20);
  ASSERT_NE(TVN_WriteToFileRGB24(rgb.data(), w, h, Path("q20.jpg").c_str(), ".jpg", 0), 0);
  EXPECT_LT(FileBytes(Path("q20.jpg")).size(), FileBytes(Path("q97.jpg")).size());
}

TEST_F(IoFiles, CallerBufferReadersNeedTheExactSize) {
  const Bytes rgba = Rgba(6, 5);
  ASSERT_NE(TVN_WriteToFileRGBA32(rgba.data(), 6, 5, Path("a.png").c_str(), ".png", 0), 0);
  Bytes buf(6 * 5 * 4, 0xAB);
  // 5 x 6 and 6 x 5 both need 120 bytes, so a check of the buffer length alone would let this
  // through. The sides themselves have to be compared.
  EXPECT_EQ(TVN_ReadFromFileRGBA32(buf.data(), 5, 6, Path("a.png").c_str()), 0);
  EXPECT_EQ(buf, Bytes(buf.size(), 0xAB)) << "untouched on a size mismatch";
  EXPECT_EQ(TVN_ReadFromFileRGBA32(buf.data(), 6, 5, Path("a.png").c_str()), 1);
  EXPECT_EQ(buf, rgba);
  Bytes rgb(6 * 5 * 3);
  EXPECT_EQ(TVN_ReadFromFileRGB24(rgb.data(), 6, 5, Path("a.png").c_str()), 1);
  EXPECT_EQ(rgb, DropAlpha(rgba));
  EXPECT_EQ(TVN_ReadFromFileRGB24(nullptr, 6, 5, Path("a.png").c_str()), 0);
}

TEST_F(IoFiles, MetafilesRenderAtThePageSize) {
  const Bytes rgb = DropAlpha(Rgba(8, 4));
  ASSERT_NE(TVN_WriteToFileRGB24(rgb.data(), 8, 4, Path("small.emf").c_str(), ".emf", 0), 0);
  EXPECT_EQ(tvn::imaging::guess_file_type(Path("small.emf").c_str()), tvn::imaging::kFileTypeEMF);
  ASSERT_EQ(TVN_ReadFromFile(Path("small.emf").c_str()), 1);
  // The 8 x 4 picture comes back as 16 x 8: a metafile takes the size of the current page, not
  // that of the pixels it was made from.
  EXPECT_EQ(TVN_GetNewRGBAWidth(), width_);
  EXPECT_EQ(TVN_GetNewRGBAHeight(), height_);
  // A flat picture stays flat when stretched.
  const Bytes flat(8 * 4 * 3, 90);
  ASSERT_NE(TVN_WriteToFileRGB24(flat.data(), 8, 4, Path("flat.emf").c_str(), ".emf", 0), 0);
  // The buffer reader demands the exact picture size, and for a metafile that is the page's. Every
  // fourth byte is alpha and must be 255, since the source was RGB24.
  Bytes page(size_t(width_) * height_ * 4);
  ASSERT_EQ(TVN_ReadFromFileRGBA32(page.data(), width_, height_, Path("flat.emf").c_str()), 1);
  for (size_t i = 0; i < page.size(); ++i) ASSERT_EQ(page[i], i % 4 == 3 ? 255 : 90) << i;
}

TEST_F(IoFiles, ImageMagickReadsWhatTheOwnDecodersDoNot) {
  // WebP, written by ImageMagick itself.
  const Bytes rgba = Opaque(Rgba(10, 6));
  MagickWandGenesis();
  MagickWand* wand = NewMagickWand();
  ASSERT_EQ(MagickConstituteImage(wand, 10, 6, "RGBA", CharPixel, rgba.data()), MagickTrue);
  MagickSetImageFormat(wand, "WEBP");
  // Lossy WebP would change pixel values, and the exact comparisons after the reads would fail.
  MagickSetOption(wand, "webp:lossless", "true");
  ASSERT_EQ(MagickWriteImage(wand, Path("pic.webp").c_str()), MagickTrue);
  DestroyMagickWand(wand);
  ASSERT_EQ(TVN_ReadFromFile(Path("pic.webp").c_str()), 1);
  EXPECT_EQ(NewRGBABytes(), rgba);
  ASSERT_EQ(TVN_ImportFromFile(Path("pic.webp").c_str()), 1);
  EXPECT_EQ(NewRGBABytes(), rgba);
  ASSERT_EQ(TVN_ReadFromFileRAW(Path("pic.webp").c_str()), 1);
  EXPECT_EQ(TVN_GetNewRGBAWidth(), 10);
  // A PNG is no camera raw file: LibRaw refuses it and NewRGBA stays.
  EXPECT_EQ(TVN_ReadFromFileRAW_OLD(Path("pic.webp").c_str()), 0);
  EXPECT_EQ(TVN_GetNewRGBAWidth(), 10);
  EXPECT_EQ(TVN_ReadFromFileRAW_OLD(nullptr), 0);
}

// A linear DNG (demosaiced 16-bit RGB) of a red ramp across and a green
// ramp down: the smallest raw file LibRaw develops.
void WriteLinearDng(const std::string& path, int w, int h) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  // ASSERT leaves only this helper, not the test that called it. If the file cannot be created,
  // the caller carries on and stops at its own assertion on the read.
  ASSERT_NE(t, nullptr);
  static const uint8_t version[4] = {1, 4, 0, 0};
  // The colour matrix relates XYZ to the camera's colours, so an identity matrix makes the samples
  // count as XYZ values. The developed RGB therefore differs from the stored numbers, and the test
  // compares trends instead of exact colours.
  static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  static const float neutral[3] = {1, 1, 1};
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 34892);  // linear raw
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_MAKE, "Tolvane");
  TIFFSetField(t, TIFFTAG_MODEL, "Test");
  TIFFSetField(t, TIFFTAG_DNGVERSION, version);
  TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, version);
  TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Tolvane Test");
  // libtiff wants an element count before the array for this tag and for the neutral values,
  // because their length varies. The DNG version tags have a fixed length of four and take the
  // pointer alone.
  TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, identity);
  TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  // Puts the whole picture into a single strip.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  std::vector<uint16_t> row(size_t(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Scales the ramp to the full 16-bit range: for w = 64, x = 0 gives 0 and x = 63 gives
      // 65535. Both sides must be at least 2, or the division is by zero.
      row[size_t(x) * 3] = uint16_t(x * 65535 / (w - 1));
      row[size_t(x) * 3 + 1] = uint16_t(y * 65535 / (h - 1));
      row[size_t(x) * 3 + 2] = 20000;
    }
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  // Closing also writes the directory that holds the tags, so it must happen before anything reads
  // the file.
  TIFFClose(t);
}

TEST_F(IoFiles, CameraRawIsDevelopedThroughLibRaw) {
  WriteLinearDng(Path("shot.dng"), 64, 48);
  ASSERT_EQ(TVN_ReadFromFileRAW_OLD(Path("shot.dng").c_str()), 1);
  ASSERT_EQ(TVN_GetNewRGBAWidth(), 64);
  ASSERT_EQ(TVN_GetNewRGBAHeight(), 48);
  const Bytes px = NewRGBABytes();
  auto at = [&](int x, int y) { return &px[(size_t(y) * 64 + x) * 4]; };
  // Each comparison moves along one axis and holds the other at the middle, so only one ramp
  // changes. The margin of 40 asks for a clear rise without depending on the exact values LibRaw's
  // colour conversion and tone curve produce.
  EXPECT_LT(at(0, 24)[0] + 40, at(63, 24)[0]) << "red grows across";
  EXPECT_LT(at(32, 0)[1] + 40, at(32, 47)[1]) << "green grows down";
  for (size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255);
}

// ---- Resolution -----------------------------------------------------------------------------

png_uint_32 PngPhys(const std::string& path, int* unit) {
  FILE* f = std::fopen(path.c_str(), "rb");
  // No error handlers are passed and no jump point is set, so this helper is only for files that
  // exist and that libpng accepts.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_read_info(png, info);
  // Without a pHYs chunk the call below changes nothing: the function returns 0 and the caller's
  // unit keeps its starting value, so a missing chunk shows up as a mismatch.
  png_uint_32 x = 0, y = 0;
  png_get_pHYs(png, info, &x, &y, unit);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return x;
}

void JpegDensity(const std::string& path, int* x, int* unit) {
  FILE* f = std::fopen(path.c_str(), "rb");
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  // The error manager must be in place before the decompressor is created, as creation can already
  // report errors. The standard one ends the process on a fatal error, so the file has to be a
  // valid JPEG.
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  // Reading the header is enough for density and sampling factors, so decompression is never
  // started. The FILE remains the caller's to close, which is done after the decompressor is
  // destroyed.
  jpeg_read_header(&c, TRUE);
  *x = c.X_density;
  *unit = c.density_unit;
  // Every component at full resolution.
  for (int i = 0; i < c.num_components; ++i) EXPECT_EQ(c.comp_info[i].h_samp_factor * c.comp_info[i].v_samp_factor, 1);
  jpeg_destroy_decompress(&c);
  std::fclose(f);
}

float TiffResolution(const std::string& path, uint16_t* unit) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  // TIFFGetField leaves its output alone when a tag is absent, so a missing resolution is returned
  // as 0 and a missing unit keeps the caller's value.
  float x = 0;
  TIFFGetField(t, TIFFTAG_XRESOLUTION, &x);
  TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, unit);
  TIFFClose(t);
  return x;
}

TEST_F(IoFiles, ResolutionFieldsAsTheLibrariesReadThem) {
  const Bytes rgba = Rgba(4, 4), rgb = DropAlpha(rgba);
  ASSERT_NE(TVN_WriteToFileRGB24(rgb.data(), 4, 4, Path("r.png").c_str(), ".png", 300), 0);
  ASSERT_NE(TVN_WriteToFileRGB24(rgb.data(), 4, 4, Path("r.jpg").c_str(), ".jpg", 300), 0);
  ASSERT_NE(TVN_WriteToFileRGB24(rgb.data(), 4, 4, Path("r.bmp").c_str(), ".bmp", 300), 0);
  ASSERT_NE(TVN_WriteToFileRGBA32(rgba.data(), 4, 4, Path("r.tif").c_str(), ".tif", 300), 0);
  int unit = -1, x = 0;
  EXPECT_EQ(PngPhys(Path("r.png"), &unit), 11811u);  // trunc(300 x 39.3700787)
  EXPECT_EQ(unit, PNG_RESOLUTION_METER);
  JpegDensity(Path("r.jpg"), &x, &unit);
  EXPECT_EQ(x, 300);
  // In a JFIF header, unit 1 means dots per inch, so the 300 is stored as given, unlike the
  // per-metre figures in PNG and BMP.
  EXPECT_EQ(unit, 1);
  uint16_t tunit = 0;
  EXPECT_FLOAT_EQ(TiffResolution(Path("r.tif"), &tunit), 300.0f);
  EXPECT_EQ(tunit, RESUNIT_INCH);
  const Bytes bmp = FileBytes(Path("r.bmp"));
  ASSERT_GE(bmp.size(), 46u);
  // Bytes 38 to 41 of a BMP hold the horizontal pixels per metre, lowest byte first: 11811 is
  // 0x2E23, stored as 23 2E 00 00.
  EXPECT_EQ(bmp[38] | (bmp[39] << 8) | (bmp[40] << 16) | (bmp[41] << 24), 11811);
  for (const char* f : {"r.png", "r.jpg", "r.bmp", "r.tif"}) EXPECT_EQ(TVN_GetDPIFromFile(Path(f).c_str()), 300) << f;
}

TEST_F(IoFiles, DpiIsSnappedToTheUsualValues) {
  const Bytes rgb(4 * 4 * 3, 50);
  // The pairs mark the edge of the snapping: 151 and 601 are one away from a usual value and
  // become 150 and 600, while 602 is two away and 240 is near none, so both fall back to 72.
  const struct {
    int written, read;
  } jpegs[] = {{72, 72}, {96, 96}, {300, 300}, {240, 72}, {151, 150}, {601, 600}, {602, 72}};
  for (const auto& c : jpegs) {
    char name[32];
    std::snprintf(name, sizeof name, "d%d.jpg", c.written);
    const std::string p = Path(name);
    ASSERT_NE(TVN_WriteToFileRGB24(rgb.data(), 4, 4, p.c_str(), ".jpg", c.written), 0);
    EXPECT_EQ(TVN_GetDPIFromFile(p.c_str()), c.read) << c.written;
  }
  // 11811 dots per metre is 299.99 dpi.
  ASSERT_EQ(tvn::imaging::write_png(Path("m.png").c_str(), rgb.data(), 4, 4, 12, 2, 11811, 1), 1);
  EXPECT_EQ(TVN_GetDPIFromFile(Path("m.png").c_str()), 300);
  // Twelve is the row stride, 4 pixels of 3 bytes. With zero resolution and unit there is nothing
  // to convert, so the reader must give its fallback of 72.
  ASSERT_EQ(tvn::imaging::write_png(Path("none.png").c_str(), rgb.data(), 4, 4, 12, 2, 0, 0), 1);
  EXPECT_EQ(TVN_GetDPIFromFile(Path("none.png").c_str()), 72);
  EXPECT_EQ(TVN_GetDPIFromFile(Path("missing.jpg").c_str()), 72);
  EXPECT_EQ(TVN_GetDPIFromFile(nullptr), 72);
  EXPECT_EQ(TVN_GetWidthFromPNG(Path("d72.jpg").c_str()), 0) << "not a PNG";
  EXPECT_EQ(TVN_GetHeightFromPNG(Path("missing.png").c_str()), 0);
}

// ---- Page savers ----------------------------------------------------------------------------

TEST_F(IoFiles, PageSaversWriteTheFlattenedPage) {
  // Taller than two of the saver's bands, the last one partial.
  const int w = 37, h = 150;
  const Bytes flat = LayeredPage(w, h);
  const struct {
    const char* ext;
    bool alpha;
    int tolerance;
  } cases[] = {{".png", true, 0}, {".tga", true, 0}, {".tif", true, 0},
               {".png", false, 0}, {".bmp", false, 0}, {".jpg", false, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + (c.alpha ? " RGB32" : " RGB24"));
    const std::string p = Path(std::string("page") + (c.alpha ? "32" : "24") + c.ext);
    // The page savers report success as 0, the reverse of the buffer writers, where 0 means
    // refused.
    EXPECT_EQ(c.alpha ? TVN_SavePageToFileRGB32(p.c_str(), c.ext, 150) : TVN_SavePageToFileRGB24(p.c_str(), c.ext, 150),
              0);
    ASSERT_EQ(TVN_ReadFromFile(p.c_str()), 1);
    ASSERT_EQ(TVN_GetNewRGBAWidth(), w);
    ASSERT_EQ(TVN_GetNewRGBAHeight(), h);
    EXPECT_LE(MaxDiff(NewRGBABytes(), c.alpha ? flat : Opaque(flat)), c.tolerance);
    // No resolution is recovered from a TGA, so the fallback of 72 is expected there. Building a
    // std::string makes this compare the text, not two pointers.
    EXPECT_EQ(TVN_GetDPIFromFile(p.c_str()), c.ext == std::string(".tga") ? 72 : 150);
  }
  // Formats a variant does not write leave nothing behind.
  const std::vector<std::string> before = Listing();
  TVN_SavePageToFileRGB24(Path("x.tif").c_str(), ".tif", 0);
  TVN_SavePageToFileRGB32(Path("x.jpg").c_str(), ".jpg", 0);
  TVN_SavePageToFileRGB32(Path("x.bmp").c_str(), ".bmp", 0);
  // Comparing whole listings catches a leftover temporary file under another name as well as the
  // three destinations.
  EXPECT_EQ(Listing(), before);
}

// ---- Thumbnails and web pictures ------------------------------------------------------------

TEST_F(IoFiles, ThumbnailsAndWebPicturesBySizeAndAspect) {
  // The longer side becomes exactly the requested size, enlarging if need be: 50 x 80 at 100
  // scales by 1.25, and the width of 62.5 is cut to 62.
  const struct {
    int w, h, size, tw, th;
  } thumbs[] = {{400, 200, 100, 100, 50}, {50, 80, 100, 62, 100}, {300, 300, 64, 64, 64}};
  for (const auto& c : thumbs) {
    const Bytes src = Rgba(c.w, c.h);
    ASSERT_NE(TVN_WriteToFileRGBA32(src.data(), c.w, c.h, Path("src.png").c_str(), ".png", 0), 0);
    EXPECT_EQ(TVN_MakeThumbnail(Path("src.png").c_str(), Path("thumb.bmp").c_str(), c.size), 0);
    EXPECT_EQ(tvn::imaging::guess_file_type(Path("thumb.bmp").c_str()), tvn::imaging::kFileTypeBMP);
    ASSERT_EQ(TVN_ReadFromFile(Path("thumb.bmp").c_str()), 1);
    EXPECT_EQ(TVN_GetNewRGBAWidth(), c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(TVN_GetNewRGBAHeight(), c.th) << c.w << "x" << c.h;
  }
  // Transparent areas turn white; partly transparent pixels keep colour.
  Bytes half(20 * 20 * 4, 0);
  // Half of the 1600 bytes is 800, or 200 pixels: the top ten rows become red 200 at alpha 128,
  // and the rest stay fully transparent black.
  for (size_t i = 0; i < half.size() / 2; i += 4) half[i] = 200, half[i + 3] = 128;
  ASSERT_NE(TVN_WriteToFileRGBA32(half.data(), 20, 20, Path("half.png").c_str(), ".png", 0), 0);
  TVN_MakeThumbnail(Path("half.png").c_str(), Path("half.bmp").c_str(), 10);
  Bytes t(10 * 10 * 4);
  ASSERT_EQ(TVN_ReadFromFileRGBA32(t.data(), 10, 10, Path("half.bmp").c_str()), 1);
  // Blending with white at alpha 128 would give about 227 red and 127 green. The expected 200 and
  // 0 show that partial alpha is dropped instead.
  EXPECT_EQ(t[0], 200);
  EXPECT_EQ(t[1], 0);
  EXPECT_EQ(t[(9 * 10 + 9) * 4 + 0], 255);
  EXPECT_EQ(t[(9 * 10 + 9) * 4 + 1], 255);

  // The picture is fitted inside the box with its aspect kept, but, unlike a thumbnail, it is not
  // enlarged: 200 x 100 stays as it is in a 300 x 300 box.
  const struct {
    int w, h, mw, mh, tw, th;
  } webs[] = {{1000, 500, 300, 300, 300, 150}, {200, 100, 300, 300, 200, 100}, {500, 1000, 300, 300, 150, 300}};
  for (const auto& c : webs) {
    const Bytes src = Rgba(c.w, c.h);
    ASSERT_NE(TVN_WriteToFileRGBA32(src.data(), c.w, c.h, Path("web.png").c_str(), ".png", 0), 0);
    EXPECT_EQ(TVN_MakeWebPic(Path("web.png").c_str(), Path("web.jpg").c_str(), c.mw, c.mh), 0);
    EXPECT_EQ(tvn::imaging::guess_file_type(Path("web.jpg").c_str()), tvn::imaging::kFileTypeJPEG);
    ASSERT_EQ(TVN_ReadFromFile(Path("web.jpg").c_str()), 1);
    EXPECT_EQ(TVN_GetNewRGBAWidth(), c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(TVN_GetNewRGBAHeight(), c.th) << c.w << "x" << c.h;
  }
  // A source that cannot be read makes nothing.
  TVN_MakeThumbnail(Path("missing.png").c_str(), Path("none.bmp").c_str(), 10);
  TVN_MakeWebPic(Path("missing.png").c_str(), Path("none.jpg").c_str(), 10, 10);
  // This source exists; the zero width of the box is what must prevent the file.
  TVN_MakeWebPic(Path("web.png").c_str(), Path("zero.jpg").c_str(), 0, 10);
  EXPECT_EQ(access(Path("none.bmp").c_str(), F_OK), -1);
  EXPECT_EQ(access(Path("none.jpg").c_str(), F_OK), -1);
  EXPECT_EQ(access(Path("zero.jpg").c_str(), F_OK), -1);
}

// ---- Bad input ------------------------------------------------------------------------------

void Be32(Bytes& b, uint32_t v) {
  // Appends the highest byte first, as PNG stores integers: 20000 becomes 00 00 4E 20.
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// A PNG signature and an IHDR claiming w x h (valid CRC), nothing more.
Bytes PngHeaderOnly(uint32_t w, uint32_t h) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes chunk = {'I', 'H', 'D', 'R'};
  Be32(chunk, w);
  Be32(chunk, h);
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
  // The length counts only the data, 4 + 4 + 5 = 13 bytes, while the CRC covers the type as well,
  // 17 bytes in all. With a wrong CRC the file could be refused for that and the size check would
  // go untested.
  Be32(b, 13);
  b.insert(b.end(), chunk.begin(), chunk.end());
  Be32(b, uint32_t(crc32(0, chunk.data(), uInt(chunk.size()))));
  return b;
}

TEST_F(IoFiles, BadFilesFailWithoutTouchingNewRGBAOrPrinting) {
  const Bytes good = Rgba(5, 3);
  ASSERT_NE(TVN_WriteToFileRGBA32(good.data(), 5, 3, Path("good.png").c_str(), ".png", 0), 0);
  ASSERT_NE(TVN_WriteToFileRGB24(DropAlpha(good).data(), 5, 3, Path("good.jpg").c_str(), ".jpg", 0), 0);
  ASSERT_NE(TVN_WriteToFileRGBA32(good.data(), 5, 3, Path("good.tif").c_str(), ".tif", 0), 0);
  const Bytes png = FileBytes(Path("good.png")), jpg = FileBytes(Path("good.jpg")), tif = FileBytes(Path("good.tif"));
  Bytes corruptJpg = jpg;
  // Starts after the usual 20 bytes of start marker and JFIF segment and spares the last two, the
  // end marker. The file still looks like a JPEG from outside while its tables and data are
  // damaged.
  for (size_t i = 20; i < corruptJpg.size() - 2; i += 7) corruptJpg[i] ^= 0x5A;
  Bytes bmpHuge = {'B', 'M'};
  // A bare 14-byte file header and 40-byte info header: pixel data at offset 54, a side of 100000
  // in both directions, one plane, 24 bits. No pixels follow, so a reader must judge the size
  // before trying to use it.
  bmpHuge.resize(54, 0);
  bmpHuge[10] = 54;
  bmpHuge[14] = 40;
  const uint32_t side = 100000;
  for (int i = 0; i < 4; ++i) bmpHuge[18 + i] = uint8_t(side >> (8 * i)), bmpHuge[22 + i] = uint8_t(side >> (8 * i));
  bmpHuge[26] = 1;
  bmpHuge[28] = 24;
  Bytes gifHuge = {'G', 'I', 'F', '8', '9', 'a', 0x60, 0xEA, 0x60, 0xEA, 0, 0, 0, ';'};  // 60000 x 60000
  Bytes jpgHuge = jpg;  // SOF0 height and width set to 60000
  for (size_t i = 2; i + 9 < jpgHuge.size(); ++i)
    if (jpgHuge[i] == 0xFF && jpgHuge[i + 1] == 0xC0) {
      // After the two marker bytes come two of length and one of precision, then height and width,
      // highest byte first: 60000 is 0xEA60. The GIF above stores the same number lowest byte
      // first.
      jpgHuge[i + 5] = jpgHuge[i + 7] = 0xEA;
      jpgHuge[i + 6] = jpgHuge[i + 8] = 0x60;
      break;
    }
  const struct {
    const char* name;
    Bytes content;
  } files[] = {
      {"empty.png", {}},
      {"truncated.png", Bytes(png.begin(), png.begin() + png.size() / 2)},
      {"truncated.jpg", Bytes(jpg.begin(), jpg.begin() + jpg.size() / 3)},
      {"corrupt.jpg", corruptJpg},
      {"truncated.tif", Bytes(tif.begin(), tif.begin() + 12)},
      {"text.png", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}},
      {"huge.png", PngHeaderOnly(20000, 20000)},
      {"over.png", PngHeaderOnly(10001, 1)},
      {"huge.bmp", bmpHuge},
      {"huge.gif", gifHuge},
      {"huge.jpg", jpgHuge},
      {"garbage.webp", Bytes{'R', 'I', 'F', 'F', 9, 0, 0, 0, 'W', 'E', 'B', 'P', 'V'}},
  };
  for (const auto& f : files) WriteBytes(Path(f.name), f.content);
  ASSERT_EQ(mkdir(Path("folder.png").c_str(), 0755), 0);

  ASSERT_EQ(TVN_ReadFromFile(Path("good.png").c_str()), 1);
  // The address is kept as well as the pixels, so replacing the buffer with an equal copy would
  // also be noticed.
  const uint8_t* before = tvn::NewRGBA;
  std::vector<std::string> names = {"missing.png", "folder.png"};
  for (const auto& f : files) names.push_back(f.name);
  Bytes buf(5 * 3 * 4, 0xCD);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (const std::string& n : names) {
    const std::string p = Path(n);
    EXPECT_EQ(TVN_ReadFromFile(p.c_str()), 0) << n;
    EXPECT_EQ(TVN_ImportFromFile(p.c_str()), 0) << n;
    EXPECT_EQ(TVN_ReadFromFileRAW_OLD(p.c_str()), 0) << n;
    EXPECT_EQ(TVN_ReadFromFileRGBA32(buf.data(), 5, 3, p.c_str()), 0) << n;
    EXPECT_EQ(TVN_GetDPIFromFile(p.c_str()), 72) << n;
    EXPECT_EQ(tvn::NewRGBA, before) << n;
    EXPECT_EQ(TVN_GetNewRGBAWidth(), 5) << n;
  }
  // googletest prints failures to stdout, so an EXPECT that fails inside the loop also turns up in
  // this text.
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_EQ(NewRGBABytes(), good);
  EXPECT_EQ(buf, Bytes(buf.size(), 0xCD));
  EXPECT_EQ(TVN_ReadFromFile(nullptr), 0);
}

TEST_F(IoFiles, PicturesAboveThePageLimitAreRefused) {
  // Complete, valid files: only their size is wrong.
  const Bytes row(size_t(TVN_MAX_PAGE_SIDE + 1) * 3, 77);
  for (int side : {TVN_MAX_PAGE_SIDE, TVN_MAX_PAGE_SIDE + 1}) {
    for (const char* ext : {".png", ".bmp", ".jpg"}) {
      const std::string p = Path("wide" + std::to_string(side) + ext);
      // The writers accept a side above the page limit. Only the readers below are expected to
      // refuse it.
      ASSERT_NE(TVN_WriteToFileRGB24(row.data(), side, 1, p.c_str(), ext, 0), 0);
      EXPECT_EQ(TVN_ReadFromFile(p.c_str()), side <= TVN_MAX_PAGE_SIDE ? 1 : 0) << p;
      EXPECT_EQ(TVN_ImportFromFile(p.c_str()), side <= TVN_MAX_PAGE_SIDE ? 1 : 0) << p;
    }
  }
}

TEST_F(IoFiles, FailedWritesLeaveTheDestinationAsItWas) {
  const Bytes rgba = Rgba(4, 4), rgb = DropAlpha(rgba);
  const std::string dst = Path("keep.png");
  // Three bytes that are no PNG: any write that touched the destination, even one that succeeded,
  // would change them.
  WriteBytes(dst, Bytes{'o', 'l', 'd'});
  const std::vector<std::string> before = Listing();
  EXPECT_EQ(TVN_WriteToFileRGB24(rgb.data(), 4, 4, dst.c_str(), ".xyz", 0), 0);
  EXPECT_EQ(TVN_WriteToFileRGB24(rgb.data(), 0, 4, dst.c_str(), ".png", 0), 0);
  EXPECT_EQ(TVN_WriteToFileRGBA32(nullptr, 4, 4, dst.c_str(), ".png", 0), 0);
  EXPECT_EQ(TVN_WriteToFileRGB24(rgb.data(), 4, 4, dst.c_str(), nullptr, 0), 0);
  // JPEG cannot hold a side above 65500.
  Bytes wide(size_t(70000) * 3, 0);
  EXPECT_EQ(TVN_WriteToFileRGB24(wide.data(), 70000, 1, dst.c_str(), ".jpg", 0), 0);
  TVN_SavePageToFileRGB24(dst.c_str(), ".gif", 0);
  EXPECT_EQ(FileBytes(dst), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(Listing(), before) << "no temporary file stays behind";
  // Folders that do not exist and directories as destinations.
  EXPECT_EQ(TVN_WriteToFileRGB24(rgb.data(), 4, 4, Path("no/such/x.png").c_str(), ".png", 0), 0);
  ASSERT_EQ(mkdir(Path("dir.png").c_str(), 0755), 0);
  EXPECT_EQ(TVN_WriteToFileRGBA32(rgba.data(), 4, 4, Path("dir.png").c_str(), ".png", 0), 0);
  TVN_SavePageToFileRGB32(Path("dir.png").c_str(), ".png", 0);
  struct stat st;
  // A save that puts a finished file in place of the destination must not displace the folder, so
  // its type is checked after both attempts.
  ASSERT_EQ(stat(Path("dir.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A successful write replaces the old file whole.
  EXPECT_NE(TVN_WriteToFileRGB24(rgb.data(), 4, 4, dst.c_str(), ".png", 0), 0);
  EXPECT_EQ(TVN_GetWidthFromPNG(dst.c_str()), 4);
}

TEST_F(IoFiles, WithoutMemoryNothingIsReplacedOrWritten) {
  const Bytes rgba = Rgba(6, 4);
  ASSERT_NE(TVN_WriteToFileRGBA32(rgba.data(), 6, 4, Path("a.png").c_str(), ".png", 0), 0);
  ASSERT_NE(TVN_WriteToFileRGB24(DropAlpha(rgba).data(), 6, 4, Path("a.bmp").c_str(), ".bmp", 0), 0);
  // NewRGBA is loaded from the BMP, while the reads that must fail use the PNG, so they are not
  // simply asking for the picture already held.
  ASSERT_EQ(TVN_ReadFromFile(Path("a.bmp").c_str()), 1);
  const Bytes before = NewRGBABytes();
  tvn::fault::FailAllocations(0, 1000);
  EXPECT_EQ(TVN_ReadFromFile(Path("a.png").c_str()), 0);
  EXPECT_EQ(TVN_ImportFromFile(Path("a.png").c_str()), 0);
  TVN_SavePageToFileRGB32(Path("page.png").c_str(), ".png", 0);
  TVN_MakeThumbnail(Path("a.png").c_str(), Path("t.bmp").c_str(), 3);
  EXPECT_EQ(TVN_WriteToFileRGB24(DropAlpha(rgba).data(), 6, 4, Path("a.gif").c_str(), ".gif", 0), 0);
  // Allocation works again before the results are inspected, so the checks themselves do not run
  // under the injected failures.
  tvn::fault::ResetAllocations();
  EXPECT_EQ(NewRGBABytes(), before);
  for (const char* f : {"page.png", "t.bmp", "a.gif"}) EXPECT_EQ(access(Path(f).c_str(), F_OK), -1) << f;
}

TEST_F(IoFiles, FailuresInsideTheCallsRecordTheirTexts) {
  // The RGB24 case below is handed this RGBA buffer too: its 64 bytes cover the 48 that a 4 x 4
  // RGB picture needs, and the pixel values do not matter there.
  const Bytes rgba = Rgba(4, 4);
  ASSERT_NE(TVN_WriteToFileRGBA32(rgba.data(), 4, 4, Path("a.png").c_str(), ".png", 0), 0);
  const struct {
    // The recorded text need not match the name of the function called: TVN_ImportFromFile reports
    // under "ReadFromFileRAW Excpt".
    const char* text;
    std::function<void()> call;
  } cases[] = {
      {"ReadFromFile Excpt", [&] { EXPECT_EQ(TVN_ReadFromFile(Path("a.png").c_str()), 0); }},
      {"ReadFromFileRAW Excpt", [&] { EXPECT_EQ(TVN_ImportFromFile(Path("a.png").c_str()), 0); }},
      {"WriteToFileRGB24 Excpt",
       [&] { EXPECT_EQ(TVN_WriteToFileRGB24(rgba.data(), 4, 4, Path("b.png").c_str(), ".png", 0), 0); }},
      {"TVN_SavePageToFileRGB24 Excpt", [&] { TVN_SavePageToFileRGB24(Path("c.png").c_str(), ".png", 0); }},
      {"TVN_SavePageToFileRGB32 Excpt", [&] { TVN_SavePageToFileRGB32(Path("c.png").c_str(), ".png", 0); }},
      {"MakeThumbnails Excpt", [&] { TVN_MakeThumbnail(Path("a.png").c_str(), Path("t.bmp").c_str(), 2); }},
      {"MakeWebPic Excpt", [&] { TVN_MakeWebPic(Path("a.png").c_str(), Path("t.jpg").c_str(), 2, 2); }},
      {"DeleteNewRGBA Excpt", [] { TVN_DeleteNewRGBA(); }},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so a text left by the previous one cannot be mistaken for this
    // call's.
    TVN_SetLastError("");
    tvn::fault::ArmThrow(1);
    c.call();
    // Disarmed before the check, so that a fault the call did not use up cannot strike in a later
    // case or in TearDown.
    tvn::fault::ArmThrow(0);
    EXPECT_STREQ(TVN_GetLastError(), c.text);
  }
  EXPECT_EQ(access(Path("b.png").c_str(), F_OK), -1);
  EXPECT_EQ(access(Path("c.png").c_str(), F_OK), -1);
}

}  // namespace
