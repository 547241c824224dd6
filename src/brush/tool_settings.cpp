// The tool setters: every field of the brush state the host sets, and
// TVN_SetTool, which loads a whole tool and rebuilds the grit patterns.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "brush/brush_state.h"
#include "brush/grit_dab.h"
#include "brush/state.h"
#include "core/guard.h"
#include "core/random.h"
#include "core/state.h"
#include "mask/state.h"
#include "tolvane.h"

namespace tvn {
namespace {

// A Size the brush buffers can hold: ScaleMap describes at most 1000 rows
// and the shape, grit and blend buffers MaxBrushSize (once a page exists).
int32_t ClampSize(int32_t size) {
  // Zero is a legal result. The upper limits come after the negative test, and MaxBrushSize counts
  // only once it is positive, so before that kMaxSize alone bounds the loop that fills ScaleMap.
  if (size < 0) size = 0;
  if (size > kMaxSize) size = kMaxSize;
  if (MaxBrushSize > 0 && size > MaxBrushSize) size = MaxBrushSize;
  return size;
}

// Gives 0 rather than a negative length while MaxBrushSize is unset, so the jitter setters depend
// on MaxBrushSize being set before they are called.
int32_t JitterTableLength() { return MaxBrushSize > 0 ? 3 * MaxBrushSize : 0; }

// Host values arrive unchecked; differences wrap as 32-bit integers do
// instead of overflowing.
int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// trunc(v) held to the int32 range.
int32_t TruncToInt(double v) {
  // The negated test is also true for NaN, which v != v then singles out as 0. Both range checks
  // must precede the cast, because converting an out-of-range double to int is undefined.
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return int32_t(v);
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_SetTool(float shapeScale, int32_t gritSize, int32_t gritCellThreshold,
                            int32_t gritDotThreshold, int32_t shapeEdge, int32_t colorVary,
                            int32_t gritLength, int32_t blendStrength, int32_t primaryColorStrength,
                            int32_t blendRemix, int32_t spare11, int32_t shapeInvert, int32_t spare13,
                            const char* gritSource, const char* shapeSource, int32_t shapeAngle) {
  return Guard("SetTool", 0, [&] {
    // The same seed gives the same grit patterns.
    SeedRand(uint32_t(RandomSeed));

    ShapeScale = shapeScale;
    GritSize = gritSize;
    GritCellThreshold = gritCellThreshold;
    GritDotThreshold = gritDotThreshold;
    // The uint8_t fields keep only the low 8 bits of the argument: 256 is stored as 0 and -1 as
    // 255.
    ShapeEdge = uint8_t(shapeEdge);
    ColorVary = colorVary;
    GritLength = gritLength;
    BlendStrength = blendStrength;
    BlendPrimaryColorStrength = primaryColorStrength;
    BlendRemix = uint8_t(blendRemix);
    ToolArg11 = uint8_t(spare11);
    ShapeInvert = uint8_t(shapeInvert);
    ToolArg13 = uint8_t(spare13);
    ToolShapeAngle = shapeAngle;
    // Only the mode is reset here. MixValue and the numbers TVN_SetMixMode derives from it are not
    // recomputed by this assignment.
    MixMode = 32;

    // Takes no arguments, so the tool's values have to be in the globals first. It also has to run
    // before the grit picture loads, or it would overwrite that picture.
    if (GritSize != 0) BuildGritPlanes();

    // A grit picture replaces the random patterns; whatever goes wrong with
    // it leaves them as they are.
    try {
      // The inner catch stops a failure here from skipping the shape, blend and mode steps below.
      LoadGritSource(gritSource);
    } catch (...) {
    }

    TVN_SetBrushShape(shapeSource, shapeAngle);

    // The pair adds up to 256, so a strength of 96 gives an inverse of 160. A strength of zero or
    // less leaves the previous inverse in place.
    if (BlendStrength > 0) BlendStrengthInverse = WrapSub(256, BlendStrength);
    if (BlendPrimaryColorStrength > 0) PrimaryColorInverse = WrapSub(256, BlendPrimaryColorStrength);

    // TVN_TempDisableBlend and TVN_SetEraseModeOn can only switch their flags on; loading a tool
    // switches them off again.
    TempDisableBlend = 0;
    MaskMakerOn = 0;
    EraseModeOn = 0;
    return BlendPrimaryColorStrength;
  });
}

TVN_API void TVN_SetSize(int32_t size) {
  Guard("SetSize", [&] {
    size = ClampSize(size);
    // Setting a size discards any earlier scaling and makes the map one to one, so
    // TVN_SetScaleSize has to be called after this, not before.
    Size = ScaledSize = size;
    for (int32_t i = 0; i < size; ++i) ScaleMap[i] = i;
  });
}

TVN_API void TVN_SetScaleSize(int32_t scaled) {
  Guard("SetScaleSize", [&] {
    int32_t s = scaled < 1 ? 1 : scaled;
    // Applied after the minimum of 1, so a Size of 0 brings s down to 0. The early return below
    // then avoids dividing by it.
    if (s > Size) s = Size;
    if (s > kMaxScaledSize) s = kMaxScaledSize;
    ScaledSize = s;
    if (s < 1) return;
    const double ratio = double(Size) / double(s);
    // Starting half a step in picks the middle of each source span. Size 10 scaled to 4 has ratio
    // 2.5 and visits 1.25, 3.75, 6.25 and 8.75, giving entries 1, 3, 6 and 8. The last position is
    // half a step short of Size, so entries stay below it.
    double v = ratio * 0.5;
    for (int32_t i = 0; i < s; ++i) {
      ScaleMap[i] = int32_t(v);
      v += ratio;
    }
  });
}

TVN_API void TVN_SetDensity(int32_t density) {
  Guard("SetDensity", [&] { DensityLevel = WrapSub(density, 1); });
}

TVN_API void TVN_SetAlpha(int32_t percent) {
  Guard("SetAlpha", [&] {
    Alpha = percent;
    // Maps 100 percent to 128, with fractions dropped: 50 gives 64 and 33 gives 42. Percentages
    // above 100 are not capped.
    Alpha128 = TruncToInt(double(percent) * 1.28);
  });
}

TVN_API void TVN_SetColor(int32_t r, int32_t g, int32_t b) {
  Guard("SetColor", [&] {
    // Puts the byte in the high half of the 16-bit channel, so 255 becomes 0xFF00, not 0xFFFF.
    // Shifting as unsigned keeps negative input defined, and bits above the low eight are lost.
    Color[0] = uint16_t(uint32_t(r) << 8);
    Color[1] = uint16_t(uint32_t(g) << 8);
    Color[2] = uint16_t(uint32_t(b) << 8);
    Color[3] = 0xFFFF;
  });
}

TVN_API void TVN_SetColor16(int32_t r, int32_t g, int32_t b) {
  Guard("SetColor16", [&] {
    Color[0] = uint16_t(r);
    Color[1] = uint16_t(g);
    Color[2] = uint16_t(b);
    Color[3] = 0xFFFF;
  });
}

TVN_API void TVN_SetColorBanks(int32_t r0, int32_t g0, int32_t b0, int32_t r1, int32_t g1, int32_t b1,
                               int32_t r2, int32_t g2, int32_t b2, int32_t r3, int32_t g3, int32_t b3) {
  Guard("SetColorBanks", [&] {
    // Arguments arrive colour by colour, while ColorBanks is stored channel by channel; this table
    // lets the loop transpose them.
    const int32_t rgb[4][3] = {{r0, g0, b0}, {r1, g1, b1}, {r2, g2, b2}, {r3, g3, b3}};
    for (int i = 0; i < 4; ++i) {
      ColorBanks.R[i] = uint16_t(uint32_t(rgb[i][0]) << 8);
      ColorBanks.G[i] = uint16_t(uint32_t(rgb[i][1]) << 8);
      ColorBanks.B[i] = uint16_t(uint32_t(rgb[i][2]) << 8);
      ColorBanks.A[i] = 0xFFFF;
    }
  });
}

TVN_API void TVN_SetColorVary(int32_t vary) {
  Guard("SetColorVary", [&] { ColorVary = vary; });
}

TVN_API void TVN_SetPixColorVary(int32_t amount) {
  Guard("SetPixColorVary", [&] {
    PixColorVary = amount;
    if (amount > 0) MakeRandArrayByte(&PixColorVaryTable, 1000, JitterTableLength());
  });
}

TVN_API void TVN_SetPixLumVary(int32_t amount) {
  Guard("SetPixLumVary", [&] {
    PixLumVary = amount;
    if (amount > 0) MakeRandArrayByte(&PixLumVaryTable, 256, JitterTableLength());
  });
}

TVN_API void TVN_SetColorLocked(int32_t value) {
  Guard("SetColorLocked", [&] { ColorLocked = value; });
}

TVN_API void TVN_SetBlobLocked(int32_t value) {
  Guard("SetBlobLocked", [&] { BlobLocked = value; });
}

TVN_API void TVN_SetAlphaLevel(int32_t value) {
  Guard("SetAlphaLevel", [&] { AlphaLevel = value; });
}

TVN_API void TVN_SetImageBrushMode(int32_t value) {
  Guard("SetImageBrushMode", [&] { ImageBrushMode = value; });
}

TVN_API void TVN_SetSolidBrushMode(int32_t value) {
  Guard("SetSolidBrushMode", [&] { SolidBrushMode = value; });
}

TVN_API void TVN_SetRotateBrushMode(int32_t mode, int32_t degrees) {
  Guard("SetRotateBrushMode", [&] {
    RotateBrushMode = mode;
    RotateAngle = degrees;
    // Degrees times 1/180 times a shortened pi, so 90 degrees gives a cosine near 0.0000013
    // instead of 0. Sine and cosine are taken from the double, before narrowing to float.
    const double radians = double(degrees) * 0.005555555555555556 * 3.14159;
    RotateRadians = float(radians);
    RotateSin = float(std::sin(radians));
    RotateCos = float(std::cos(radians));
  });
}

TVN_API void TVN_SetAOI(int32_t x, int32_t y, int32_t w, int32_t h) {
  Guard("SetAOI", [&] { AOI = {x, y, w, h}; });
}

TVN_API void TVN_SetBlendStrength(int32_t s) {
  Guard("SetBlendStrength", [&] {
    BlendStrength = s;
    if (s > 0) BlendStrengthInverse = WrapSub(256, s);
  });
}

TVN_API void TVN_SetBlendPrimaryColorStrength(int32_t s) {
  Guard("SetBlendPrimaryColorStrength", [&] {
    BlendPrimaryColorStrength = s;
    if (s > 0) PrimaryColorInverse = WrapSub(256, s);
  });
}

TVN_API void TVN_SetBlendRemix(int32_t value) {
  Guard("SetBlendRemix", [&] { BlendRemix = uint8_t(value); });
}

TVN_API void TVN_SetMixMode(int32_t mode, int32_t value) {
  Guard("SetMixMode", [&] {
    MixMode = mode;
    MixValue = value;
    MixValueInverse = WrapSub(256, value);
    // Centres the value on 127 and scales by 1/127; widening to 64 bits keeps the subtraction from
    // overflowing. A value of 64 gives about -0.496, hence MixLevel10 -4 and MixShift -7, both
    // truncated toward zero.
    const double level = double(int64_t(value) - 127) * 0.007874015748031496;
    MixLevel10 = TruncToInt(level * 10.0);
    MixShift = TruncToInt(level * 16.0);
  });
}

TVN_API void TVN_DecDrawingLength(void) {
  // There is no floor at zero: the countdown carries on into negative numbers.
  Guard("DecDrawingLength", [] { GritCountdown = WrapSub(GritCountdown, 1); });
}

TVN_API void TVN_TempDisableBlend(void) {
  Guard("TempDisableBlend", [] { TempDisableBlend = 1; });
}

TVN_API void TVN_SetEraseModeOn(void) {
  Guard("SetEraseModeOn", [] { EraseModeOn = 1; });
}

}  // extern "C"
