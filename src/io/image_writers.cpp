// Writing image files: caller buffers in the format the extension names,
// and the composited page band by band through the streaming line writers
// (a band of 64 rows in RGBA64 and two in 8 bits beyond the page, never a
// page-sized copy).
//
// Every writer goes through a temporary file that replaces the destination
// only once it is complete, so a failed write, an unknown extension or a
// page that cannot be composited leaves an existing file as it was.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "io/state.h"
#include "platform/imaging/codecs.h"
#include "tolvane.h"

namespace tvn {

int32_t JpegWriteQuality = kDefaultJpegQuality;

namespace {

constexpr double kDotsPerMetrePerInch = 39.3700787;

bool Is(const char* ext, const char* name) { return ext && strcasecmp(ext, name) == 0; }

bool Usable(const uint8_t* pixels, int32_t w, int32_t h, const char* path, int bytesPerPixel) {
  return pixels && path && *path && w > 0 && h > 0 && int64_t(w) * bytesPerPixel <= INT32_MAX;
}

int32_t WriteGif(const uint8_t* rgb, int32_t w, int32_t h, const char* path) {
  ScopedBlock plane(int64_t(w) * h);
  if (!plane.p) return 0;
  uint8_t palette[1024];
  if (!imaging::quantize_rgb_to_8bit(rgb, w, h, w * 3, plane.p, w, 256, palette)) return 0;
  return imaging::write_gif_8bit(path, plane.p, w, h, w, palette);
}

int32_t WriteRGB24(const uint8_t* px, int32_t w, int32_t h, const char* path, const char* ext, int32_t dpi) {
  if (!Usable(px, w, h, path, 3)) return 0;
  const double res = std::trunc(dpi * kDotsPerMetrePerInch);
  const int rowBytes = w * 3;
  if (Is(ext, ".bmp")) return imaging::write_bmp(path, px, w, h, rowBytes, 24, res);
  if (Is(ext, ".png")) return imaging::write_png(path, px, w, h, rowBytes, 2, res, 1);
  if (Is(ext, ".emf") || Is(ext, ".wmf")) return imaging::write_rgb_to_emf(path, px, w, h, rowBytes);
  if (Is(ext, ".gif")) return WriteGif(px, w, h, path);
  if (Is(ext, ".jpg")) return imaging::write_jpeg(path, px, w, h, rowBytes, JpegWriteQuality, dpi);
  if (Is(ext, ".pcx")) return imaging::write_pcx(path, px, w, h, rowBytes);
  if (Is(ext, ".psd")) return imaging::write_psd(path, px, w, h, rowBytes, 24);
  return 0;
}

int32_t WriteRGBA32(const uint8_t* px, int32_t w, int32_t h, const char* path, const char* ext, int32_t dpi) {
  if (!Usable(px, w, h, path, 4)) return 0;
  const int rowBytes = w * 4;
  if (Is(ext, ".png"))
    return imaging::write_png(path, px, w, h, rowBytes, 6, std::trunc(dpi * kDotsPerMetrePerInch), 1);
  if (Is(ext, ".tga")) return imaging::write_tga(path, px, w, h, rowBytes, 32);
  if (Is(ext, ".tif")) return imaging::write_tiff(path, px, w, h, rowBytes, 32, dpi, 2);
  return 0;
}

// The line writer a page saver uses for the extension, and whether it
// takes the bottom row first; null for extensions the variant does not
// write.
std::unique_ptr<imaging::LineWriter> PageLineWriter(FILE* f, bool alpha, const char* ext, int32_t dpi,
                                                    bool* bottomUp) {
  const int32_t W = PageWidth, H = PageHeight;
  const double perMetre = dpi * kDotsPerMetrePerInch;
  *bottomUp = false;
  if (!alpha) {
    if (Is(ext, ".bmp")) {
      *bottomUp = true;
      return imaging::init_write_bmp_lines(f, W, H, 24, {perMetre, perMetre, 0});
    }
    if (Is(ext, ".png")) return imaging::init_write_png_lines(f, W, H, 2, {perMetre, perMetre, 1});
    if (Is(ext, ".jpg")) return imaging::init_write_jpg_lines(f, W, H, JpegWriteQuality, {double(dpi), double(dpi), 1});
    return nullptr;
  }
  if (Is(ext, ".png")) return imaging::init_write_png_lines(f, W, H, 6, {perMetre, perMetre, 1});
  if (Is(ext, ".tga")) return imaging::init_write_tga_lines(f, W, H, 32);
  if (Is(ext, ".tif")) return imaging::init_write_tiff_lines(f, W, H, 32, 8, {double(dpi), double(dpi), 2});
  return nullptr;
}

// Rows composited per compositor call: a band large enough to spread over
// the thread team, small enough to hold only a few rows beyond the page.
constexpr int32_t kPageBand = 64;

void SavePage(const char* path, const char* ext, int32_t dpi, bool alpha) {
  const int32_t W = PageWidth, H = PageHeight;
  if (!path || !ext || W <= 0 || H <= 0) return;
  const int bytes = alpha ? 4 : 3;
  const int32_t band = std::min(kPageBand, H);
  // One band of RGBA64 rows from the compositor, converted at once into one
  // of two 8-bit bands: the encoder reads one while the next is made.
  std::unique_ptr<uint16_t, decltype(&FreeBlock)> rows64(x_NewShortUndoReduce(int64_t(W) * 4 * band), &FreeBlock);
  ScopedBlock first(int64_t(W) * bytes * band), second(int64_t(W) * bytes * band);
  if (!rows64 || !first.p || !second.p) return;
  uint8_t* const rows8[2] = {first.p, second.p};
  imaging::FileDest dest;
  if (!dest.open(path)) return;
  bool bottomUp = false;
  std::unique_ptr<imaging::LineWriter> lines = PageLineWriter(dest.file(), alpha, ext, dpi, &bottomUp);
  if (!lines) return;
  const int64_t rowBytes = int64_t(W) * bytes;
  // The encoder takes each band's lines in the writer's order.
  bool written = true;
  auto writeBand = [&](const uint8_t* rows, int32_t n) {
    try {
      for (int32_t i = 0; i < n && written; ++i)
        written = lines->write_next_line(rows + (bottomUp ? n - 1 - i : i) * rowBytes);
    } catch (...) {
      written = false;
    }
  };
  // Compositing and encoding overlap: while one thread encodes a band, the
  // compositor (on the thread team) makes the next one. Without a thread
  // for the encoder the bands are encoded in turn.
  std::jthread encoder;
  for (int32_t done = 0, cur = 0; done < H; cur ^= 1) {
    const int32_t n = std::min(band, H - done);
    const int32_t top = bottomUp ? H - done - n : done;
    TVN_MergeRect(rows64.get(), 0, top, W, n);
    if (alpha)
      TVN_GetRGBA32FromRGBA64Rect(rows8[cur], W * 4, rows64.get(), W * 8, 0, 0, W, n);
    else
      TVN_GetRGB24FromRGBA64Rect(rows8[cur], W * 3, rows64.get(), W * 8, 0, 0, W, n);
    done += n;
    if (encoder.joinable()) encoder.join();
    if (!written) return;
    try {
      encoder = std::jthread([&writeBand, rows = rows8[cur], n] { writeBand(rows, n); });
    } catch (const std::system_error&) {
      writeBand(rows8[cur], n);
    }
  }
  if (encoder.joinable()) encoder.join();
  if (!written || !lines->finish()) return;
  lines.reset();
  dest.close();
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_WriteToFileRGB24(const uint8_t* pixels, int32_t width, int32_t height, const char* path,
                                     const char* ext, int32_t dpi) {
  return Guard("WriteToFileRGB24", 0, [&] { return WriteRGB24(pixels, width, height, path, ext, dpi); });
}

TVN_API int32_t TVN_WriteToFileRGBA32(const uint8_t* pixels, int32_t width, int32_t height, const char* path,
                                      const char* ext, int32_t dpi) {
  return Guard("WriteToFileRGBA32", 0, [&] { return WriteRGBA32(pixels, width, height, path, ext, dpi); });
}

TVN_API int32_t TVN_SavePageToFileRGB24(const char* path, const char* ext, int32_t dpi) {
  Guard("TVN_SavePageToFileRGB24", [&] { SavePage(path, ext, dpi, false); });
  return 0;
}

TVN_API int32_t TVN_SavePageToFileRGB32(const char* path, const char* ext, int32_t dpi) {
  Guard("TVN_SavePageToFileRGB32", [&] { SavePage(path, ext, dpi, true); });
  return 0;
}

TVN_API void TVN_SetJPEGQuality(int32_t quality) {
  Guard("SetJPEGQuality", [&] { JpegWriteQuality = quality <= 0 ? kDefaultJpegQuality : quality > 100 ? 100 : quality; });
}

}  // extern "C"
