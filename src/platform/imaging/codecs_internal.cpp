// Error plumbing shared by the image readers and writers.
#include "platform/imaging/codecs_internal.h"

#include <cstdarg>

namespace tvn::imaging {

namespace codec {

// libpng does not allow its error callback to return, so the jump is the way out.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

namespace {
// The cast relies on mgr being the first member of JpegError.
void JpegErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}
void JpegNoOutput(j_common_ptr) {}
// Returning 1 marks the message as handled, which keeps libtiff's global handlers out.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }
}  // namespace

void InitJpegError(JpegError& err) {
  // jpeg_std_error fills the whole manager, so the overrides have to follow it.
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegQuiet;
  err.mgr.output_message = JpegNoOutput;
}

TIFFOpenOptions* QuietTiffOptions() {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts) {
    TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, TiffQuiet, nullptr);
  }
  return opts;
}

}  // namespace codec

}  // namespace tvn::imaging
