// Internal routines of the layer stack that other subsystems call.
#pragma once
#include <cstdint>

#include "layers/blend_mode_names.h"
#include "tolvane.h"

namespace tvn {

// The "Layer Mask" link: the index of the nearest visible non-empty slot
// above n (up to TopLayerIndex) when that slot's mode is 73, else 0.
int32_t LayerMaskOf(int32_t n);

// Sets the alpha byte of every pixel of a w x h RGBA32 buffer (rows packed,
// w * 4 bytes each). Null buffers and non-positive sizes do nothing.
void SetRGBA32Alpha(uint8_t* buf, int32_t w, int32_t h, uint8_t a);

// Host percentages to the record's scales, truncated: opacity = percent x 2.56
// (0..256), strength = percent x 2.559 (0..255). Values outside the scale
// (and NaN) are held to its ends so the compositor never sees a wrapped
// opacity.
int32_t OpacityFromPercent(float percent);
int32_t StrengthFromPercent(float percent);

// Copies a mode name into a record's 50-byte field when it fits with its
// terminator; a null or longer name leaves the field as it is.
void StoreModeName(LayerRecord& L, const char* name);

}  // namespace tvn
