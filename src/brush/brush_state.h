// The brush state: the complete description of the current tool, one set of
// process-wide fields read by dabs, blend buffers, shapes and scripts. The
// fields start at zero when the library loads; the page's lifetime does not
// touch them (the buffers sized from MaxBrushSize live in brush/state.h).
#pragma once
#include <cstdint>

#include "brush/brush_settings.h"
#include "core/random.h"

namespace tvn {

constexpr int kMaxScaleMap = 1000;
constexpr int kMaxSize = 1000;        // largest Size the ScaleMap can describe
constexpr int kMaxScaledSize = 999;   // largest ScaledSize TVN_SetScaleSize gives

// Dab geometry and footprint.
extern int32_t Size;
extern int32_t ScaledSize;
extern int32_t ScaleMap[kMaxScaleMap];
extern float ShapeScale;
extern uint8_t ShapeEdge;
extern uint8_t ShapeInvert;
extern int32_t ShapeBlur;
extern int32_t RotateBrushMode;
extern int32_t RotateAngle;
extern float RotateRadians;
extern float RotateCos, RotateSin;

// Grit.
extern int32_t GritSize;
extern int32_t GritCellThreshold;
extern int32_t GritDotThreshold;
extern int32_t GritLength;
extern uint8_t* GritCurrent;
// Which plane GritCurrent points into (-1: none yet) and its row and column
// offsets (0..24). Dabs rebuild the pointer from these, so a page rebuilt
// with new buffers never leaves them reading a released plane.
extern int32_t GritCurrentPlane;
extern int32_t GritRowOffset;
extern int32_t GritColOffset;
extern int32_t GritCountdown;
extern int32_t DensityLevel;

// Strength and colour.
extern int32_t Alpha;
extern int32_t Alpha128;
// Color follows ColorBanks directly in memory, as hosts that read the banks
// through BankAdrs expect: all reds, all greens, all blues, four alphas, then
// Color's R, G, B, A.
struct ColorBankBlock {
  uint16_t R[4], G[4], B[4], A[4];
  uint16_t Color[4];
};
extern ColorBankBlock ColorBanks;
inline uint16_t* const Color = ColorBanks.Color;
extern int32_t ColorVary;
extern int32_t PixColorVary;
extern int32_t PixLumVary;
extern RandArray PixColorVaryTable;  // modulus 1000, 3 x MaxBrushSize bytes
extern RandArray PixLumVaryTable;    // modulus 256, 3 x MaxBrushSize bytes
extern int32_t SolidBrushMode;
extern int32_t ImageBrushMode;
extern int32_t AlphaLevel;
// AlphaLocked lives in brush_settings.h (the compositor reads it).
extern int32_t ColorLocked;
extern int32_t BlobLocked;

// Mixing with the canvas.
extern int32_t BlendStrength;
extern int32_t BlendStrengthInverse;
extern int32_t BlendPrimaryColorStrength;
extern int32_t PrimaryColorInverse;
extern uint8_t BlendRemix;
extern int32_t MixMode;
extern int32_t MixValue;
extern int32_t MixValueInverse;
extern int32_t MixLevel10;
extern int32_t MixShift;

// One-dab switches (MaskMakerOn lives with the mask, mask/state.h).
extern uint8_t TempDisableBlend;
extern uint8_t EraseModeOn;

// Kept for the host; nothing in the engine reads them.
struct AreaOfInterest {
  int32_t x, y, w, h;
};
extern AreaOfInterest AOI;
extern uint8_t ToolArg11;
extern uint8_t ToolArg13;
extern int32_t ToolShapeAngle;

}  // namespace tvn
