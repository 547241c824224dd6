// Encoding PNG (libpng), JPEG (libjpeg-turbo), TIFF (libtiff) and BMP
// (our own writer). Each writer streams rows from the caller's buffer, so
// no second copy of the picture is made; a file that could not be written
// completely is removed again.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/imaging/codecs.h"
#include "platform/imaging/codecs_internal.h"

namespace tvn::imaging {
namespace {

// Shared gate of the four writers: rejects a null or empty path, null pixels and sizes below 1.
// The row check runs in 64 bits, so w times bytesPerPixel cannot overflow int. rowBytes may be
// larger than the packed row, for padding, but not smaller, which also rules out negative strides.
bool ValidPicture(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int bytesPerPixel) {
  return path && *path && pixels && w > 0 && h > 0 && int64_t(rowBytes) >= int64_t(w) * bytesPerPixel;
}

// Opens `path`, runs `body` on the stream, closes it; removes the file when
// anything failed.
template <class Body>
int WriteFile(const char* path, Body body) {
  // "wb" empties an existing file at once, so a later failure loses its old contents too. If the
  // open itself fails, nothing is removed.
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  // The body has to report failure through its return value; an exception passing through here
  // would skip the close and the removal below.
  bool ok = body(f);
  ok = std::ferror(f) == 0 && ok;
  // fclose stands left of && so that it runs even after a failed body. Its result counts because
  // buffered bytes may reach the disk only now, so a full disk can show up this late.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::remove(path);
  return ok ? 1 : 0;
}

// ---- PNG ------------------------------------------------------------------------------------

bool PngToStream(FILE* f, const uint8_t* pixels, int w, int h, int rowBytes, int colourType, double resolution,
                 int unit) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, codec::PngError, codec::PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Errors in the libpng calls below jump back to this point, so it must be set before the first
  // of them. The stream is left open here, since WriteFile closes it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8,
               colourType == 6 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (resolution > 0.0) {
    // PNG integers stop at 2^31 - 1.
    const png_uint_32 r = resolution >= 2147483647.0 ? 2147483647u : png_uint_32(resolution);
    // The conversion dropped the fraction, so 2834.6 is stored as 2834. With a unit other than 1
    // the two equal numbers state just a square pixel shape, not a size.
    png_set_pHYs(png, info, r, r, unit == 1 ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
  }
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, pixels + int64_t(y) * rowBytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---- JPEG -----------------------------------------------------------------------------------

bool JpegToStream(FILE* f, const uint8_t* rgb, int w, int h, int rowBytes, int quality, int density) {
  jpeg_compress_struct cinfo;
  codec::JpegError err;
  cinfo.err = &err.mgr;
  codec::InitJpegError(err);
  // Both the error manager and this jump target must be ready before jpeg_create_compress, which
  // can already fail through them.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Reads in_color_space, so that must be set first. It also resets quality, sampling and density,
  // so the settings below have to follow it.
  jpeg_set_defaults(&cinfo);
  // TRUE caps the quantisation values at 255, which keeps low qualities within baseline JPEG.
  jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
  for (int c = 0; c < cinfo.num_components; ++c) {
    // Every component at full resolution: no chroma subsampling.
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  cinfo.write_JFIF_header = TRUE;
  if (density > 0) {
    cinfo.density_unit = 1;  // dots per inch
    // The density fields are 16 bits wide; without the cap 65536 would wrap to 0.
    cinfo.X_density = cinfo.Y_density = UINT16(std::min(density, 65535));
  } else {
    cinfo.density_unit = 0;
    cinfo.X_density = cinfo.Y_density = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline itself, which both ends the loop and selects the
  // next source row.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + int64_t(cinfo.next_scanline) * rowBytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// ---- BMP ------------------------------------------------------------------------------------

void Put16(uint8_t* p, uint32_t v) {
  // Bytes are stored low end first, as BMP requires, whatever the byte order of the host.
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool BmpToStream(FILE* f, const uint8_t* pixels, int w, int h, int rowBytes, int bpp, double pixelsPerMetre,
                 int64_t stride) {
  const int64_t imageBytes = stride * h;
  uint8_t head[54] = {'B', 'M'};
  // File size: 14 bytes of file header, 40 of info header, then the rows. write_bmp has already
  // checked that the sum fits 32 bits. Header fields not set here stay zero, which for the
  // compression field means uncompressed.
  Put32(head + 2, uint32_t(54 + imageBytes));
  Put32(head + 10, 54);
  Put32(head + 14, 40);
  Put32(head + 18, uint32_t(w));
  Put32(head + 22, uint32_t(h));  // positive: bottom row first
  Put16(head + 26, 1);
  Put16(head + 28, uint32_t(bpp));
  Put32(head + 34, uint32_t(imageBytes));
  // The header holds the resolution as signed 32-bit, so the range ends at 2^31 - 1 and negative
  // input becomes 0, meaning unspecified.
  const double ppm = std::clamp(pixelsPerMetre, 0.0, 2147483647.0);
  Put32(head + 38, uint32_t(int32_t(ppm)));
  Put32(head + 42, uint32_t(int32_t(ppm)));
  if (std::fwrite(head, 1, sizeof head, f) != sizeof head) return false;
  // One padded output row, reused for every line. The pixel loop never touches the padding at its
  // end, so those bytes stay zero.
  std::vector<uint8_t> line(size_t(stride), 0);
  const int bytes = bpp / 8;
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* s = pixels + int64_t(y) * rowBytes;
    uint8_t* d = line.data();
    for (int x = 0; x < w; ++x, s += bytes, d += bytes) {
      // Source pixels are red, green, blue; BMP stores blue first. A fourth byte keeps its place.
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      if (bytes == 4) d[3] = s[3];
    }
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) return false;
  }
  return true;
}

}  // namespace

int write_png(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int colourType,
              double resolution, int unit) {
  // These are PNG's own codes: 2 is RGB, 6 is RGB with alpha. Other types are refused before a
  // file is created.
  if (colourType != 2 && colourType != 6) return 0;
  const int bpp = colourType == 6 ? 4 : 3;
  if (!ValidPicture(path, pixels, w, h, rowBytes, bpp) || int64_t(w) * bpp > std::numeric_limits<int32_t>::max())
    return 0;
  return WriteFile(path, [&](FILE* f) { return PngToStream(f, pixels, w, h, rowBytes, colourType, resolution, unit); });
}

int write_jpeg(const char* path, const uint8_t* rgb, int w, int h, int rowBytes, int quality, int density) {
  if (!ValidPicture(path, rgb, w, h, rowBytes, 3) || w > JPEG_MAX_DIMENSION || h > JPEG_MAX_DIMENSION) return 0;
  return WriteFile(path, [&](FILE* f) { return JpegToStream(f, rgb, w, h, rowBytes, quality, density); });
}

int write_tiff(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int bitsPerPixel,
               double resolution, int unit) {
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return 0;
  const int spp = bitsPerPixel / 8;
  if (!ValidPicture(path, pixels, w, h, rowBytes, spp)) return 0;
  // Classic TIFF addresses 4 GB; beyond that the file is written as BigTIFF.
  const bool big = int64_t(w) * h * spp > (int64_t(1) << 32) - (int64_t(1) << 24);
  TIFFOpenOptions* opts = codec::QuietTiffOptions();
  // Size is judged uncompressed, as the LZW result is not yet known, and 16 MB are kept in
  // reserve. 40000 x 40000 RGB is 4.8 billion bytes, so it opens with "w8".
  TIFF* tif = TIFFOpenExt(path, big ? "w8" : "w", opts);
  if (opts) TIFFOpenOptionsFree(opts);
  if (!tif) return 0;
  // The order matters: the predictor tag exists only once LZW has been chosen, and the
  // extra-sample count below is checked against the samples per pixel. The chain stops at the
  // first field refused.
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w)) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h)) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
            TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (ok && spp == 4) {
    // Declares the fourth channel as alpha not multiplied into the colours; without it readers
    // could not tell what the extra sample means.
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (ok && resolution > 0.0) {
    const float r = float(std::min(resolution, 1e9));
    ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, r) && TIFFSetField(tif, TIFFTAG_YRESOLUTION, r) &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(unit >= 1 && unit <= 3 ? unit : RESUNIT_INCH));
  }
  // The default strip height is derived from the row size, so width, depth and samples must be set
  // by now.
  ok = ok && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  if (ok) {
    try {
      // The predictor works in place, so each row goes through a copy.
      std::vector<uint8_t> line(size_t(w) * spp);
      for (int y = 0; y < h && ok; ++y) {
        std::memcpy(line.data(), pixels + int64_t(y) * rowBytes, line.size());
        ok = TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) >= 0;
      }
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  // TIFFClose returns nothing, so the last strip and the directory are flushed here, where a write
  // error can still be noticed.
  ok = ok && TIFFFlush(tif) == 1;
  TIFFClose(tif);
  if (!ok) std::remove(path);
  return ok ? 1 : 0;
}

int write_bmp(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int bitsPerPixel,
              double pixelsPerMetre) {
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return 0;
  if (!ValidPicture(path, pixels, w, h, rowBytes, bitsPerPixel / 8)) return 0;
  // Rows are rounded up to a multiple of 4 bytes: 5 pixels at 24 bits give (120 + 31) / 32 * 4 =
  // 16 bytes for 15 of data.
  const int64_t stride = (int64_t(w) * bitsPerPixel + 31) / 32 * 4;
  if (54 + stride * h > int64_t(std::numeric_limits<uint32_t>::max())) return 0;  // the header's 32-bit sizes
  // The row buffer's bad_alloc is caught inside the lambda, so WriteFile still closes and removes
  // the file.
  return WriteFile(path, [&](FILE* f) {
    try {
      return BmpToStream(f, pixels, w, h, rowBytes, bitsPerPixel, pixelsPerMetre, stride);
    } catch (const std::bad_alloc&) {
      return false;
    }
  });
}

}  // namespace tvn::imaging
