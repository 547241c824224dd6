// Image files: decoding any supported file to RGBA32, reading a file's size
// and resolution from its header, and encoding PNG, JPEG, TIFF, BMP, TGA,
// PCX, PSD, GIF and a minimal EMF, whole or row by row.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tvn::imaging {

// File type codes, as the type probe reports them.
constexpr int kFileTypeUnknown = 0;
constexpr int kFileTypeBMP = 1;
constexpr int kFileTypeJPEG = 3;
constexpr int kFileTypePNG = 4;
constexpr int kFileTypeTIFF = 6;
constexpr int kFileTypeEMF = 7;  // enhanced metafile
constexpr int kFileTypeWMF = 8;  // Windows metafile (placeable or plain)
constexpr int kFileTypePSD = 10;

// No decoder hands out a picture with a side above this (the engine's page
// limit); a header claiming more is refused before any pixel memory is
// allocated.
constexpr int kMaxPictureSide = 10000;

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
// cannot be read or decoded, is truncated, or has a side above
// kMaxPictureSide. No library prints anything on the way.
uint8_t* read_image_rgba(const char* path, int* w, int* h);
// Where a decoder puts the picture it hands out: by default malloc / free.
// A caller can have the picture made in memory of its own kind.
struct PixelAllocator {
  uint8_t* (*alloc)(int64_t bytes);  // null when the memory cannot be had
  void (*release)(void* p);
};
// The same, the picture made by `allocator` (and released with it).
uint8_t* read_image_rgba(const char* path, int* w, int* h, const PixelAllocator& allocator);
// The file through ImageMagick alone (any format it decodes), as RGBA32;
// the same result and limits as read_image_rgba, made by `allocator`.
uint8_t* read_image_rgba_magick(const char* path, int* w, int* h, const PixelAllocator& allocator);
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

// ---- Destinations and writers ------------------------------------------------------------

// A file being written: the bytes go to a temporary file in the target's
// folder, which close() renames over the target only when every step
// succeeded. A failed or abandoned write removes the temporary file and
// leaves whatever the target held before untouched.
class FileDest {
 public:
  FileDest() = default;
  FileDest(const FileDest&) = delete;
  FileDest& operator=(const FileDest&) = delete;
  ~FileDest() { abandon(); }
  // False when the folder cannot take a new file (missing, unwritable, or
  // the target is a directory).
  bool open(const char* path);
  FILE* file() const { return f_; }
  // Flushes and renames into place; false (and nothing replaced)
  // after a failed step or when the stream reports an error.
  bool close();
  void abandon();

 private:
  FILE* f_ = nullptr;
  std::string target_, temp_;
};

// Resolution record of a header: values per `unit` as the format counts
// them (see each writer).
struct Resolution {
  double x = 0.0, y = 0.0;
  int unit = 0;
};

// A writer that takes a picture one row at a time. Rows are packed pixels
// of the writer's format, given in its order (BMP bottom row first, the
// others top row first). write_next_line returns false once anything has
// failed; finish completes the file and is false when a step failed or
// rows are missing. Neither closes the stream.
class LineWriter {
 public:
  virtual ~LineWriter() = default;
  virtual bool write_next_line(const uint8_t* row) = 0;
  virtual bool finish() = 0;
};

// Null when the arguments are unusable or the header cannot be written.
// BMP: bitsPerPixel 24 (rows R, G, B) or 32 (R, G, B, A); resolution in
// pixels per metre (unit ignored), truncated.
std::unique_ptr<LineWriter> init_write_bmp_lines(FILE* f, int w, int h, int bitsPerPixel, Resolution res);
// PNG, 8 bits a sample, colourType 2 (R, G, B) or 6 (R, G, B, A). With
// res.x above 0 a pHYs chunk holds trunc(res.x), trunc(res.y) with unit 1 =
// per metre, 0 = unknown.
std::unique_ptr<LineWriter> init_write_png_lines(FILE* f, int w, int h, int colourType, Resolution res);
// Baseline JPEG of R, G, B rows at quality 1..100, every component at full
// resolution (no chroma subsampling), no smoothing. res.x above 0: a JFIF
// density of trunc(res.x), trunc(res.y) with res.unit (1 dots per inch, 2
// per centimetre); otherwise a 1:1 aspect ratio.
std::unique_ptr<LineWriter> init_write_jpg_lines(FILE* f, int w, int h, int quality, Resolution res);
// Uncompressed TGA, top row first, bitsPerPixel 24 (R, G, B rows) or 32
// (R, G, B, A rows, 8 alpha bits).
std::unique_ptr<LineWriter> init_write_tga_lines(FILE* f, int w, int h, int bitsPerPixel);
// TIFF, bitsPerPixel 24 (RGB) or 32 (RGBA, unassociated alpha), with the
// TIFF compression code (1 none, 5 LZW, 8 deflate; 0 = LZW). res.x above 0
// is stored for both axes with res.unit (2 inch, 3 centimetre, 1 none).
std::unique_ptr<LineWriter> init_write_tiff_lines(FILE* f, int w, int h, int bitsPerPixel, int compression,
                                                  Resolution res);

// Whole-file writers. Each replaces the file through a FileDest and returns
// 1 on success or 0 on bad arguments or a failed write (the old file, if
// any, is then left as it was). Rows are rowBytes apart, top row first.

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

// Uncompressed TGA from R, G, B (24) or R, G, B, A (32) rows.
int write_tga(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int bitsPerPixel);

// PCX version 5 from packed R, G, B: three 8-bit planes a line, run-length
// encoded.
int write_pcx(const char* path, const uint8_t* rgb, int w, int h, int rowBytes);

// Flat PSD from packed R, G, B (24) or R, G, B, A (32): one RGB image of 8
// bits a channel, no layers, raw planar image data.
int write_psd(const char* path, const uint8_t* pixels, int w, int h, int rowBytes, int bitsPerPixel);

// ---- GIF ------------------------------------------------------------------------------------

// A 256-entry palette, 4 bytes an entry: R, G, B and an unused byte.
using Palette = uint8_t[1024];

// Reduces packed R, G, B to at most maxColours (1..256) palette entries and
// an index plane of w bytes a row (planeRowBytes apart). A picture with no
// more colours than that keeps them exactly; others go through median cut
// over a 5-5-5 histogram and each pixel takes the nearest entry. Unused
// entries are zero. Returns the number of entries used, 0 on bad arguments.
int quantize_rgb_to_8bit(const uint8_t* rgb, int w, int h, int rowBytes, uint8_t* plane, int planeRowBytes,
                         int maxColours, uint8_t* palette);

// One-frame GIF89a of an index plane with its palette (giflib).
int write_gif_8bit(const char* path, const uint8_t* plane, int w, int h, int planeRowBytes, const uint8_t* palette);

// A multi-frame GIF on an open stream: the logical screen and global colour
// table at the start, a NETSCAPE2.0 loop block (loopCount 0 = for ever),
// then one frame per add_frame with its graphics control block (delay in
// hundredths of a second, disposal method 0..3, transparent index or -1)
// and local colour table. finish writes the trailer.
class MultiGifWriter {
 public:
  virtual ~MultiGifWriter() = default;
  virtual bool add_frame(const uint8_t* plane, int w, int h, int planeRowBytes, int left, int top, int delay,
                         int transparent, int disposal, const uint8_t* palette) = 0;
  virtual bool finish() = 0;
};
std::unique_ptr<MultiGifWriter> init_write_multiframe_gif(FILE* f, int w, int h, const uint8_t* globalPalette,
                                                          int loopCount);

// ---- Metafiles ------------------------------------------------------------------------------

// A minimal enhanced metafile of packed R, G, B: the header, one
// EMR_STRETCHDIBITS record holding a 24-bit bottom-up DIB that covers the
// frame, and EMR_EOF.
int write_rgb_to_emf(const char* path, const uint8_t* rgb, int w, int h, int rowBytes);

// Renders a metafile as packed R, G, B. EMF: the stretched-DIB records over
// the background colour (red + green x 256 + blue x 65536) at outW x outH,
// or at the frame's size when those are not positive. Other metafiles go
// to ImageMagick. Returns a malloc'd buffer and sets *w, *h, or null.
uint8_t* read_metafile(const char* path, int* w, int* h, int outW, int outH, uint32_t background);

// ---- Camera raw -----------------------------------------------------------------------------

// Decodes a camera raw file through LibRaw (camera white balance, the
// embedded colour profile where there is one, 8 bits a channel) to packed
// R, G, B. Returns a malloc'd buffer and sets *w, *h, or null.
uint8_t* read_camera_raw(const char* path, int* w, int* h);

}  // namespace tvn::imaging
