// Small pictures made from one file into another: a thumbnail (a BMP whose
// longer side is the size asked for, transparent areas white) and a web
// picture (a JPEG fitted inside a maximum size, never enlarged).
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/alloc.h"
#include "core/guard.h"
#include "platform/imaging/codecs.h"
#include "platform/imaging/resample.h"
#include "tolvane.h"

namespace tvn {
namespace {

// The source decoded into an engine buffer and reduced to packed RGB;
// whiten gives transparent pixels the colour white first.
bool LoadRgb(const char* path, bool whiten, std::unique_ptr<ScopedBlock>& rgb, int* w, int* h) {
  int sw = 0, sh = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> lib(path ? imaging::read_image_rgba(path, &sw, &sh) : nullptr,
                                                      &std::free);
  if (!lib) return false;
  const int64_t n = int64_t(sw) * sh;
  ScopedBlock rgba(n * 4);
  if (!rgba.p) return false;
  std::memcpy(rgba.p, lib.get(), size_t(n * 4));
  lib.reset();
  if (whiten) TVN_SetColorAlphaRGBABuf(rgba.p, sw, sh, 255, 255, 255);
  rgb = std::make_unique<ScopedBlock>(n * 3);
  if (!rgb->p) return false;
  for (int64_t i = 0; i < n; ++i) std::memcpy(rgb->p + i * 3, rgba.p + i * 4, 3);
  *w = sw;
  *h = sh;
  return true;
}

// Shrinks by area average when both sides get smaller, otherwise resamples;
// null when the size is unusable or the resampler fails.
std::unique_ptr<ScopedBlock> Scale(const uint8_t* rgb, int w, int h, int tw, int th) {
  if (tw <= 0 || th <= 0 || int64_t(tw) * 3 > INT32_MAX) return nullptr;
  auto out = std::make_unique<ScopedBlock>(int64_t(tw) * th * 3);
  if (!out->p) return nullptr;
  const int filter = tw < w && th < h ? imaging::kFilterAreaAverage : imaging::kFilterBicubic;
  if (!imaging::resize(rgb, w, h, w * 3, out->p, tw, th, tw * 3, 3, filter, 0)) return nullptr;
  return out;
}

void MakeThumbnail(const char* src, const char* dst, int32_t size) {
  std::unique_ptr<ScopedBlock> rgb;
  int w = 0, h = 0;
  if (!dst || !LoadRgb(src, true, rgb, &w, &h)) return;
  int tw, th;
  if (h < w) {
    tw = size;
    th = int(double(size) / w * h);
  } else {
    th = size;
    tw = int(double(size) / h * w);
  }
  std::unique_ptr<ScopedBlock> out = Scale(rgb->p, w, h, tw, th);
  if (out) imaging::write_bmp(dst, out->p, tw, th, tw * 3, 24, 0);
}

void MakeWebPic(const char* src, const char* dst, int32_t maxW, int32_t maxH) {
  if (!dst || maxW <= 0 || maxH <= 0) return;
  std::unique_ptr<ScopedBlock> rgb;
  int w = 0, h = 0;
  if (!LoadRgb(src, false, rgb, &w, &h)) return;
  int tw = w, th = h;
  if (double(maxW) / maxH > double(w) / h) {
    if (maxH < h) th = maxH, tw = int(double(w) * maxH / h);
  } else if (maxW < w) {
    tw = maxW, th = int(double(h) * maxW / w);
  }
  std::unique_ptr<ScopedBlock> out = Scale(rgb->p, w, h, tw, th);
  if (out) imaging::write_jpeg(dst, out->p, tw, th, tw * 3, 75, 0);
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_MakeThumbnail(const char* src, const char* dst, int32_t size) {
  Guard("MakeThumbnails", [&] { MakeThumbnail(src, dst, size); });
  return 0;
}

TVN_API int32_t TVN_MakeWebPic(const char* src, const char* dst, int32_t maxWidth, int32_t maxHeight) {
  Guard("MakeWebPic", [&] { MakeWebPic(src, dst, maxWidth, maxHeight); });
  return 0;
}

}  // extern "C"
