// Recording frames: one AVI and one animated GIF open at a time, each
// checking its frames against the page size fixed when it was opened.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "io/state.h"
#include "platform/imaging/codecs.h"
#include "platform/system/avi_writer.h"
#include "tolvane.h"

namespace tvn {

AviHandle Avi;
std::string AviCodecName = sys::kDefaultAviCodec;
GifState Gif;

namespace {

void CloseAvi() {
  if (Avi.writer) Avi.writer->close();
  Avi = AviHandle{};
}

// Appends one packed RGB frame: the stream is set up by the first frame
// (with that frame's size); any failure puts the handle into the failed
// state, after which nothing more is written.
void AppendFrame(const uint8_t* rgb, int w, int h) {
  if (!Avi.writer || Avi.failed) return;
  if (!Avi.writer->has_stream() && !Avi.writer->create_stream(w, h, AviCodecName.c_str())) {
    Avi.failed = true;
    return;
  }
  if (w != Avi.writer->width() || h != Avi.writer->height()) return;
  if (Avi.writer->write_frame(rgb, w * 3))
    ++Avi.frames;
  else
    Avi.failed = true;
}

void CloseGif() {
  if (Gif.writer) {
    const bool ok = Gif.writer->finish();
    Gif.writer.reset();
    if (ok)
      Gif.dest.close();
    else
      Gif.dest.abandon();
  }
  Gif.dest.abandon();
  Gif.width = Gif.height = Gif.delay = 0;
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_CreateAVI(const char* path, int32_t period) {
  Guard("CreateAVI", [&] {
    CloseAvi();  // an AVI still open is finished first
    if (!path) return;
    Avi.writer = sys::open_avi(path, period);
    if (!Avi.writer) return;
    Avi.period = period;
    Avi.pageWidth = PageWidth;
    Avi.pageHeight = PageHeight;
  });
}

TVN_API void TVN_WriteAVI(const char* bitmapPath) {
  Guard("WriteAVI", [&] {
    if (!Avi.writer || Avi.failed || !bitmapPath) return;
    // Only bitmap files are frames.
    if (imaging::guess_file_type(bitmapPath) != imaging::kFileTypeBMP) return;
    int w = 0, h = 0;
    std::unique_ptr<uint8_t, decltype(&std::free)> rgba(imaging::read_image_rgba(bitmapPath, &w, &h), &std::free);
    if (!rgba) return;
    const int64_t n = int64_t(w) * h;
    ScopedBlock rgb(n * 3);
    if (!rgb.p) return;
    for (int64_t i = 0; i < n; ++i) std::memcpy(rgb.p + i * 3, rgba.get() + i * 4, 3);
    AppendFrame(rgb.p, w, h);
  });
}

TVN_API void TVN_WriteAVI_RGB24(const uint8_t* pixels, int32_t width, int32_t height) {
  Guard("WriteAVI_RGB24", [&] {
    if (!pixels || !Avi.writer || width != Avi.pageWidth || height != Avi.pageHeight || width <= 0) return;
    AppendFrame(pixels, width, height);
  });
}

TVN_API void TVN_CloseAVI(void) {
  Guard("CloseAVI", [] { CloseAvi(); });
}

TVN_API void TVN_SetAVICodec(const char* name) {
  Guard("SetAVICodec", [&] { AviCodecName = name && *name ? name : sys::kDefaultAviCodec; });
}

TVN_API int32_t TVN_CreateGIF(const char* path, int32_t delay, const uint8_t* palette) {
  return Guard("CreateGIF", delay / 10, [&] {
    CloseGif();  // a GIF still open is finished first
    if (palette)
      std::memcpy(Gif.palette, palette, sizeof Gif.palette);
    else
      std::memset(Gif.palette, 0, sizeof Gif.palette);
    Gif.delay = delay / 10;
    if (!path || !Gif.dest.open(path)) return Gif.delay;
    Gif.writer = imaging::init_write_multiframe_gif(Gif.dest.file(), PageWidth, PageHeight, Gif.palette, 0);
    if (!Gif.writer) {
      Gif.dest.abandon();
      return Gif.delay;
    }
    Gif.width = PageWidth;
    Gif.height = PageHeight;
    return Gif.delay;
  });
}

TVN_API void TVN_WriteGIF_RGB24(const uint8_t* pixels, int32_t width, int32_t height) {
  Guard("WriteGIF_RGB24", [&] {
    if (!pixels || !Gif.writer || width != Gif.width || height != Gif.height) return;
    ScopedBlock plane(int64_t(width) * height);
    if (!plane.p) return;
    uint8_t framePalette[1024];
    if (!imaging::quantize_rgb_to_8bit(pixels, width, height, width * 3, plane.p, width, 256, framePalette)) return;
    Gif.writer->add_frame(plane.p, width, height, width, 0, 0, Gif.delay, -1, 0, framePalette);
  });
}

TVN_API void TVN_CloseGIF(void) {
  Guard("CloseGIF", [] { CloseGif(); });
}

}  // extern "C"
