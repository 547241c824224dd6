// Anti-aliased text drawn into RGBA32 images, and text measuring, through
// FreeType with the font file chosen by fontconfig.
#pragma once
#include <cstdint>

#include "platform/imaging/drawing.h"

namespace tvn::imaging {

// What the engine keeps of a chosen font. A record of zeros is the default
// font: DejaVu Sans, 16 pixels, normal weight, upright.
struct FontRecord {
  char family[64];  // fontconfig family name, NUL-terminated; "" = default
  int32_t size;     // character height in pixels (em size); <= 0 = 16
  int32_t weight;   // 100..900 as in CSS (400 normal, 700 bold); <= 0 = 400
  int32_t italic;   // non-zero: italic or oblique
};

// The font file fontconfig gives for the record: the family's best match
// when fontconfig knows the family, otherwise DejaVu Sans in the record's
// weight and slant. Empty when no font file can be found at all.
// (Exposed for tests.)
const char* resolve_font_file(const FontRecord& font, int* faceIndex);

// Draws one line of text (UTF-8; bytes that are not UTF-8 are read as
// Latin-1) into the w x h RGBA32 image, the top of the line's box at
// (box.left, box.top), clipped to the box (right and bottom exclusive) and
// the image. Glyph coverage times the colour's alpha (byte 3 of colour)
// mixes each pixel toward the colour:
//   mode 1: straight alpha, the "over" rule (colour channels mixed by the
//           pixel's share of the result, alpha = a + k (255 - a) / 255);
//   mode 4: premultiplied pixels, every channel p + (c k / 255 - p k / 255)
//           with c the premultiplied colour.
// reserved1 and reserved2 are accepted for the call sites (0, 0). Returns 1
// on success (also for an empty text), 0 on bad arguments (null image or
// text, non-positive sizes, rows shorter than w x 4, an unknown mode) or when
// no font can be loaded.
int draw_smooth_text(uint8_t* img, int w, int h, int rowBytes, const char* text, const FontRecord& font, int mode,
                     const Rect& box, int reserved1, int reserved2, uint32_t colour);

// Measures one line of text: width the sum of the glyph advances (kerning
// included, rounded up), height the font's line height (ascender minus
// descender). box, reserved1 and reserved2 are accepted for the call sites.
// Returns 1 on success, 0 for a null text or output, or without a font.
int get_text_line_size(const char* text, const FontRecord& font, const Rect& box, int reserved1, int reserved2,
                       int* width, int* height);

}  // namespace tvn::imaging
