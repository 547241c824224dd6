// Drawing tools that put a whole shape on the current layer or into the
// selection mask in one call: rectangles, ellipses, gradients, mask shapes,
// a line of text and the text-brush clips. Shapes and gradients are drawn
// into ToolDstBuffer32 and merged through the selection mask and texture;
// text is drawn into SrcBuffer32 and loaded.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/saturate.h"
#include "core/state.h"
#include "effects/catalogue.h"
#include "imaging/state.h"
#include "platform/imaging/codecs.h"
#include "platform/imaging/drawing.h"
#include "platform/imaging/text.h"
#include "tolvane.h"

namespace tvn {

// The text font and the text-brush font, zero (the default font) at start,
// and the colour word kept beside each for a font chooser.
imaging::FontRecord TextFont = {};
imaging::FontRecord TextBrushFont = {};
uint32_t TextFontColour = 0;
uint32_t TextBrushFontColour = 0;

}  // namespace tvn

using namespace tvn;

namespace {

uint32_t Pack(int32_t r, int32_t g, int32_t b, int32_t a) {
  return uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16 | uint32_t(a & 0xFF) << 24;
}

int32_t Level(float percent) { return Trunc32(percent * 2.559f); }

// Horizontal corners of the drawing tools: the second corner's column is
// left out.
void Columns(int32_t x0, int32_t x1, int32_t& left, int32_t& right) {
  if (x0 < x1) {
    left = x0;
    right = x1 - 1;  // x1 > x0 >= INT32_MIN
  } else {
    left = x1 == INT32_MAX ? x1 : x1 + 1;
    right = x0;
  }
}

// Host coordinates far off the page, held so that sums and differences of
// two of them stay within 32 bits.
int32_t Held(int32_t v) { return std::clamp(v, -(1 << 29), 1 << 29); }

// Semi-axes (at least 2) and centre of the ellipse tools.
struct EllipseShape {
  imaging::Point centre;
  int32_t a, b;
};
EllipseShape Ellipse(int32_t left, int32_t right, int32_t top, int32_t bottom) {
  left = Held(left), right = Held(right), top = Held(top), bottom = Held(bottom);
  const int32_t a = std::max<int32_t>(2, (right - left) / 2), b = std::max<int32_t>(2, (bottom - top) / 2);
  return {{left + a, top + b}, a, b};
}

// The shape merge: ensure the tool buffer, let draw fill it, and only when
// drawing succeeds weaken it by mask and texture and merge it at opacity.
// The buffer is freed on every way out.
template <class Draw>
void ShapeMerge(int32_t opacity, Draw&& draw) {
  struct Release {
    ~Release() { TVN_ToolFreeDstBuffer32(); }
  } release;
  TVN_ToolAllocDstBuffer32();
  if (!HoldsPage(ToolDstBuffer32, 4) || !CurrentWithPixels()) return;
  if (!draw(ToolDstBuffer32.data)) return;
  effects::MergeWithMode(ToolDstBuffer32.data, 0, opacity);
}

// The mask shapes: a grey RGB24 image of the shape at level v combined into
// the selection mask.
template <class Draw>
void MaskShape(int32_t v, int32_t invert, const char* combine, Draw&& draw) {
  if (PagePixels() <= 0) return;
  ScopedBlock image(PagePixels() * 3);
  if (!image.p) return;
  std::memset(image.p, 0, std::size_t(PagePixels() * 3));
  if (draw(image.p)) TVN_CombineMask(image.p, PageWidth * 3, invert == 1, v, combine);
}

void StoreFont(imaging::FontRecord& font, const char* family, int32_t size, int32_t weight, int32_t italic) {
  imaging::FontRecord f = {};
  if (family) std::snprintf(f.family, sizeof f.family, "%s", family);
  f.size = size;
  f.weight = weight;
  f.italic = italic != 0;
  font = f;
}

}  // namespace

extern "C" {

TVN_API void TVN_IPLRectangle(int32_t red, int32_t green, int32_t blue, int32_t x0, int32_t y0, int32_t x1,
                              int32_t y1, float opacity) {
  Guard("IPLRectangle", [&] {
    int32_t left, right;
    Columns(x0, x1, left, right);
    const int32_t top = std::min(y0, y1), bottom = std::max(y0, y1);
    ShapeMerge(Level(opacity), [&](uint8_t* buf) {
      TVN_ClearRGBA32(buf, PageWidth * 4, red, green, blue, 0);
      return imaging::fill_solid_rect(buf, PageWidth, PageHeight, 4, PageWidth * 4, {left, top, right, bottom},
                                      Pack(red, green, blue, 255), 0) != 0;
    });
  });
  TVN_InvalidateDirtyUndoCanvas();
}

TVN_API void TVN_IPLEllipse(int32_t red, int32_t green, int32_t blue, int32_t x0, int32_t y0, int32_t x1,
                            int32_t y1, float opacity) {
  Guard("IPLEllipse", [&] {
    int32_t left, right;
    Columns(x0, x1, left, right);
    const EllipseShape e = Ellipse(left, right, std::min(y0, y1), std::max(y0, y1));
    ShapeMerge(Level(opacity), [&](uint8_t* buf) {
      TVN_ClearRGBA32(buf, PageWidth * 4, red, green, blue, 0);
      // The ellipse tool's colour word has red and blue the other way round;
      // it is the drawing routine's pixel order that counts, so the colour
      // lands as (red, green, blue) in the RGBA32 buffer.
      return imaging::draw_ellipse(buf, PageWidth, PageHeight, 4, PageWidth * 4, Pack(red, green, blue, 255),
                                   e.centre, e.a, e.b, 1, 100, 0, 0, 4) != 0;
    });
  });
  TVN_InvalidateDirtyUndoCanvas();
}

TVN_API int32_t TVN_ChooseFont(void) { return 0; }
TVN_API int32_t TVN_ChooseTextBrushFont(void) { return 0; }

TVN_API void TVN_SetTextFont(const char* family, int32_t size, int32_t weight, int32_t italic) {
  Guard("SetTextFont", [&] { StoreFont(TextFont, family, size, weight, italic); });
}

TVN_API void TVN_SetTextBrushFont(const char* family, int32_t size, int32_t weight, int32_t italic) {
  Guard("SetTextBrushFont", [&] { StoreFont(TextBrushFont, family, size, weight, italic); });
}

TVN_API void TVN_IPLText(int32_t red, int32_t green, int32_t blue, int32_t x, int32_t y, int32_t unused1,
                         int32_t unused2, int32_t unused3, int32_t unused4, const char* text, int32_t alphaAware) {
  Guard("IPLText", [&] {
    if (!HoldsPage(SrcBuffer32, 4) || !text || !CurrentWithPixels()) return;
    const int32_t w = PageWidth, h = PageHeight;
    uint8_t* src = SrcBuffer32.data;
    TVN_IPLUpdateSrcBuffer32();
    const imaging::Rect box{x, y, w, h};
    const uint32_t colour = Pack(red, green, blue, 255);
    if (alphaAware & 0xFF) {
      TVN_SetColorAlphaRGBABuf(src, w, h, 0, 0, 0);
      TVN_AdjustRGBA32PreFilter(src, w, h);
      imaging::draw_smooth_text(src, w, h, w * 4, text, TextFont, 4, box, 0, 0, colour);
      TVN_AdjustRGBA32PostFilter(src, w, h);
    } else {
      imaging::draw_smooth_text(src, w, h, w * 4, text, TextFont, 1, box, 0, 0, colour);
    }
    TVN_LoadRGBA32(src, w * 4, 1);
  });
  TVN_InvalidateDirtyUndoCanvas();
}

TVN_API void TVN_BuildTextBrushClips(int32_t red, int32_t green, int32_t blue, const char* characters,
                                     const char* folder) {
  Guard("BuildTextBrushClips", [&] {
    if (!characters || !*characters || !folder) return;
    const imaging::Rect page{0, 0, PageWidth, PageHeight};
    int width = 0, height = 0;
    if (!imaging::get_text_line_size("W", TextBrushFont, page, 0, 0, &width, &height) || height <= 0) return;
    width = int(1.5 * width);
    const uint32_t colour = Pack(red, green, blue, 255);
    // One clip per character (UTF-8 sequences kept whole).
    const std::string text(characters);
    int index = 0;
    for (std::size_t i = 0; i < text.size(); ++index) {
      std::size_t len = 1;
      while (i + len < text.size() && (uint8_t(text[i + len]) & 0xC0) == 0x80) ++len;
      const std::string one = text.substr(i, len);
      i += len;
      int h = 0;
      if (!imaging::get_text_line_size(one.c_str(), TextBrushFont, page, 0, 0, &width, &h) || width <= 0) continue;
      const int64_t bytes = int64_t(width) * height * 4;
      if (width > kMaxPageSide * 4) continue;
      ScopedBlock clip(bytes);
      if (!clip.p) continue;
      std::memset(clip.p, 0, std::size_t(bytes));
      TVN_AdjustRGBA32PreFilter(clip.p, width, height);
      imaging::draw_smooth_text(clip.p, width, height, width * 4, one.c_str(), TextBrushFont, 4,
                                {0, 0, width, height}, 0, 0, colour);
      TVN_AdjustRGBA32PostFilter(clip.p, width, height);
      char path[4096];
      if (std::snprintf(path, sizeof path, "%s/clip%i.png", folder, index) >= int(sizeof path)) continue;
      imaging::write_png(path, clip.p, width, height, width * 4, 6, 3937, 1);
    }
  });
}

TVN_API void TVN_IPLGradient(int32_t red1, int32_t green1, int32_t blue1, int32_t red2, int32_t green2,
                             int32_t blue2, int32_t red3, int32_t green3, int32_t blue3, int32_t red4,
                             int32_t green4, int32_t blue4, int32_t count, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2, const char* style) {
  Guard("IPLGradient", [&] {
    const uint32_t rgb[4] = {Pack(red1, green1, blue1, 0), Pack(red2, green2, blue2, 0),
                             Pack(red3, green3, blue3, 0), Pack(red4, green4, blue4, 0)};
    uint32_t colours[4];
    double positions[4];
    int n;
    if (count <= 1) {
      const bool fadeOut = count <= 0;
      // One colour fading: stop alphas 255 -> 0 for count 0, 0 -> 255 for
      // count 1, then inverted with the rest of the fill's alpha below.
      n = 2;
      colours[0] = rgb[0] | (fadeOut ? 0xFF000000u : 0u);
      colours[1] = rgb[0] | (fadeOut ? 0u : 0xFF000000u);
      positions[0] = 0;
      positions[1] = 100;
    } else {
      n = std::min(count, 4);
      const int step = 100 / (n - 1);
      for (int k = 0; k < n; ++k) {
        colours[k] = rgb[k];
        positions[k] = double(k * step);
      }
    }
    ShapeMerge(255, [&](uint8_t* buf) {
      const int32_t w = PageWidth, h = PageHeight;
      const bool ok = style && std::strcmp(style, "Linear") == 0
                          ? imaging::gradient_fill_linear(buf, w, h, 4, w * 4, x1, y1, x2, y2, colours, positions, n,
                                                          1, 1, 0)
                          : imaging::gradient_fill_radial(buf, w, h, 4, w * 4,
                                                          std::sqrt((double(x2) - x1) * (double(x2) - x1) +
                                                                    (double(y2) - y1) * (double(y2) - y1)),
                                                          x1, y1, colours, positions, n, 0, 1, 0);
      if (ok) TVN_InvertAlpha_RGBA32(buf);
      return ok;
    });
  });
  TVN_InvalidateDirtyUndoCanvas();
}

TVN_API void TVN_IPLMaskEllipse(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float strength, int32_t invert,
                                const char* combine) {
  Guard("IPLMaskEllipse", [&] {
    const int32_t v = Level(strength);
    const EllipseShape e = Ellipse(std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1));
    MaskShape(v, invert, combine, [&](uint8_t* image) {
      return imaging::draw_ellipse(image, PageWidth, PageHeight, 3, PageWidth * 3, Pack(v, v, v, 0), e.centre, e.a,
                                   e.b, 1, 1, 0, 0, 2) != 0;
    });
  });
  TVN_InvalidateDirtyUndoCanvas();
}

TVN_API void TVN_IPLMaskRectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float strength, int32_t invert,
                                  const char* combine) {
  Guard("IPLMaskRectangle", [&] {
    const int32_t v = Level(strength);
    const imaging::Rect r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    MaskShape(v, invert, combine, [&](uint8_t* image) {
      return imaging::fill_transparent_rect(image, PageWidth, PageHeight, 3, PageWidth * 3, r, Pack(v, v, v, 0), 1,
                                            0) != 0;
    });
  });
  TVN_InvalidateDirtyUndoCanvas();
}

}  // extern "C"
