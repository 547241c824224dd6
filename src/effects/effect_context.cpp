// The engine effects' shared parameter block, its pixel accessors, and the
// two entries that load the block and run an effect by name.
#include "effects/effect_context.h"

#include <climits>
#include <cstring>

#include "core/colour_space.h"
#include "core/state.h"
#include "imaging/state.h"
#include "tolvane.h"

namespace tvn {

// Holds the one parameter block that an effect works from, and supplies the bounds-checked pixel
// reads and writes around it. Both entries check their buffers and hand over to Run, which fills
// the block, copies source to destination unless working in place, and calls the effect matched by
// name. Effects take no arguments, so the block must be loaded before one starts, and a nested or
// concurrent run would overwrite it. EffectCommit lets a multi-stage effect publish one stage
// before reading it back in the next.
EffectContext Effect = {};

namespace {

bool Inside(int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < Effect.width && y < Effect.height; }

// Null outside the image, which turns the pixel setters into no-ops there, so neighbourhood code
// may overshoot an edge when writing.
uint8_t* WritePtr(int32_t x, int32_t y) {
  if (!Effect.destination || !Inside(x, y)) return nullptr;
  return Effect.destination + int64_t(y) * Effect.stride + int64_t(x) * 4;
}

uint8_t ClampByte(int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

double ClampUnit(double v) {
  if (!(v > 0.0)) return 0.0;  // negatives and NaN
  return v > 1.0 ? 1.0 : v;
}

// The negated test sends NaN to lo as well, so the result always lies within the bounds.
double Clamp(double v, double lo, double hi) {
  if (!(v > lo)) return lo;
  return v > hi ? hi : v;
}

// The 28 names in the order they are compared.
struct NamedEffect {
  const char* name;
  void (*run)();
};

constexpr NamedEffect kEffects[] = {
    {"Anti Alias", EffectAntiAlias},
    {"Adaptive Blur", EffectAdaptiveBlur},
    {"Line Art Cleaner", EffectLineArtCleaner},
    {"Basic Threshold", EffectBasicThreshold},
    {"Alpha Edge Color", EffectAlphaEdgeColor},
    {"Adjust Lab", EffectAdjustLab},
    {"Detail Blur", EffectDetailBlur},
    {"Value Blur", EffectValueBlur},
    {"Noise Reduction", EffectNoiseReduction},
    {"Noise Reduction RGB", EffectNoiseReductionRGB},
    {"Hyper Contrast", EffectHyperContrast},
    {"Bas Relief", EffectBasRelief},
    {"Grayscale", EffectGrayscale},
    {"Invert", EffectInvert},
    {"Vignette", EffectVignette},
    {"Channel", EffectChannel},
    {"Reflection", EffectReflection},
    {"Mirror", EffectMirror},
    {"Gallery Wrap Mirror Auto", EffectGalleryWrapMirrorAuto},
    {"Auto Tile", EffectAutoTile},
    {"Auto Mirror", EffectAutoMirror},
    {"Fader", EffectFader},
    {"Adjust RGBA", EffectAdjustRGBA},
    {"Borderize", EffectBorderize},
    {"Clamp", EffectClamp},
    {"Mask Detail", EffectMaskDetail},
    {"Mask High Low", EffectMaskHighLow},
    {"Box Blur", EffectBoxBlur},
};

// The match is exact and case-sensitive. An unknown or null name runs nothing, leaving destination
// as Run prepared it, and the entries still return 1.
void RunByName(const char* name) {
  if (!name) return;
  for (const NamedEffect& e : kEffects)
    if (std::strcmp(name, e.name) == 0) {
      e.run();
      return;
    }
}

// Loads the block, makes the destination a copy of the source unless the
// effect is to work in place, then runs the effect.
void Run(uint8_t* source, uint8_t* destination, int32_t stride, int32_t width, int32_t height,
         const char* name, int32_t inPlace, int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5,
         int32_t p6, int32_t p7, int32_t flag1, int32_t flag2, int32_t flag3, int32_t flag4, int32_t flag5,
         int32_t p9) {
  Effect.source = source;
  Effect.destination = destination;
  Effect.inPlace = uint8_t(inPlace);
  Effect.stride = stride;
  Effect.width = width;
  Effect.height = height;
  // Sliders arrive in thousandths: 500 becomes 0.5, the neutral point in EffectAdjustRGBA. p7
  // stays an integer because effects such as EffectBasRelief switch on it.
  Effect.v1 = p1 * 0.001;
  Effect.v2 = p2 * 0.001;
  Effect.v3 = p3 * 0.001;
  Effect.v4 = p4 * 0.001;
  Effect.v5 = p5 * 0.001;
  Effect.v6 = p6 * 0.001;
  Effect.v7 = p7;
  Effect.flag1 = uint8_t(flag1);
  Effect.flag2 = uint8_t(flag2);
  Effect.flag3 = uint8_t(flag3);
  Effect.flag4 = uint8_t(flag4);
  Effect.flag5 = uint8_t(flag5);
  Effect.v9 = uint8_t(p9);
  // Effects may skip pixels or leave alpha alone, so destination must already hold the picture.
  // Equal pointers are excluded because memcpy must not be given overlapping blocks.
  if (Effect.inPlace == 0 && source != destination)
    std::memcpy(destination, source, std::size_t(int64_t(stride) * height));
  RunByName(name);
}

// A processing buffer that holds at least a whole page of RGBA32.
bool HoldsPageRGBA32(const SizedBuffer& b) { return b.data && b.size >= PagePixels() * 4; }

}  // namespace

// The pointer stays valid for the rest of its row, which lets callers fetch x = 0 once and step by
// 4 bytes.
const uint8_t* EffectReadPtr(int32_t x, int32_t y) {
  if (!Inside(x, y)) return nullptr;
  const uint8_t* image = Effect.inPlace == 1 ? Effect.destination : Effect.source;
  if (!image) return nullptr;
  return image + int64_t(y) * Effect.stride + int64_t(x) * 4;
}

// Outside the image all four values read as 0, so a kernel crossing the border sees transparent
// black, not a repeated edge.
void EffectGet(int32_t x, int32_t y, int32_t out[4]) {
  const uint8_t* p = EffectReadPtr(x, y);
  for (int i = 0; i < 4; ++i) out[i] = p ? p[i] : 0;
}

void EffectGetD(int32_t x, int32_t y, double out[4]) {
  const uint8_t* p = EffectReadPtr(x, y);
  for (int i = 0; i < 4; ++i) out[i] = p ? p[i] / 255.0 : 0.0;
}

void EffectGetHSL(int32_t x, int32_t y, double& h, double& s, double& l) {
  const uint8_t* p = EffectReadPtr(x, y);
  if (!p) {
    h = s = l = 0.0;
    return;
  }
  RGBToHSL(p[0], p[1], p[2], h, s, l);
}

void EffectGetLab(int32_t x, int32_t y, double& l, double& a, double& b) {
  const uint8_t* p = EffectReadPtr(x, y);
  if (!p) {
    l = a = b = 0.0;
    return;
  }
  RGBToLab(p[0], p[1], p[2], l, a, b);
}

void EffectPut(int32_t x, int32_t y, const int32_t v[4]) {
  uint8_t* p = WritePtr(x, y);
  if (!p) return;
  for (int i = 0; i < 4; ++i) p[i] = ClampByte(v[i]);
}

void EffectPutD(int32_t x, int32_t y, const double v[4]) {
  uint8_t* p = WritePtr(x, y);
  if (!p) return;
  // Truncates instead of rounding: 0.5 gives 127.5 and stores 127.
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(int32_t(ClampUnit(v[i]) * 255.0));
}

void EffectPutHSL(int32_t x, int32_t y, double h, double s, double l) {
  uint8_t* p = WritePtr(x, y);
  if (!p) return;
  // Hue is held, not wrapped, so 360 becomes 359. Only the three colour bytes are written; alpha
  // stays.
  HSLToRGB(Clamp(h, 0.0, 359.0), ClampUnit(s), ClampUnit(l), p[0], p[1], p[2]);
}

void EffectPutLab(int32_t x, int32_t y, double l, double a, double b) {
  uint8_t* p = WritePtr(x, y);
  if (!p) return;
  LabToRGB(l, a, b, p[0], p[1], p[2]);
}

// The mask is page-sized; an image of another size (the brush-shape entry)
// writes only where it overlaps the page.
void EffectPutMask(int32_t x, int32_t y, double m) {
  if (!MaskPlane || !Inside(x, y) || x >= PageWidth || y >= PageHeight) return;
  // MaskStride counts bytes while the cells are 16 bits wide, hence the halving. Full selection,
  // 1.0, stores 65535.
  MaskPlane[int64_t(y) * (MaskStride / 2) + x] = uint16_t(int32_t(ClampUnit(m) * 65535.0));
}

void EffectCommit() {
  if (!Effect.destination) return;
  // The load reads a whole page from destination: only a page-sized image
  // can go into the layer.
  if (Effect.width == PageWidth && Effect.height == PageHeight && Effect.stride == PageWidth * 4)
    TVN_LoadRGBA32(Effect.destination, Effect.stride, 1);
  // Refreshes source so that the next stage reads this stage's result; EffectLineArtCleaner
  // depends on it. In place, reads already come from destination.
  if (Effect.source && Effect.source != Effect.destination)
    std::memcpy(Effect.source, Effect.destination, std::size_t(int64_t(Effect.stride) * Effect.height));
}

int32_t IPLRunEffect(const char* name, int32_t inPlace, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                     int32_t p5, int32_t p6, int32_t p7, int32_t flag1, int32_t flag2, int32_t flag3,
                     int32_t flag4, int32_t flag5, int32_t p9) {
  // A block left at an older page size counts as missing: every effect
  // reads and writes the whole current page through it.
  if (!HoldsPageRGBA32(SrcBuffer32) || !HoldsPageRGBA32(DstBuffer32)) return 0;
  Run(SrcBuffer32.data, DstBuffer32.data, PageStride, PageWidth, PageHeight, name, inPlace, p1, p2, p3, p4, p5,
      p6, p7, flag1, flag2, flag3, flag4, flag5, p9);
  return 1;
}

int32_t IPLRunEffectOnBuffers(uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                              const char* name, int32_t inPlace, int32_t p1, int32_t p2, int32_t p3,
                              int32_t p4, int32_t p5, int32_t p6, int32_t p7, int32_t flag1, int32_t flag2,
                              int32_t flag3, int32_t flag4, int32_t flag5, int32_t p9) {
  // Rows are taken as tightly packed, width * 4 bytes each, and both buffers must hold height of
  // them. The width limit keeps that stride within 32 bits: 536870911 * 4 = 2147483644 still fits.
  if (!source || !destination || width <= 0 || height <= 0 || width > INT32_MAX / 4) return 0;
  Run(source, destination, width * 4, width, height, name, inPlace, p1, p2, p3, p4, p5, p6, p7, flag1, flag2,
      flag3, flag4, flag5, p9);
  return 1;
}

}  // namespace tvn
