// Documents from image files: the images added since the last reset become
// the pages of a PDF (96 dpi, grey 20-point borders), or of a slide show;
// and the grid blur of the current layer.
#include <unistd.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/guard.h"
#include "effects/layout_effects.h"
#include "platform/system/pdf_builder.h"
#include "tolvane.h"

namespace tvn {
namespace {

// The document being assembled: its images, and whether the next build is
// a slide show.
struct PdfDocument {
  std::vector<std::string> images;
  bool slideShow = false;
  int transition = 0;
  double transitionSeconds = 0, displaySeconds = 0;
};
PdfDocument Pdf;
// The border every page gets, in points (a Linux addition lets the host
// choose it).
constexpr int32_t kDefaultPdfBorder = 20;
int32_t PdfBorder = kDefaultPdfBorder;

void ResetPdf() { Pdf = PdfDocument{}; }

int32_t MakePdf(const char* path) {
  sys::PdfOptions o;
  o.dpi = 96;
  for (double& b : o.border) b = PdfBorder;
  o.borderColour[0] = o.borderColour[1] = o.borderColour[2] = 196;
  o.slideShow = Pdf.slideShow;
  o.transition = Pdf.transition;
  o.transitionSeconds = Pdf.transitionSeconds;
  o.displaySeconds = Pdf.displaySeconds;
  std::string message;
  const bool ok = sys::build_pdf(Pdf.images, path, o, &message);
  if (ok) {
    // The added files are consumed by the conversion, but only once the
    // document holds them: a failed build deletes nothing.
    for (const std::string& f : Pdf.images) ::unlink(f.c_str());
  } else {
    TVN_SetLastError(("I2PDF_MakePDF: " + message).c_str());
  }
  ResetPdf();
  return ok ? 1 : 0;
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_I2PDF_Reset(void) {
  Guard("I2PDF_Reset", [] { ResetPdf(); });
}

TVN_API int32_t TVN_I2PDF_AddImage(const char* path) {
  return Guard("I2PDF_AddImage", 0, [&]() -> int32_t {
    struct stat st;
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || ::access(path, R_OK) != 0) return 0;
    Pdf.images.emplace_back(path);
    return 1;
  });
}

TVN_API int32_t TVN_I2PDF_MakePDF(const char* path) {
  return Guard("I2PDF_MakePDF", 0, [&] { return MakePdf(path); });
}

TVN_API int32_t TVN_I2PDF_MakePDFSlideshow(const char* path) {
  return Guard("I2PDF_MakePDFSlideshow", 0, [&] {
    Pdf.slideShow = true;
    Pdf.transition = 9;  // box in
    Pdf.transitionSeconds = 1;
    Pdf.displaySeconds = 4;
    return MakePdf(path);
  });
}

TVN_API void TVN_I2PDF_SetBorder(int32_t points) {
  Guard("I2PDF_SetBorder", [&] { PdfBorder = points < 0 ? kDefaultPdfBorder : points > 1000 ? 1000 : points; });
}

TVN_API void TVN_SetGrid(int32_t unused) {
  Guard("SetGrid", [] { BlurLayerGaussian(); });
}

}  // extern "C"
