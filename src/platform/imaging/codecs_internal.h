// Pieces the image readers and writers share: error plumbing for libpng,
// libjpeg and libtiff, which report failures by longjmp or by global
// message handlers.
#pragma once
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <csetjmp>

namespace tvn::imaging::codec {

// libpng: fatal errors jump back to the setjmp of the calling routine;
// warnings are dropped.
void PngError(png_structp png, png_const_charp message);
void PngWarning(png_structp png, png_const_charp message);

// libjpeg: error_exit jumps to `jump`; warnings and messages are dropped,
// so a damaged stream decodes as far as it goes instead of printing.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
void InitJpegError(JpegError& err);

// libtiff open options whose handlers swallow every message, so that a
// damaged file becomes a failed call rather than text on standard error.
// Null when the options cannot be allocated (libtiff then uses its own
// handlers). Free with TIFFOpenOptionsFree.
TIFFOpenOptions* QuietTiffOptions();

}  // namespace tvn::imaging::codec
