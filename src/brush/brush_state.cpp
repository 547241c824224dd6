// Storage of the brush state.
#include "brush/brush_state.h"

namespace tvn {

// Starts the brush in a state that paints nothing: dabs return early while Size or ScaledSize is
// below 1.
int32_t Size = 0;
int32_t ScaledSize = 0;
// Entry k is the shape row or column that dab pixel k samples; a remixing dab uses several threads
// only if entries strictly increase.
int32_t ScaleMap[kMaxScaleMap] = {};
float ShapeScale = 0.0f;
uint8_t ShapeEdge = 0;
uint8_t ShapeInvert = 0;
int32_t ShapeBlur = 0;
int32_t RotateBrushMode = 0;
int32_t RotateAngle = 0;
float RotateRadians = 0.0f;
float RotateCos = 0.0f, RotateSin = 0.0f;

int32_t GritSize = 0;
int32_t GritCellThreshold = 0;
int32_t GritDotThreshold = 0;
int32_t GritLength = 0;
uint8_t* GritCurrent = nullptr;
int32_t GritCurrentPlane = -1;
int32_t GritRowOffset = 0;
int32_t GritColOffset = 0;
// Below 1, the next dab with GritSize set picks a new pattern.
int32_t GritCountdown = 0;
int32_t DensityLevel = 0;

int32_t Alpha = 0;
// Read only while Alpha is below 100: coverage times this, shifted right by 7, so 64 halves it.
int32_t Alpha128 = 0;
ColorBankBlock ColorBanks = {};
int32_t ColorVary = 0;
int32_t PixColorVary = 0;
int32_t PixLumVary = 0;
RandArray PixColorVaryTable = {};
RandArray PixLumVaryTable = {};
int32_t SolidBrushMode = 0;
int32_t ImageBrushMode = 0;
int32_t AlphaLevel = 0;
int32_t ColorLocked = 0;
int32_t BlobLocked = 0;

int32_t BlendStrength = 0;
int32_t BlendStrengthInverse = 0;
int32_t BlendPrimaryColorStrength = 0;
int32_t PrimaryColorInverse = 0;
uint8_t BlendRemix = 0;
int32_t MixMode = 0;
int32_t MixValue = 0;
int32_t MixValueInverse = 0;
int32_t MixLevel10 = 0;
int32_t MixShift = 0;

uint8_t TempDisableBlend = 0;
// Page dabs clear this afterwards; mask dabs leave it set.
uint8_t EraseModeOn = 0;

AreaOfInterest AOI = {};
uint8_t ToolArg11 = 0;
uint8_t ToolArg13 = 0;
int32_t ToolShapeAngle = 0;

}  // namespace tvn
