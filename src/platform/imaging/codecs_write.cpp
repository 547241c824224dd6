// Encoding: the destination file (a temporary file renamed into place),
// the row-by-row writers for BMP, PNG (libpng), JPEG (libjpeg-turbo), TGA
// and TIFF (libtiff), and the whole-file writers, which feed the caller's
// rows to the same line writers so that no second copy of the picture is
// made. PCX and PSD are whole-file writers of their own.
//
// libpng and libjpeg report fatal errors by longjmp: every function that
// sets a jump point keeps no object with a destructor alive across it.
#include <cstddef>
#include <cstdio>

#include <fcntl.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/imaging/codecs.h"
#include "platform/imaging/codecs_internal.h"

namespace tvn::imaging {

// ---- Destination ----------------------------------------------------------------------------

bool FileDest::open(const char* path) {
  abandon();
  if (!path || !*path) return false;
  struct stat st;
  if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return false;
  target_ = path;
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  temp_ = folder + "." + base + ".tvn-XXXXXX";
  std::vector<char> name(temp_.begin(), temp_.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    temp_.clear();
    return false;
  }
  temp_ = name.data();
  // mkstemp makes the file private; a picture gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(fd, 0666 & ~mask);
  f_ = ::fdopen(fd, "wb");
  if (!f_) {
    ::close(fd);
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  // Encoders hand over a few kilobytes at a time; a large stream buffer
  // turns thousands of small writes of a big picture into a few.
  (void)std::setvbuf(f_, nullptr, _IOFBF, size_t(1) << 20);
  return true;
}

bool FileDest::close() {
  if (!f_) return false;
  // No fsync: the rename replaces the old file only with a complete new
  // one, which is what the callers need; waiting for the disk would double
  // the time of a large save.
  bool ok = std::fflush(f_) == 0 && std::ferror(f_) == 0;
  ok = std::fclose(f_) == 0 && ok;
  f_ = nullptr;
  ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) ::unlink(temp_.c_str());
  temp_.clear();
  return ok;
}

void FileDest::abandon() {
  if (!f_) return;
  std::fclose(f_);
  f_ = nullptr;
  ::unlink(temp_.c_str());
  temp_.clear();
}

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutBe16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void PutBe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

bool Fits(int w, int h) { return w > 0 && h > 0; }

// R, G, B(, A) rows to the B, G, R(, A) order of BMP and TGA.
void SwapRedBlue(const uint8_t* s, uint8_t* d, int w, int bytes) {
  for (int x = 0; x < w; ++x, s += bytes, d += bytes) {
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    if (bytes == 4) d[3] = s[3];
  }
}

// A resolution value as a header field: truncated, within 0..2^31 - 1.
uint32_t ResField(double v) { return v <= 0.0 ? 0u : v >= 2147483647.0 ? 2147483647u : uint32_t(v); }

// ---- BMP ------------------------------------------------------------------------------------

// BMP and TGA rows: R, G, B(, A) swapped to B, G, R(, A) into one line
// buffer (padded to the format's row size) and written as they come.
class SwappedRowLines : public LineWriter {
 public:
  SwappedRowLines(FILE* f, int w, int h, int bpp, size_t lineBytes)
      : f_(f), w_(w), h_(h), bytes_(bpp / 8), line_(lineBytes, 0) {}
  bool write_next_line(const uint8_t* s) override {
    if (failed_ || !s || rows_ >= h_) return failed_ = true, false;
    SwapRedBlue(s, line_.data(), w_, bytes_);
    ++rows_;
    if (std::fwrite(line_.data(), 1, line_.size(), f_) != line_.size()) failed_ = true;
    return !failed_;
  }
  bool finish() override { return !failed_ && rows_ == h_; }

 protected:
  FILE* f_;
  int w_, h_, bytes_, rows_ = 0;
  bool failed_ = false;
  std::vector<uint8_t> line_;
};

class BmpLines final : public SwappedRowLines {
 public:
  BmpLines(FILE* f, int w, int h, int bpp)
      : SwappedRowLines(f, w, h, bpp, size_t((int64_t(w) * bpp + 31) / 32 * 4)) {}
  bool start(Resolution res) {
    const int64_t imageBytes = int64_t(line_.size()) * h_;
    if (54 + imageBytes > int64_t(std::numeric_limits<uint32_t>::max())) return false;  // 32-bit sizes
    uint8_t head[54] = {'B', 'M'};
    Put32(head + 2, uint32_t(54 + imageBytes));
    Put32(head + 10, 54);
    Put32(head + 14, 40);
    Put32(head + 18, uint32_t(w_));
    Put32(head + 22, uint32_t(h_));  // positive: bottom row first
    Put16(head + 26, 1);
    Put16(head + 28, uint32_t(bytes_ * 8));
    Put32(head + 34, uint32_t(imageBytes));
    Put32(head + 38, ResField(res.x));
    Put32(head + 42, ResField(res.y));
    return std::fwrite(head, 1, sizeof head, f_) == sizeof head;
  }
};

// ---- PNG ------------------------------------------------------------------------------------

class PngLines final : public LineWriter {
 public:
  PngLines(int w, int h) : w_(w), h_(h) {}
  ~PngLines() override {
    if (png_) png_destroy_write_struct(&png_, &info_);
  }
  bool start(FILE* f, int colourType, Resolution res) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, codec::PngError, codec::PngWarning);
    if (!png_) return false;
    info_ = png_create_info_struct(png_);
    if (!info_ || setjmp(png_jmpbuf(png_))) return false;
    png_init_io(png_, f);
    png_set_IHDR(png_, info_, png_uint_32(w_), png_uint_32(h_), 8,
                 colourType == 6 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // One fast filter and zlib's quick strategy level keep encoding near
    // the speed of the deflate itself at a size close to the default's.
    png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png_, 3);
    if (res.x > 0.0)
      png_set_pHYs(png_, info_, ResField(res.x), ResField(res.y),
                   res.unit == 1 ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
    png_write_info(png_, info_);
    return true;
  }
  bool write_next_line(const uint8_t* row) override {
    if (failed_ || !row || rows_ >= h_) return failed_ = true, false;
    if (setjmp(png_jmpbuf(png_))) return failed_ = true, false;
    png_write_row(png_, row);
    ++rows_;
    return true;
  }
  bool finish() override {
    if (failed_ || rows_ != h_) return false;
    if (setjmp(png_jmpbuf(png_))) return failed_ = true, false;
    png_write_end(png_, info_);
    return true;
  }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int w_, h_, rows_ = 0;
  bool failed_ = false;
};

// ---- JPEG -----------------------------------------------------------------------------------

class JpegLines final : public LineWriter {
 public:
  JpegLines() {
    cinfo_.err = &err_.mgr;
    codec::InitJpegError(err_);
  }
  ~JpegLines() override {
    if (created_) jpeg_destroy_compress(&cinfo_);
  }
  bool start(FILE* f, int w, int h, int quality, Resolution res) {
    if (setjmp(err_.jump)) return false;
    jpeg_create_compress(&cinfo_);
    created_ = true;
    jpeg_stdio_dest(&cinfo_, f);
    cinfo_.image_width = JDIMENSION(w);
    cinfo_.image_height = JDIMENSION(h);
    cinfo_.input_components = 3;
    cinfo_.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, std::clamp(quality, 1, 100), TRUE);
    cinfo_.dct_method = JDCT_ISLOW;
    cinfo_.smoothing_factor = 0;
    for (int c = 0; c < cinfo_.num_components; ++c) {
      // Every component at full resolution: no chroma subsampling.
      cinfo_.comp_info[c].h_samp_factor = 1;
      cinfo_.comp_info[c].v_samp_factor = 1;
    }
    cinfo_.write_JFIF_header = TRUE;
    if (res.x > 0.0) {
      cinfo_.density_unit = UINT8(res.unit == 2 ? 2 : 1);
      cinfo_.X_density = UINT16(std::min<uint32_t>(ResField(res.x), 65535));
      cinfo_.Y_density = UINT16(std::min<uint32_t>(ResField(res.y > 0.0 ? res.y : res.x), 65535));
    } else {
      cinfo_.density_unit = 0;
      cinfo_.X_density = cinfo_.Y_density = 1;
    }
    jpeg_start_compress(&cinfo_, TRUE);
    return true;
  }
  bool write_next_line(const uint8_t* row) override {
    if (failed_ || !row || cinfo_.next_scanline >= cinfo_.image_height) return failed_ = true, false;
    if (setjmp(err_.jump)) return failed_ = true, false;
    JSAMPROW r = const_cast<JSAMPROW>(row);
    return jpeg_write_scanlines(&cinfo_, &r, 1) == 1 || (failed_ = true, false);
  }
  bool finish() override {
    if (failed_ || cinfo_.next_scanline != cinfo_.image_height) return false;
    if (setjmp(err_.jump)) return failed_ = true, false;
    jpeg_finish_compress(&cinfo_);
    return true;
  }

 private:
  jpeg_compress_struct cinfo_{};
  codec::JpegError err_;
  bool created_ = false, failed_ = false;
};

// ---- TGA ------------------------------------------------------------------------------------

class TgaLines final : public SwappedRowLines {
 public:
  TgaLines(FILE* f, int w, int h, int bpp) : SwappedRowLines(f, w, h, bpp, size_t(w) * (bpp / 8)) {}
  bool start() {
    uint8_t head[18] = {};
    head[2] = 2;  // uncompressed true colour
    Put16(head + 12, uint32_t(w_));
    Put16(head + 14, uint32_t(h_));
    head[16] = uint8_t(bytes_ * 8);
    head[17] = uint8_t(0x20 | (bytes_ == 4 ? 8 : 0));  // top-left origin, alpha bits
    return std::fwrite(head, 1, sizeof head, f_) == sizeof head;
  }
  bool finish() override {
    if (!SwappedRowLines::finish()) return false;
    // The TGA 2.0 footer, so that readers need not guess the format.
    static const char kFooter[26] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";
    return std::fwrite(kFooter, 1, sizeof kFooter, f_) == sizeof kFooter;
  }
};

// ---- TIFF -----------------------------------------------------------------------------------

// libtiff on our stdio stream: it may read back what it wrote (directory
// rewrites), and closing the TIFF leaves the stream to its owner.
tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) {
  return tmsize_t(std::fread(buf, 1, size_t(n), static_cast<FILE*>(h)));
}
tmsize_t TiffWrite(thandle_t h, void* buf, tmsize_t n) {
  return tmsize_t(std::fwrite(buf, 1, size_t(n), static_cast<FILE*>(h)));
}
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  FILE* f = static_cast<FILE*>(h);
  if (off > toff_t(std::numeric_limits<off_t>::max())) return toff_t(-1);
  if (fseeko(f, off_t(off), whence) != 0) return toff_t(-1);
  return toff_t(ftello(f));
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) {
  struct stat st;
  FILE* f = static_cast<FILE*>(h);
  std::fflush(f);
  return fstat(fileno(f), &st) == 0 ? toff_t(st.st_size) : 0;
}
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

class TiffLines final : public LineWriter {
 public:
  TiffLines(int w, int h, int spp) : w_(w), h_(h), spp_(spp), line_(size_t(w) * spp) {}
  ~TiffLines() override {
    if (tif_) TIFFCleanup(tif_);
  }
  bool start(FILE* f, int compression, Resolution res) {
    // Classic TIFF addresses 4 GB; beyond that the file is written as BigTIFF.
    const bool big = int64_t(w_) * h_ * spp_ > (int64_t(1) << 32) - (int64_t(1) << 24);
    TIFFOpenOptions* opts = codec::QuietTiffOptions();
    tif_ = TIFFClientOpenExt("file", big ? "w8" : "w", f, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                             TiffUnmap, opts);
    if (opts) TIFFOpenOptionsFree(opts);
    if (!tif_) return false;
    const uint16_t comp = compression == 0 ? COMPRESSION_LZW : uint16_t(compression);
    if (!TIFFIsCODECConfigured(comp)) return false;
    bool ok = TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, uint32_t(w_)) &&
              TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, uint32_t(h_)) && TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, 8) &&
              TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, spp_) &&
              TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif_, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif_, TIFFTAG_COMPRESSION, comp);
    if (ok && comp != COMPRESSION_NONE) ok = TIFFSetField(tif_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (ok && spp_ == 4) {
      const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
      ok = TIFFSetField(tif_, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (ok && res.x > 0.0) {
      const float rx = float(std::min(res.x, 1e9)), ry = float(std::min(res.y > 0.0 ? res.y : res.x, 1e9));
      ok = TIFFSetField(tif_, TIFFTAG_XRESOLUTION, rx) && TIFFSetField(tif_, TIFFTAG_YRESOLUTION, ry) &&
           TIFFSetField(tif_, TIFFTAG_RESOLUTIONUNIT,
                        uint16_t(res.unit >= 1 && res.unit <= 3 ? res.unit : RESUNIT_INCH));
    }
    return ok && TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif_, 0));
  }
  bool write_next_line(const uint8_t* row) override {
    if (failed_ || !row || rows_ >= h_) return failed_ = true, false;
    // The predictor works in place, so each row goes through a copy.
    std::memcpy(line_.data(), row, line_.size());
    if (TIFFWriteScanline(tif_, line_.data(), uint32_t(rows_), 0) < 0) return failed_ = true, false;
    ++rows_;
    return true;
  }
  bool finish() override {
    if (failed_ || rows_ != h_) return false;
    return TIFFFlush(tif_) == 1;
  }

 private:
  TIFF* tif_ = nullptr;
  int w_, h_, spp_, rows_ = 0;
  bool failed_ = false;
  std::vector<uint8_t> line_;
};

// Feeds rows rowBytes apart to a line writer in its order and writes the
// file through a FileDest.
template <class Init>
int WriteThroughLines(const char* path, const uint8_t* pixels, int h, int rowBytes, bool bottomUp, Init init) {
  FileDest dest;
  if (!dest.open(path)) return 0;
  std::unique_ptr<LineWriter> lines = init(dest.file());
  if (!lines) return 0;
  for (int i = 0; i < h; ++i) {
    const int y = bottomUp ? h - 1 - i : i;
    if (!lines->write_next_line(pixels + int64_t(y) * rowBytes)) return 0;
  }
  if (!lines->finish()) return 0;
  lines.reset();
  return dest.close() ? 1 : 0;
}

// Shared gate of the four writers: rejects a null or empty path, null pixels and sizes below 1.
// The row check runs in 64 bits, so w times bytesPerPixel cannot overflow int. rowBytes may be
// larger than the packed row, for padding, but not smaller, which also rules out negative strides.
bool ValidPicture(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int bytesPerPixel) {
  return path && *path && pixels && w > 0 && h > 0 && int64_t(rowBytes) >= int64_t(w) * bytesPerPixel;
}

// PCX run-length: runs of up to 63, a byte of 0xC0 or more always as a run.
void PcxRle(const uint8_t* s, int n, int step, std::vector<uint8_t>& out) {
  for (int i = 0; i < n;) {
    const uint8_t v = s[int64_t(i) * step];
    int run = 1;
    while (i + run < n && run < 63 && s[int64_t(i + run) * step] == v) ++run;
    if (run > 1 || v >= 0xC0) out.push_back(uint8_t(0xC0 | run));
    out.push_back(v);
    i += run;
  }
}

}  // namespace

// ---- Line writer set-up ---------------------------------------------------------------------

std::unique_ptr<LineWriter> init_write_bmp_lines(FILE* f, int w, int h, int bitsPerPixel, Resolution res) {
  if (!f || !Fits(w, h) || (bitsPerPixel != 24 && bitsPerPixel != 32)) return nullptr;
  auto lines = std::make_unique<BmpLines>(f, w, h, bitsPerPixel);
  if (!lines->start(res)) return nullptr;
  return lines;
}

std::unique_ptr<LineWriter> init_write_png_lines(FILE* f, int w, int h, int colourType, Resolution res) {
  if (!f || !Fits(w, h) || (colourType != 2 && colourType != 6)) return nullptr;
  if (int64_t(w) * 4 > std::numeric_limits<int32_t>::max() || uint32_t(h) > PNG_UINT_31_MAX) return nullptr;
  auto lines = std::make_unique<PngLines>(w, h);
  if (!lines->start(f, colourType, res)) return nullptr;
  return lines;
}

std::unique_ptr<LineWriter> init_write_jpg_lines(FILE* f, int w, int h, int quality, Resolution res) {
  if (!f || !Fits(w, h) || w > JPEG_MAX_DIMENSION || h > JPEG_MAX_DIMENSION) return nullptr;
  auto lines = std::make_unique<JpegLines>();
  if (!lines->start(f, w, h, quality, res)) return nullptr;
  return lines;
}

std::unique_ptr<LineWriter> init_write_tga_lines(FILE* f, int w, int h, int bitsPerPixel) {
  if (!f || !Fits(w, h) || w > 65535 || h > 65535 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return nullptr;
  auto lines = std::make_unique<TgaLines>(f, w, h, bitsPerPixel);
  if (!lines->start()) return nullptr;
  return lines;
}

std::unique_ptr<LineWriter> init_write_tiff_lines(FILE* f, int w, int h, int bitsPerPixel, int compression,
                                                  Resolution res) {
  if (!f || !Fits(w, h) || (bitsPerPixel != 24 && bitsPerPixel != 32)) return nullptr;
  if (compression < 0 || compression > 0xFFFF) return nullptr;
  auto lines = std::make_unique<TiffLines>(w, h, bitsPerPixel / 8);
  if (!lines->start(f, compression, res)) return nullptr;
  return lines;
}

// ---- Whole-file writers ---------------------------------------------------------------------

int write_png(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int colourType,
              double resolution, int unit) {
  if (colourType != 2 && colourType != 6) return 0;
  if (!ValidPicture(path, pixels, w, h, rowBytes, colourType == 6 ? 4 : 3)) return 0;
  return WriteThroughLines(path, pixels, h, rowBytes, false, [&](FILE* f) {
    return init_write_png_lines(f, w, h, colourType, Resolution{resolution, resolution, unit});
  });
}

int write_jpeg(const char* path, const uint8_t* rgb, int w, int h, int rowBytes, int quality, int density) {
  if (!ValidPicture(path, rgb, w, h, rowBytes, 3)) return 0;
  return WriteThroughLines(path, rgb, h, rowBytes, false, [&](FILE* f) {
    return init_write_jpg_lines(f, w, h, quality, Resolution{double(density), double(density), 1});
  });
}

int write_tiff(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int bitsPerPixel,
               double resolution, int unit) {
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return 0;
  if (!ValidPicture(path, pixels, w, h, rowBytes, bitsPerPixel / 8)) return 0;
  return WriteThroughLines(path, pixels, h, rowBytes, false, [&](FILE* f) {
    return init_write_tiff_lines(f, w, h, bitsPerPixel, 0, Resolution{resolution, resolution, unit});
  });
}

int write_bmp(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int bitsPerPixel,
              double pixelsPerMetre) {
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return 0;
  if (!ValidPicture(path, pixels, w, h, rowBytes, bitsPerPixel / 8)) return 0;
  return WriteThroughLines(path, pixels, h, rowBytes, true, [&](FILE* f) {
    return init_write_bmp_lines(f, w, h, bitsPerPixel, Resolution{pixelsPerMetre, pixelsPerMetre, 0});
  });
}

int write_tga(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int bitsPerPixel) {
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return 0;
  if (!ValidPicture(path, pixels, w, h, rowBytes, bitsPerPixel / 8)) return 0;
  return WriteThroughLines(path, pixels, h, rowBytes, false,
                           [&](FILE* f) { return init_write_tga_lines(f, w, h, bitsPerPixel); });
}

int write_pcx(const char* path, const uint8_t* rgb, int w, int h, int rowBytes) {
  if (!ValidPicture(path, rgb, w, h, rowBytes, 3) || w > 65535 || h > 65535) return 0;
  FileDest dest;
  if (!dest.open(path)) return 0;
  const int bytesPerLine = (w + 1) & ~1;  // even, as the format asks
  uint8_t head[128] = {0x0A, 5, 1, 8};
  Put16(head + 8, uint32_t(w - 1));
  Put16(head + 10, uint32_t(h - 1));
  Put16(head + 12, 72);
  Put16(head + 14, 72);
  head[65] = 3;  // planes
  Put16(head + 66, uint32_t(bytesPerLine));
  Put16(head + 68, 1);  // colour
  if (std::fwrite(head, 1, sizeof head, dest.file()) != sizeof head) return 0;
  std::vector<uint8_t> plane(size_t(bytesPerLine), 0), out;
  out.reserve(size_t(bytesPerLine) * 6);
  for (int y = 0; y < h; ++y) {
    out.clear();
    const uint8_t* row = rgb + int64_t(y) * rowBytes;
    for (int c = 0; c < 3; ++c) {
      // Each plane is encoded on its own (runs do not cross planes).
      for (int x = 0; x < w; ++x) plane[size_t(x)] = row[x * 3 + c];
      PcxRle(plane.data(), bytesPerLine, 1, out);
    }
    if (std::fwrite(out.data(), 1, out.size(), dest.file()) != out.size()) return 0;
  }
  return dest.close() ? 1 : 0;
}

int write_psd(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int bitsPerPixel) {
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return 0;
  const int bytes = bitsPerPixel / 8;
  if (!ValidPicture(path, pixels, w, h, rowBytes, bytes) || w > 30000 || h > 30000) return 0;
  FileDest dest;
  if (!dest.open(path)) return 0;
  std::vector<uint8_t> head = {'8', 'B', 'P', 'S'};
  PutBe16(head, 1);  // version
  head.insert(head.end(), 6, 0);
  PutBe16(head, uint32_t(bytes));
  PutBe32(head, uint32_t(h));
  PutBe32(head, uint32_t(w));
  PutBe16(head, 8);  // bits a channel
  PutBe16(head, 3);  // RGB
  PutBe32(head, 0);  // colour mode data
  PutBe32(head, 0);  // image resources
  PutBe32(head, 0);  // layer and mask information
  PutBe16(head, 0);  // raw image data
  if (std::fwrite(head.data(), 1, head.size(), dest.file()) != head.size()) return 0;
  // Planar: every row of red, then green, blue (and alpha).
  std::vector<uint8_t> line(static_cast<size_t>(w));
  for (int c = 0; c < bytes; ++c)
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = pixels + int64_t(y) * rowBytes + c;
      for (int x = 0; x < w; ++x) line[size_t(x)] = s[int64_t(x) * bytes];
      if (std::fwrite(line.data(), 1, line.size(), dest.file()) != line.size()) return 0;
    }
  return dest.close() ? 1 : 0;
}

}  // namespace tvn::imaging
