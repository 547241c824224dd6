// PDF building on libharu. Errors arrive through the document's error
// handler (which only notes them: libharu then returns an error code) and
// the document is written to memory and copied into a FileDest.
#include "platform/system/pdf_builder.h"

#include <hpdf.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/imaging/codecs.h"

namespace tvn::sys {
namespace {

// One record serves one build_pdf call. libharu keeps a pointer to it as the handler's user data,
// so it must outlive the document.
struct PdfErrors {
  HPDF_STATUS first = HPDF_OK;
};

void NoteError(HPDF_STATUS error, HPDF_STATUS, void* user) {
  auto* e = static_cast<PdfErrors*>(user);
  // A later error never replaces the first, and nothing resets the record, so one failure condemns
  // the whole build.
  if (e->first == HPDF_OK) e->first = error;
}

// The picture as packed RGB, transparency composited over white.
bool LoadRgb(const std::string& file, std::vector<uint8_t>& rgb, int* w, int* h) {
  std::unique_ptr<uint8_t, decltype(&std::free)> px(imaging::read_image_rgba(file.c_str(), w, h), &std::free);
  if (!px) return false;
  const size_t n = size_t(*w) * size_t(*h);
  // The caller reuses this buffer for each image, so the size is set anew every time.
  rgb.resize(n * 3);
  const uint8_t* s = px.get();
  // Adding 127 rounds to nearest: a value of 200 with alpha 128 gives (25600 + 32385 + 127) / 255
  // = 227. Alpha 0 gives 255, and alpha 255 keeps the value.
  for (size_t i = 0; i < n; ++i, s += 4)
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = uint8_t((s[c] * s[3] + 255 * (255 - s[3]) + 127) / 255);
  return true;
}

bool AddPage(HPDF_Doc pdf, const std::vector<uint8_t>& rgb, int w, int h, const PdfOptions& o) {
  HPDF_Image image = HPDF_LoadRawImageFromMem(pdf, rgb.data(), HPDF_UINT(w), HPDF_UINT(h), HPDF_CS_DEVICE_RGB, 8);
  HPDF_Page page = image ? HPDF_AddPage(pdf) : nullptr;
  if (!page) return false;
  // PDF lengths are in points, 72 to the inch: 960 pixels at 96 dpi span 720 points. A dpi of zero
  // or less makes one pixel one point.
  const double scale = 72.0 / (o.dpi > 0 ? o.dpi : 72.0);
  const double iw = w * scale, ih = h * scale;
  const double pw = iw + o.border[0] + o.border[2], ph = ih + o.border[1] + o.border[3];
  bool ok = HPDF_Page_SetWidth(page, HPDF_REAL(pw)) == HPDF_OK && HPDF_Page_SetHeight(page, HPDF_REAL(ph)) == HPDF_OK;
  ok = ok && HPDF_Page_SetRGBFill(page, o.borderColour[0] / 255.0f, o.borderColour[1] / 255.0f,
                                  o.borderColour[2] / 255.0f) == HPDF_OK;
  // The fill covers the full page and must precede the image, which then leaves only the borders
  // showing.
  ok = ok && HPDF_Page_Rectangle(page, 0, 0, HPDF_REAL(pw), HPDF_REAL(ph)) == HPDF_OK && HPDF_Page_Fill(page) == HPDF_OK;
  // PDF coordinates start at the bottom left: the bottom border is below.
  ok = ok && HPDF_Page_DrawImage(page, image, HPDF_REAL(o.border[0]), HPDF_REAL(o.border[3]), HPDF_REAL(iw),
                                 HPDF_REAL(ih)) == HPDF_OK;
  if (ok && o.slideShow)
    ok = HPDF_Page_SetSlideShow(page, HPDF_TransitionStyle(o.transition), HPDF_REAL(o.displaySeconds),
                                HPDF_REAL(o.transitionSeconds)) == HPDF_OK;
  return ok;
}

}  // namespace

bool build_pdf(const std::vector<std::string>& images, const char* path, const PdfOptions& options,
               std::string* message) {
  std::string scratch;
  std::string& msg = message ? *message : scratch;
  if (!path || !*path) return msg = "no PDF path", false;
  if (images.empty()) return msg = "no images added", false;
  // The number is later cast to libharu's enum, so it is range-checked here, but only when
  // slide-show settings will be used.
  if (options.slideShow && (options.transition < 0 || options.transition >= HPDF_TS_EOF))
    return msg = "unknown transition", false;
  PdfErrors errors;
  HPDF_Doc pdf = HPDF_New(NoteError, &errors);
  if (!pdf) return msg = "PDF library unavailable", false;
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  bool ok = true;
  std::vector<uint8_t> rgb;
  for (const std::string& file : images) {
    int w = 0, h = 0;
    if (!LoadRgb(file, rgb, &w, &h)) {
      msg = "cannot read image " + file;
      ok = false;
      break;
    }
    // The recorded error is tested too, which also catches one noted by a call whose result is
    // ignored, such as setting the compression mode.
    if (!AddPage(pdf, rgb, w, h, options) || errors.first != HPDF_OK) {
      msg = "cannot add a page for " + file;
      ok = false;
      break;
    }
  }
  // Layout finishes in memory before the destination is opened, so a bad image or layout error
  // never touches the path.
  if (ok && (HPDF_SaveToStream(pdf) != HPDF_OK || errors.first != HPDF_OK)) {
    msg = "cannot lay out the document";
    ok = false;
  }
  imaging::FileDest dest;
  if (ok && !dest.open(path)) {
    msg = "cannot create " + std::string(path);
    ok = false;
  }
  if (ok) {
    HPDF_ResetStream(pdf);
    std::vector<HPDF_BYTE> buf(1 << 16);
    for (;;) {
      // n carries the buffer's capacity in and the byte count out. The bytes are written before
      // the status is examined because the final read can return data together with end of stream.
      HPDF_UINT32 n = HPDF_UINT32(buf.size());
      const HPDF_STATUS r = HPDF_ReadFromStream(pdf, buf.data(), &n);
      if (n > 0 && std::fwrite(buf.data(), 1, n, dest.file()) != n) {
        ok = false;
        break;
      }
      if (r == HPDF_STREAM_EOF) break;
      if (r != HPDF_OK) {
        ok = false;
        break;
      }
    }
    ok = ok && dest.close();
    if (!ok) msg = "cannot write " + std::string(path);
  }
  // Failures after HPDF_New clear ok instead of returning, so each path reaches this release.
  HPDF_Free(pdf);
  return ok;
}

}  // namespace tvn::sys
