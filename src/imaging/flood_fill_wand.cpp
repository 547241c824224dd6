// The fill tool and the magic wand: a click compares the colours of the
// current layer with the colour shown at the click, over the whole layer or
// the region connected to it. Regions are marked by painting them in a
// colour no pixel has, so that one exact replacement or colour-to-alpha pass
// acts on precisely that region afterwards.
#include <cstring>
#include <string_view>
#include <vector>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/state.h"
#include "imaging/flood_fill.h"
#include "imaging/state.h"
#include "platform/imaging/flood_fill.h"
#include "tolvane.h"

namespace tvn {

namespace {

// The free colour, or false when the image holds every colour.
bool SearchFreeColour(const uint8_t* image, int64_t pixels, uint32_t& colour) {
  // One bit per colour that occurs. Searching the set in the order blue,
  // green, red (the outer two loops of the search, the smallest red last)
  // gives the same colour as scanning the image once for every (green,
  // blue) pair, in one pass.
  // Each thread marks its share of the pixels in a set of its own; the sets
  // are then merged (the union does not depend on the split).
  constexpr std::size_t kWords = std::size_t(1) << 18;
  const bool parallel = pixels > (int64_t(1) << 20);
  const int sets = parallel ? par::ThreadCount() : 1;
  std::vector<std::vector<uint64_t>> marks(std::size_t(sets), std::vector<uint64_t>(kWords, 0));
  ParallelForBlocks(0, pixels, parallel, [&](int64_t first, int64_t last) {
    std::vector<uint64_t>& mine = marks[std::size_t(par::ThreadIndex())];
    for (int64_t i = first; i < last; ++i) {
      const uint8_t* p = image + i * 4;
      const uint32_t c = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
      mine[c >> 6] |= uint64_t(1) << (c & 63);
    }
  });
  std::vector<uint64_t>& used = marks[0];
  for (std::size_t t = 1; t < marks.size(); ++t)
    for (std::size_t word = 0; word < kWords; ++word) used[word] |= marks[t][word];
  for (std::size_t word = 0; word < used.size(); ++word)
    if (~used[word]) {
      colour = uint32_t(word * 64 + std::size_t(__builtin_ctzll(~used[word])));
      return true;
    }
  return false;
}

}  // namespace

uint32_t FindFreeColour(const uint8_t* image, int64_t pixels) {
  if (!image) return 0;
  uint32_t colour = 0;
  return SearchFreeColour(image, pixels, colour) ? colour : kNoFreeColour;
}

bool FreeMarkerColour(const uint8_t* image, int64_t pixels, uint32_t& colour) {
  return image && SearchFreeColour(image, pixels, colour);
}

int32_t FillTolerance(int32_t t) { return int32_t(float(t) * 0.00002f * 195075.0f); }

}  // namespace tvn

using namespace tvn;

namespace {

// The surface colour at the click, 0xAARRGGBB, as the matching routines
// take it: red + green * 256 + blue * 65536.
uint32_t SurfaceKey(int32_t x, int32_t y) {
  const uint32_t s = TVN_GetColorAtSurface(x, y);
  return ((s >> 16) & 0xFF) | (s & 0xFF00) | ((s & 0xFF) << 16);
}

bool OnPage(int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < PageWidth && y < PageHeight; }

// Background and the slots above 253 have no transparent pixels to show:
// erasing there paints instead.
bool ErasesToTransparent(int32_t slot) { return slot != 1 && slot <= 253; }

// The work image: a fresh copy of the current layer for the length of one
// call, released on every way out.
struct WorkImage {
  uint8_t* data = nullptr;
  WorkImage() {
    TVN_ToolAllocSrcBuffer32();
    if (HoldsPage(ToolSrcBuffer32, 4) && CurrentWithPixels()) data = ToolSrcBuffer32.data;
  }
  ~WorkImage() { TVN_ToolFreeSrcBuffer32(); }
  WorkImage(const WorkImage&) = delete;
  WorkImage& operator=(const WorkImage&) = delete;
};

struct Click {
  int32_t x, y, w, h;
  uint32_t surface;
  imaging::Point point() const { return {x, y}; }
};

// A free marker colour. A layer that uses all 16,777,216 colours has none
// (FindFreeColour's 256 is then a colour of the image): the marking modes
// leave such a layer alone rather than recolour pixels outside the region.
constexpr uint32_t kNoMarker = 0xFFFFFFFFu;
uint32_t Marker(const uint8_t* work) {
  uint32_t m = 0;
  return FreeMarkerColour(work, PagePixels(), m) ? m : kNoMarker;
}

// Replaces within tolerance of the click colour by m.
bool MarkNonConnected(uint8_t* work, const Click& c, uint32_t m, int32_t tol) {
  return imaging::colour_replace_image(work, c.w, c.h, 4, c.w * 4, c.surface, m, tol, 0) != 0;
}

bool MarkConnected(uint8_t* work, const Click& c, uint32_t m, int32_t tol) {
  return imaging::flood_fill_image(work, c.w, c.h, 4, c.w * 4, c.point(), m, 1, tol, 0) != 0;
}

// A W x H plane marking the connected region of similar alpha around the
// click with 1 (the layer's alpha read as a grey RGB24 image).
bool AlphaRegion(const Click& c, int32_t tol, std::vector<uint8_t>& plane) {
  ScopedBlock alpha(PagePixels() * 3);
  if (!alpha.p) return false;
  plane.assign(std::size_t(PagePixels()), 0);
  TVN_GetRGB24FromAlpha(alpha.p, c.w * 3);
  return imaging::colour_match_mask(alpha.p, c.w, c.h, 3, c.w * 3, plane.data(), c.w, c.point(), 0xff0000ff, 1,
                                    tol, 0) != 0;
}

void Load(const uint8_t* work) { TVN_LoadRGBA32(work, PageWidth * 4, 1); }

}  // namespace

extern "C" {

TVN_API void TVN_ColorRGBA32FromFloodMask(uint8_t* img, const uint8_t* plane, int32_t red, int32_t green,
                                          int32_t blue, int32_t alpha) {
  Guard("ColorRGBA32FromFloodMask", [&] {
    if (img && plane) {
      const uint8_t c[4] = {uint8_t(red), uint8_t(green), uint8_t(blue), uint8_t(alpha)};
      for (int64_t i = 0, n = PagePixels(); i < n; ++i)
        if (plane[i] == 1) std::memcpy(img + i * 4, c, 4);
    }
    TVN_InvalidateDirtyUndoCanvas();
  });
}

TVN_API void TVN_IPLFloodFill(int32_t red, int32_t green, int32_t blue, int32_t x, int32_t y, int32_t t,
                              const char* modeName) {
  if (!OnPage(x, y)) return;
  Guard("IPLFloodFill", [&] {
    const WorkImage work;
    if (!work.data || !modeName) return;
    uint8_t* img = work.data;
    const Click c{x, y, PageWidth, PageHeight, SurfaceKey(x, y)};
    const int32_t tol = FillTolerance(t);
    const uint32_t fill = uint32_t(red & 0xFF) | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF) << 16;
    const uint32_t fillOpaque = fill | 0xFF000000u;
    const int32_t slot = CurrentLayerIndex;
    const std::string_view mode(modeName);

    const auto paintNonConnected = [&] {
      if (imaging::colour_replace_image(img, c.w, c.h, 4, c.w * 4, c.surface, fill, tol, 0)) Load(img);
    };
    const auto paintConnected = [&] {
      // Marking the region with a free colour and replacing that colour by
      // the opaque fill paints exactly the pixels that filling with the
      // opaque fill directly paints (the fill never looks at a pixel again
      // once it has taken it). Only a layer with no free colour differs: it
      // is left alone, and only a page of 2^24 pixels or more can be one.
      if (PagePixels() >= (int64_t(1) << 24) && Marker(img) == kNoMarker) return;
      if (MarkConnected(img, c, fillOpaque, tol)) Load(img);
    };

    if (mode == "Paint Non-connected") {
      paintNonConnected();
    } else if (mode == "Erase Non-connected") {
      if (!ErasesToTransparent(slot)) return paintNonConnected();
      const uint32_t m = Marker(img);
      if (m == kNoMarker || !MarkNonConnected(img, c, m, tol)) return;
      TVN_SetAlphaFromRGBAImageColor(img, m & 0xFF, (m >> 8) & 0xFF, (m >> 16) & 0xFF);
      Load(img);
    } else if (mode == "Paint Connected") {
      paintConnected();
    } else if (mode == "Erase Connected") {
      if (!ErasesToTransparent(slot)) return paintConnected();
      const uint32_t m = Marker(img);
      if (m == kNoMarker) return;
      MarkConnected(img, c, m, tol);
      TVN_SetAlphaFromRGBAImageColor(img, m & 0xFF, (m >> 8) & 0xFF, (m >> 16) & 0xFF);
      Load(img);
    } else if (mode == "Paint Alpha Connected") {
      if (slot <= 1) return;
      std::vector<uint8_t> plane;
      if (!AlphaRegion(c, tol, plane)) return;
      TVN_ColorRGBA32FromFloodMask(img, plane.data(), red, green, blue, 255);
      Load(img);
    } else if (mode == "Paint Alpha Non-Connected") {
      const int32_t a = (TVN_GetAlpha64(x, y) >> 8) & 0xFF;
      TVN_ReplaceFromRGBAImageAlphaRange(img, a, float(t / 500), red, green, blue, 255);
      Load(img);
    }
  });
  TVN_InvalidateDirtyUndoCanvas();
}

TVN_API void TVN_IPLMaskWand(int32_t x, int32_t y, int32_t t, int32_t s, const char* modeName) {
  if (!OnPage(x, y)) return;
  Guard("IPLMaskWand", [&] {
    const int32_t level = int32_t(float(s) * 2.559f);
    const WorkImage work;
    if (!work.data || !modeName) return;
    uint8_t* img = work.data;
    const Click c{x, y, PageWidth, PageHeight, SurfaceKey(x, y)};
    const int32_t tol = FillTolerance(t);
    const int32_t range = t / 500;
    const int32_t sr = c.surface & 0xFF, sg = (c.surface >> 8) & 0xFF, sb = (c.surface >> 16) & 0xFF;
    const std::string_view mode(modeName);
    const auto maskMarker = [&](uint32_t m) {
      TVN_CreateMaskFromRGBAImageColor(img, m & 0xFF, (m >> 8) & 0xFF, (m >> 16) & 0xFF, level);
    };

    if (mode == "Non-connected") {
      const uint32_t m = Marker(img);
      if (m != kNoMarker && MarkNonConnected(img, c, m, tol)) maskMarker(m);
    } else if (mode == "Color Range") {
      TVN_CreateMaskFromRGBAImageColorRange(img, sr, sg, sb, float(range), level);
    } else if (mode == "Luminance Range") {
      TVN_CreateMaskFromRGBAImageLuminanceRange(img, sr, sg, sb, float(range), level);
    } else if (mode == "Hue Range") {
      TVN_CreateMaskFromRGBAImageHueRange(img, sr, sg, sb, float(range), level);
    } else if (mode == "HSL Range") {
      const double tolerance = double(float(t) * 0.00002f);
      TVN_CreateMaskFromRGBAImageHSLRange(img, sr, sg, sb, tolerance, tolerance, tolerance, level);
    } else if (mode == "Connected") {
      const uint32_t m = Marker(img);
      if (m != kNoMarker && MarkConnected(img, c, m, tol)) maskMarker(m);
    } else if (mode == "Alpha Connected") {
      std::vector<uint8_t> plane;
      if (AlphaRegion(c, tol, plane)) TVN_CreateMaskFromFloodMask(plane.data(), level);
    } else if (mode == "Alpha Non-connected") {
      TVN_CreateMaskFromRGBAImageAlphaRange(img, (TVN_GetAlpha64(x, y) >> 8) & 0xFF, float(range), level);
    }
  });
  TVN_InvalidateDirtyUndoCanvas();
}

}  // extern "C"
