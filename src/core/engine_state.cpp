// Storage of the page's global state.
#include "core/state.h"

namespace tvn {

// Holds the globals shared by the page, layer, mask and error code; until TVN_CreateImage stores a
// geometry, the page is 0 x 0 and the mask pointer is null.
void* HostWindow = nullptr;
int32_t PageWidth = 0;
int32_t PageHeight = 0;
int32_t PageStride = 0;
int32_t MaxBrushSize = 0;
int32_t MaxBrushStride = 0;
int32_t PageReserved = 0;
int32_t ViewScale = 1;
float ViewScaleF = 1.0f;
int32_t ViewOffsetX = 0;
int32_t ViewOffsetY = 0;

LayerRecord LayerTable[kLayerSlots] = {};
int32_t CurrentLayerIndex = 0;
LayerRecord* CurrentLayer = nullptr;
int32_t TopLayerIndex = 1;
LayerRecord PaintLayer = {};

uint16_t* MaskPlane = nullptr;
// Counted in bytes, not mask values: PageWidth * 2, so 200 for a page 100 wide.
int32_t MaskStride = 0;
uint8_t MaskEnabled = 0;
uint8_t MaskDisplayed = 0;
uint8_t* TexturePlane = nullptr;
uint8_t TracingMode = 0;
LayerRecord* TraceLayer = &LayerTable[0];

char LastErrorText[512] = {};
char StartDir[1024] = {};

uint8_t DisplayChanged = 0;

}  // namespace tvn
