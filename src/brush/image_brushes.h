// Image brushes: a small colour picture the brush carries as its paint,
// sized to the brush and loaded into the current blend buffer. These buffers
// live as long as the library (deleting the page keeps them).
#pragma once
#include <cstdint>

namespace tvn {

// The loaded picture, RGBA64 (null when none).
extern uint16_t* ImageBrushSource;
extern int32_t ImageBrushWidth;
extern int32_t ImageBrushHeight;

// The picture scaled to the brush Size at the last sizing, RGBA64.
extern uint16_t* ImageBrushSized;
extern int32_t ImageBrushSizedSide;

// 8-bit RGBA32 copies for rotation: the sized brush converted once per
// sizing, and the last rotation result; both ImageBrushRotSide a side.
extern uint8_t* ImageBrushRotSource;
extern uint8_t* ImageBrushRotated;
extern int32_t ImageBrushRotSide;
extern bool ImageBrushRotReady;

// A horizontal strip of square frames, RGBA64, ImageBrushArrayWidth x
// ImageBrushArraySide; ImageBrushFrameCount = width / side.
extern uint16_t* ImageBrushArray;
extern int32_t ImageBrushArrayWidth;
extern int32_t ImageBrushArraySide;
extern int32_t ImageBrushFrameCount;

// Releases every image-brush buffer and forgets their sizes. Runs when the
// library unloads; nothing in the engine calls it earlier.
void ReleaseImageBrushes();

}  // namespace tvn
