// The layout effects' companion routine outside the effect table.
#pragma once

namespace tvn {

// Softens the current layer in place through ImageMagick: a Gaussian blur
// of radius 5 and sigma 5 on its 16-bit RGBA pixels, mask and texture not
// applied. Does nothing when there is no current layer, when the layer is
// not page-sized, or when ImageMagick cannot take the image (the layer is
// then left as it was).
void BlurLayerGaussian();

namespace fault {
// Test hook: the next BlurLayerGaussian finds ImageMagick refusing the
// image, as when it cannot constitute it.
void RefuseNextMagickImage();
}  // namespace fault

}  // namespace tvn
