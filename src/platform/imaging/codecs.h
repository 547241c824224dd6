// Image files: decoding any supported file to RGBA32, reading a file's size
// and resolution from its header, and encoding PNG, JPEG, TIFF and BMP.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tvn::imaging {

// File type codes, as the type probe reports them.
constexpr int kFileTypeUnknown = 0;
constexpr int kFileTypeBMP = 1;
constexpr int kFileTypeJPEG = 3;
constexpr int kFileTypePNG = 4;
constexpr int kFileTypeTIFF = 6;
constexpr int kFileTypePSD = 10;

// The type of a file judged by its first bytes (never by its name):
// one of the codes above, kFileTypeUnknown for anything else (GIF included)
// or when the file cannot be read.
int guess_file_type(const char* path);
int guess_file_type_mem(const uint8_t* data, size_t size);

// Decodes the file to RGBA32 (bytes R, G, B, A, rows top to bottom, w x 4
// bytes a row, straight alpha). The format is found from the content: PNG
// (every colour type and bit depth; 16-bit samples keep their high byte),
// JPEG (grey, colour and CMYK), TIFF (first image), GIF (first frame on its
// logical screen; the transparent index and uncovered screen are alpha 0),
// BMP (24-, 32- and 16-bit, BI_RGB and BI_BITFIELDS, either row order);
// anything else, including the BMP variants above do not cover, goes to
// ImageMagick, which may also use the file name's extension as a hint.
// Opaque formats get alpha 255. A 32-bit BI_RGB BMP whose fourth bytes are
// all 0 is taken as opaque (most writers leave that byte unused).
//
// Returns a buffer from malloc (the caller frees it with free()) and sets
// *w and *h, or returns null (and leaves *w and *h alone) when the file
// cannot be read or decoded, is truncated, or would need more than
// 2^31 - 1 bytes as RGBA32.
uint8_t* read_image_rgba(const char* path, int* w, int* h);
// The same for a file image in memory. Formats without a signature of
// their own (TGA, for one) cannot be recognised here.
uint8_t* read_image_rgba_mem(const uint8_t* data, size_t size, int* w, int* h);

// Size and resolution from a PNG, JPEG, TIFF, BMP or PSD header, without
// decoding the pixels. Resolution and unit as the format stores them:
//   PNG   pHYs pixels per unit, unit 1 = metre, 0 = unknown (no pHYs: 0, 0, 0)
//   JPEG  JFIF density, unit 1 = inch, 2 = centimetre, 0 = aspect only
//   TIFF  XResolution / YResolution of the first image, unit 1 = none,
//         2 = inch, 3 = centimetre
//   BMP   pixels per metre, reported with unit 2
//   PSD   ResolutionInfo, unit 2 = inch, 3 = centimetre (0, 0, 0 without it)
// Returns false (outputs set to 0) for other types and unreadable files.
bool read_image_dims(const char* path, int* w, int* h, double* xres, double* yres, int* unit);

// Writers. Each creates or replaces the file and returns 1 on success or 0
// on bad arguments or a failed write (a partly written file is removed).
// Rows are rowBytes apart, top row first.

// PNG, 8 bits a sample, colourType 2 (RGB: 3 bytes a pixel) or 6 (RGBA: 4).
// With a resolution above 0 a pHYs chunk holds trunc(resolution) in both
// directions with `unit` (1 = pixels per metre, 0 = unknown).
int write_png(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int colourType,
              double resolution, int unit);

// Baseline JPEG of packed RGB at `quality` (1..100), no chroma subsampling.
// density above 0: JFIF density of that many dots per inch; otherwise a 1:1
// aspect ratio without unit.
int write_jpeg(const char* path, const uint8_t* rgb, int w, int h, int rowBytes, int quality, int density);

// TIFF, LZW-compressed, bitsPerPixel 24 (RGB) or 32 (RGBA, unassociated
// alpha). With a resolution above 0 it is stored for both axes with `unit`
// (2 = inch, 3 = centimetre, 1 = none; other values store inches).
int write_tiff(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int bitsPerPixel,
               double resolution, int unit);

// Uncompressed bottom-up BMP from packed R, G, B (bitsPerPixel 24) or
// R, G, B, A (32: stored as B, G, R, A, BI_RGB), with trunc(pixelsPerMetre)
// as its resolution in both directions.
int write_bmp(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int bitsPerPixel,
              double pixelsPerMetre);

}  // namespace tvn::imaging
