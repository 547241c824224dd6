// PDF documents of image files through libharu: one page per image, the
// image at a given resolution inside borders of one colour, optionally
// with slide-show transitions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tvn::sys {

struct PdfOptions {
  double dpi = 96.0;                          // image pixels per inch on the page
  double border[4] = {0, 0, 0, 0};            // left, top, right, bottom, in points
  uint8_t borderColour[3] = {255, 255, 255};  // R, G, B
  bool slideShow = false;
  int transition = 0;            // libharu transition style (0 wipe right ... 16 replace)
  double transitionSeconds = 1;  // duration of the transition
  double displaySeconds = 4;     // time each page shows
};

// Decodes every image (any format the engine reads; transparency over
// white) and writes the PDF through a temporary file. Returns true on
// success; otherwise false with a short reason in *message and the
// destination left as it was.
bool build_pdf(const std::vector<std::string>& images, const char* path, const PdfOptions& options,
               std::string* message);

}  // namespace tvn::sys
