// The engine's own 8-bit effects: one shared parameter block, the pixel
// accessors every effect uses, and the entries that run an effect by name.
#pragma once
#include <cstdint>

namespace tvn {

struct EffectContext {
  uint8_t* source;       // RGBA32 image read by the effect
  uint8_t* destination;  // RGBA32 image written by the effect
  uint8_t inPlace;       // 1: every read comes from destination
  int32_t stride;        // bytes per row of both images
  int32_t width, height;
  double v1, v2, v3, v4, v5, v6;  // sliders / 1000
  int32_t v7;                     // selector (direction, channel, method)
  uint8_t flag1, flag2, flag3, flag4, flag5;
  uint8_t v9;
};

extern EffectContext Effect;

// Brightness of a pixel: (byte0 + byte1 + byte2) / 3.
inline int32_t Brightness(const uint8_t* p) { return (int32_t(p[0]) + p[1] + p[2]) / 3; }

// Accessors. Coordinates outside the image read as zero and are ignored on
// write. Reads come from destination when inPlace is 1.
const uint8_t* EffectReadPtr(int32_t x, int32_t y);  // null when outside
void EffectGet(int32_t x, int32_t y, int32_t out[4]);
void EffectGetD(int32_t x, int32_t y, double out[4]);  // bytes / 255
void EffectGetHSL(int32_t x, int32_t y, double& h, double& s, double& l);
void EffectGetLab(int32_t x, int32_t y, double& l, double& a, double& b);
void EffectPut(int32_t x, int32_t y, const int32_t v[4]);   // clamps 0..255
void EffectPutD(int32_t x, int32_t y, const double v[4]);   // clamps 0..1, trunc(v * 255)
void EffectPutHSL(int32_t x, int32_t y, double h, double s, double l);  // bytes 0..2
void EffectPutLab(int32_t x, int32_t y, double l, double a, double b);  // bytes 0..2
void EffectPutMask(int32_t x, int32_t y, double m);  // trunc(m * 65535) into MaskPlane
// Loads destination into the current layer (masked) and copies it over source.
void EffectCommit();

// The entries. Names are the effects' own ("Box Blur", "Vignette", ...).
int32_t IPLRunEffect(const char* name, int32_t inPlace, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                     int32_t p5, int32_t p6, int32_t p7, int32_t flag1, int32_t flag2, int32_t flag3,
                     int32_t flag4, int32_t flag5, int32_t p9);
int32_t IPLRunEffectOnBuffers(uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                              const char* name, int32_t inPlace, int32_t p1, int32_t p2, int32_t p3,
                              int32_t p4, int32_t p5, int32_t p6, int32_t p7, int32_t flag1, int32_t flag2,
                              int32_t flag3, int32_t flag4, int32_t flag5, int32_t p9);

// The 28 effects, each working on Effect. Smoothing family:
void EffectAntiAlias();
void EffectAdaptiveBlur();
void EffectDetailBlur();
void EffectValueBlur();
void EffectNoiseReduction();
void EffectNoiseReductionRGB();
void EffectBoxBlur();
// Colour, threshold and mask family:
void EffectLineArtCleaner();
void EffectBasicThreshold();
void EffectAlphaEdgeColor();
void EffectAdjustLab();
void EffectHyperContrast();
void EffectBasRelief();
void EffectGrayscale();
void EffectInvert();
void EffectChannel();
void EffectFader();
void EffectAdjustRGBA();
void EffectClamp();
void EffectMaskDetail();
void EffectMaskHighLow();
// Border, mirror and vignette family:
void EffectVignette();
void EffectReflection();
void EffectMirror();
void EffectGalleryWrapMirrorAuto();
void EffectAutoTile();
void EffectAutoMirror();
void EffectBorderize();

}  // namespace tvn
