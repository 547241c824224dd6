// Copy and paste between the page and the clipboard: the alpha convention
// and the read into the import image that every paste starts with.
#pragma once
#include <cstdint>

namespace tvn::io {

// Before a rectangle is copied: all alpha 255 becomes all 0; all alpha 0
// gives the first pixel alpha 1; anything else stays.
void MarkClipboardAlpha(uint8_t* rgba, int64_t pixels);
// After every read: all alpha 0 becomes all 255; anything else stays.
void RecoverClipboardAlpha(uint8_t* rgba, int64_t pixels);

// Puts a packed RGBA32 picture on the clipboard as it is; false when the
// clipboard refused it.
bool CopyToClipboard(const uint8_t* rgba, int32_t width, int32_t height);
// The clipboard picture into NewRGBA, alpha recovered. Without a picture
// (or with one that cannot be read) NewRGBA is left as it was and the result
// is false.
bool ReadClipboardIntoNewRGBA();

// Fills ToolSrcBuffer32 from the current layer; false (nothing allocated)
// without a page.
bool FillToolSource();

}  // namespace tvn::io
