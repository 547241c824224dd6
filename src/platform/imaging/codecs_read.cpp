// Decoding image files to RGBA32.
//
// A file is read into memory whole and its first bytes pick the decoder:
// libpng, libjpeg-turbo, libtiff and giflib for their formats, our own
// parser for the common BMP layouts, ImageMagick for everything else.
//
// libpng and libjpeg report fatal errors by longjmp. The functions that
// set the jump point keep no C++ object with a destructor alive across it,
// and every pointer they must release after the jump is volatile.
#include <cstddef>
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <sys/stat.h>
#include <wand/MagickWand.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/imaging/codecs.h"
#include "platform/imaging/codecs_internal.h"

namespace tvn::imaging {

namespace {

using codec::InitJpegError;
using codec::JpegError;
using codec::PngError;
using codec::PngWarning;
using codec::QuietTiffOptions;

// The largest picture handed out: its RGBA32 size must fit an int32, so
// that callers' int arithmetic on w x h x 4 cannot overflow.
constexpr int64_t kMaxRgbaBytes = std::numeric_limits<int32_t>::max();

// Sides above the engine's page limit are refused before any pixel memory
// is allocated, whatever a header claims.
bool SizeOk(int64_t w, int64_t h) {
  // Both sides are bounded before the product is formed, so w * h cannot overflow int64. The byte
  // limit allows 536870911 pixels: 23170 x 23170 (536848900) passes it, 23171 x 23171 (536895241)
  // does not, whatever the side limit says.
  return w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide && w * h <= kMaxRgbaBytes / 4;
}

// Behind the overloads without an allocator argument, so their pixels are released with std::free.
uint8_t* MallocBytes(int64_t bytes) { return static_cast<uint8_t*>(std::malloc(size_t(bytes))); }
constexpr PixelAllocator kMalloc{MallocBytes, std::free};
// The allocator of the read in progress on this thread.
thread_local const PixelAllocator* Allocator = &kMalloc;

// Null means either a refused size or a failed allocation; the decoders treat both as a failed
// read. The memory is not cleared, so a decoder has to write each pixel or zero the buffer itself,
// as DecodeGif does.
uint8_t* AllocRgba(int64_t w, int64_t h) {
  if (!SizeOk(w, h)) return nullptr;
  return Allocator->alloc(w * h * 4);
}
// Accepts null so that the setjmp handlers can call it before a buffer exists. It must run while
// the allocator that supplied the buffer is still installed.
void ReleaseRgba(void* p) {
  if (p) Allocator->release(p);
}

// Installs an allocator for the reads of one call.
struct UseAllocator {
  const PixelAllocator* saved;
  // The previous pointer is saved before the new one replaces it, so nested uses unwind in order.
  // The allocator is held by address and must outlive this object.
  explicit UseAllocator(const PixelAllocator& a) : saved(Allocator) { Allocator = &a; }
  ~UseAllocator() { Allocator = saved; }
};

// These four build values byte by byte, so they work at unaligned addresses and on hosts of either
// byte order. The 32-bit forms widen to uint32_t before shifting, which keeps a high top byte out
// of an int's sign bit.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// guess_file_type_mem has no GIF result, so DecodeKnown asks here after that lookup has failed.
bool IsGif(const uint8_t* d, size_t n) {
  return n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0);
}

// Whole file into memory; false when it cannot be opened or read.
// The whole file in memory (not zero-filled first: every byte is read).
struct FileImage {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  void clear() {
    data.reset();
    size = 0;
  }
};

// False when the file cannot be opened or read, or is no regular file.
bool ReadWholeFile(const char* path, FileImage& out) {
  if (!path) return false;
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  // A directory opens, but its "size" is meaningless; only regular files.
  struct stat st;
  // fstat asks about the stream already open, so type and size belong to the file that is about to
  // be read, even if the path is replaced meanwhile.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    std::fclose(f);
    return false;
  }
  const size_t size = size_t(st.st_size);
  bool ok = true;
  // An empty file succeeds with null data and size 0. For a longer one, a short read counts as
  // failure, so a buffer with an unread tail is not reported as usable.
  if (size > 0) {
    out.data.reset(new (std::nothrow) uint8_t[size]);
    ok = out.data && std::fread(out.data.get(), 1, size, f) == size;
  }
  out.size = ok ? size : 0;
  std::fclose(f);
  return ok;
}

// Straight alpha from premultiplied colour, rounded.
void Unpremultiply(uint8_t* px, int64_t n) {
  for (int64_t i = 0; i < n; ++i, px += 4) {
    const uint32_t a = px[3];
    if (a == 255) continue;
    // Half of alpha is added before dividing to round to nearest: colour 64 at alpha 128 gives
    // (16320 + 64) / 128 = 128. Colour above its alpha would exceed 255 and is clamped; alpha 0
    // has no recoverable colour and becomes black.
    for (int c = 0; c < 3; ++c) px[c] = a ? uint8_t(std::min<uint32_t>(255, (px[c] * 255u + a / 2) / a)) : 0;
  }
}

// ---- PNG ------------------------------------------------------------------------------------

struct MemReader {
  const uint8_t* data;
  size_t size, pos;
};

// pos stays at or below size, so the subtraction cannot wrap. png_error does not return: a short
// buffer ends the decode through the jump in DecodePng.
void PngReadMem(png_structp png, png_bytep out, png_size_t len) {
  auto* m = static_cast<MemReader*>(png_get_io_ptr(png));
  if (len > m->size - m->pos) png_error(png, "truncated");
  std::memcpy(out, m->data + m->pos, len);
  m->pos += len;
}

uint8_t* DecodePng(const uint8_t* data, size_t size, int* w, int* h) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return nullptr;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return nullptr;
  }
  MemReader mem{data, size, 0};
  uint8_t* volatile out = nullptr;
  png_bytep* volatile rows = nullptr;
  // Fatal errors from libpng and the png_longjmp calls below both land here. Either pointer may
  // still be null, which both release calls accept.
  if (setjmp(png_jmpbuf(png))) {
    ReleaseRgba(out);
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
  }
  png_set_read_fn(png, &mem, PngReadMem);
  // With these limits png_read_info itself raises an error for larger sides, ahead of the SizeOk
  // test, which adds the limit on total bytes.
  png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // The transforms bring each colour type to four 8-bit channels. A 1-bit grey picture is widened
  // to 8 bits, spread to R, G, B and given a 0xFF filler. A palette with tRNS becomes RGB plus the
  // alpha from tRNS, so the filler must be skipped for it.
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);  // the high byte, as everywhere in the engine
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(type & PNG_COLOR_MASK_ALPHA) && !trns) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Needed before png_read_update_info so that png_read_image makes all the passes of an
  // interlaced picture by itself.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // libpng writes rowbytes into each row pointer, while the rows below are spaced width * 4 apart.
  // Equality here is what keeps a row from running into the next one or past the buffer.
  if (!SizeOk(width, height) || png_get_rowbytes(png, info) != size_t(width) * 4) png_longjmp(png, 1);
  out = AllocRgba(width, height);
  // Taken from malloc, not a vector, because an error in png_read_image jumps out past any
  // destructor.
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  if (!out || !rows) png_longjmp(png, 1);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = out + size_t(y) * width * 4;
  png_read_image(png, rows);
  // Reads on to the end of the stream. A fatal error here, such as data cut off after the pixels,
  // still discards the finished picture.
  png_read_end(png, nullptr);
  std::free(rows);
  png_destroy_read_struct(&png, &info, nullptr);
  *w = int(width);
  *h = int(height);
  return out;
}

// ---- JPEG -----------------------------------------------------------------------------------

uint8_t* DecodeJpeg(const uint8_t* data, size_t size, int* w, int* h) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = &err.mgr;
  InitJpegError(err);
  uint8_t* volatile out = nullptr;
  // Set before jpeg_create_decompress because that call can already report an error. The size and
  // format checks below use the same jump, so there is one place that cleans up.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    ReleaseRgba(out);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Checked between reading the header and jpeg_start_decompress, which allocates the decoder's
  // working memory. No scaling is requested, so the output size equals the size tested here.
  if (!SizeOk(cinfo.image_width, cinfo.image_height)) longjmp(err.jump, 1);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // libjpeg converts YCCK to CMYK but not CMYK to RGB, so ink pictures are taken as CMYK and
  // converted after the last row. Both choices give four bytes per pixel, and libjpeg-turbo fills
  // the fourth of RGBA with 255.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  const JDIMENSION width = cinfo.output_width, height = cinfo.output_height;
  if (cinfo.output_components != 4) longjmp(err.jump, 1);
  out = AllocRgba(width, height);
  if (!out) longjmp(err.jump, 1);
  // jpeg_read_scanlines advances output_scanline itself, so the row address is worked out afresh
  // on each turn.
  while (cinfo.output_scanline < height) {
    JSAMPROW row = out + size_t(cinfo.output_scanline) * width * 4;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) longjmp(err.jump, 1);
  }
  if (cmyk) {
    // Adobe's CMYK JPEGs store the inks inverted (0 = full ink).
    const bool inverted = cinfo.saw_Adobe_marker;
    uint8_t* p = out;
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i, p += 4) {
      uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
      // After this step 255 means no ink in all four channels, and a colour is the product of its
      // ink and black, rounded. A plain file's cyan 55 with black 0 becomes 200 and 255, giving
      // red (51000 + 127) / 255 = 200.
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      p[0] = uint8_t((c * k + 127) / 255);
      p[1] = uint8_t((m * k + 127) / 255);
      p[2] = uint8_t((y * k + 127) / 255);
      p[3] = 255;
    }
  }
  // Can still raise a fatal error, in which case the jump releases the pixels. The caller's sizes
  // are therefore set after it.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  *w = int(width);
  *h = int(height);
  return out;
}

// ---- TIFF -----------------------------------------------------------------------------------

tmsize_t TiffReadMem(thandle_t h, void* buf, tmsize_t size) {
  // Unlike PngReadMem, this returns a short count near the end and 0 at it, leaving libtiff to
  // decide whether the missing bytes are an error.
  auto* m = static_cast<MemReader*>(h);
  if (size <= 0 || m->pos >= m->size) return 0;
  const size_t n = std::min(size_t(size), m->size - m->pos);
  std::memcpy(buf, m->data + m->pos, n);
  m->pos += n;
  return tmsize_t(n);
}
tmsize_t TiffWriteMem(thandle_t, void*, tmsize_t) { return 0; }
toff_t TiffSeekMem(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemReader*>(h);
  // A negative offset arrives as a huge unsigned number. From position 100, -4 is 2^64 - 4, which
  // exceeds the maximum minus 100, so the seek is refused instead of wrapping.
  uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  if (off > std::numeric_limits<uint64_t>::max() - base) return toff_t(-1);
  // Clamping to the end keeps pos within size, which TiffReadMem's subtraction relies on. A read
  // after a seek past the end returns 0.
  m->pos = size_t(std::min<uint64_t>(base + off, m->size));
  return m->pos;
}
// Nothing to close or unmap: the bytes belong to DecodeTiff's caller and the MemReader is a local
// there.
int TiffCloseMem(thandle_t) { return 0; }
toff_t TiffSizeMem(thandle_t h) { return static_cast<MemReader*>(h)->size; }
// Hands out the buffer itself, so libtiff can read strips and tiles without copying through
// TiffReadMem. The const_cast serves the callback's signature; the file is opened for reading.
int TiffMapMem(thandle_t h, void** base, toff_t* size) {
  auto* m = static_cast<MemReader*>(h);
  *base = const_cast<uint8_t*>(m->data);
  *size = m->size;
  return 1;
}
void TiffUnmapMem(thandle_t, void*, toff_t) {}

// 8-bit, contiguous, stripped grey or RGB with or without alpha, top-left
// origin: read by scanline so that straight alpha stays exact (libtiff's
// RGBA reader premultiplies it). False when the layout is another one.
bool ReadTiffDirect(TIFF* tif, uint32_t width, uint32_t height, uint8_t* out) {
  uint16_t bps = 0, spp = 0, photo = 0, planar = 0, orient = 0, extraCount = 0;
  uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orient);
  // This tag has no default, so a file without it is left to the fallback in DecodeTiff.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo)) return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  if (bps != 8 || planar != PLANARCONFIG_CONTIG || orient != ORIENTATION_TOPLEFT || TIFFIsTiled(tif)) return false;
  const bool grey = photo == PHOTOMETRIC_MINISBLACK && (spp == 1 || spp == 2);
  const bool rgb = photo == PHOTOMETRIC_RGB && (spp == 3 || spp == 4);
  if (!grey && !rgb) return false;
  const bool alpha = spp == 2 || spp == 4;
  // Two or four samples count as colour plus alpha only if the file declares exactly one extra
  // sample. Where that sample is not marked as associated, it is taken as straight alpha and
  // copied unchanged.
  if (alpha && extraCount != 1) return false;
  const bool premultiplied = alpha && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  // TIFFReadScanline writes a scanline of libtiff's computed size into the buffer, so that size
  // must match what the vector holds.
  if (TIFFScanlineSize64(tif) != uint64_t(width) * spp) return false;
  // May throw bad_alloc; DecodeTiff catches it and turns to the RGBA reader.
  std::vector<uint8_t> line(size_t(width) * spp);
  for (uint32_t y = 0; y < height; ++y) {
    // False after some rows have been written is acceptable, since DecodeTiff then lets the RGBA
    // reader fill the same buffer from the top.
    if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return false;
    uint8_t* o = out + size_t(y) * width * 4;
    const uint8_t* s = line.data();
    for (uint32_t x = 0; x < width; ++x, o += 4, s += spp) {
      if (grey) {
        o[0] = o[1] = o[2] = s[0];
        o[3] = alpha ? s[1] : 255;
      } else {
        o[0] = s[0];
        o[1] = s[1];
        o[2] = s[2];
        o[3] = alpha ? s[3] : 255;
      }
    }
  }
  if (premultiplied) Unpremultiply(out, int64_t(width) * height);
  return true;
}

uint8_t* DecodeTiff(const uint8_t* data, size_t size, int* w, int* h) {
  MemReader mem{data, size, 0};
  TIFFOpenOptions* opts = QuietTiffOptions();
  TIFF* tif = TIFFClientOpenExt("memory", "r", &mem, TiffReadMem, TiffWriteMem, TiffSeekMem, TiffCloseMem, TiffSizeMem,
                                TiffMapMem, TiffUnmapMem, opts);
  // The options are needed for the open call alone; libtiff keeps its own copy of the handlers in
  // the TIFF handle.
  if (opts) TIFFOpenOptionsFree(opts);
  if (!tif) return nullptr;
  uint32_t width = 0, height = 0;
  uint8_t* out = nullptr;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) &&
      (out = AllocRgba(width, height)) != nullptr) {
    bool ok = false;
    // An exception leaving here would skip TIFFClose and the release of the pixels, so it is
    // turned into an unsuccessful direct read.
    try {
      ok = ReadTiffDirect(tif, width, height, out);
    } catch (const std::bad_alloc&) {
    }
    if (!ok) {
      // Everything else through libtiff's RGBA reader (palettes, 16-bit,
      // YCbCr, CMYK, tiles, other orientations). It premultiplies alpha.
      ok = TIFFReadRGBAImageOriented(tif, width, height, reinterpret_cast<uint32_t*>(out), ORIENTATION_TOPLEFT, 0) == 1;
      // The reader packs each pixel into a uint32_t whose byte order in memory depends on the
      // host. The macros pick the channels by value, and v is a copy, so the bytes can be
      // rewritten in place as R, G, B, A.
      if (ok) {
        uint8_t* p = out;
        bool anyAlpha = false;
        for (size_t i = 0, n = size_t(width) * height; i < n; ++i, p += 4) {
          uint32_t v;
          std::memcpy(&v, p, 4);
          p[0] = uint8_t(TIFFGetR(v));
          p[1] = uint8_t(TIFFGetG(v));
          p[2] = uint8_t(TIFFGetB(v));
          p[3] = uint8_t(TIFFGetA(v));
          anyAlpha |= p[3] != 255;
        }
        // Opaque pixels are unchanged by Unpremultiply, so a picture without other alpha saves the
        // pass.
        if (anyAlpha) Unpremultiply(out, int64_t(width) * height);
      }
    }
    if (!ok) {
      ReleaseRgba(out);
      out = nullptr;
    }
  }
  TIFFClose(tif);
  if (out) {
    *w = int(width);
    *h = int(height);
  }
  return out;
}

// ---- GIF ------------------------------------------------------------------------------------

int GifReadMem(GifFileType* gif, GifByteType* buf, int len) {
  auto* m = static_cast<MemReader*>(gif->UserData);
  if (len <= 0 || m->pos >= m->size) return 0;
  const size_t n = std::min(size_t(len), m->size - m->pos);
  std::memcpy(buf, m->data + m->pos, n);
  m->pos += n;
  return int(n);
}

// The first frame drawn on the logical screen, which is transparent where
// the frame does not reach.
uint8_t* DecodeGif(const uint8_t* data, size_t size, int* w, int* h) {
  MemReader mem{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&mem, GifReadMem, &error);
  if (!gif) return nullptr;
  // Oversized screens are refused at once. A screen side of zero passes, because the frame's
  // extent can replace it below.
  if (gif->SWidth > kMaxPictureSide || gif->SHeight > kMaxPictureSide) {
    DGifCloseFile(gif, &error);
    return nullptr;
  }
  uint8_t* out = nullptr;
  // Colour indexes are bytes, so -1 matches none of them and stands for no transparent colour.
  int transparent = -1;
  bool ok = false;
  std::vector<GifPixelType> frame;
  try {
    for (;;) {
      GifRecordType type;
      if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
        // ext[0] is the block's length, which must cover ext[4] before that is read. Bit 0 of
        // ext[1] says whether ext[4] holds a transparent index: {4, 1, 0, 0, 7} selects 7, while
        // {4, 0, 0, 0, 7} resets it to -1.
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
        // An extension's remaining blocks have to be read up to the null that ends them before the
        // next record can be asked for.
        bool intact = true;
        while (ext && intact) intact = DGifGetExtensionNext(gif, &ext) != GIF_ERROR;
        if (!intact) break;
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE) break;  // the stream ends without a frame
      if (DGifGetImageDesc(gif) == GIF_ERROR) break;
      const GifImageDesc& d = gif->Image;
      const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
      // Without a local or global colour map there is nothing to draw with. SizeOk also bounds the
      // index buffer allocated next, before the stream has delivered any pixels.
      if (!map || d.Width <= 0 || d.Height <= 0 || !SizeOk(d.Width, d.Height)) break;
      // A missing screen side is replaced by the frame's far edge: Left 10 and Width 50 give 60.
      const int64_t sw = gif->SWidth > 0 ? gif->SWidth : d.Left + d.Width;
      const int64_t sh = gif->SHeight > 0 ? gif->SHeight : d.Top + d.Height;
      frame.resize(size_t(d.Width) * d.Height);
      if (d.Interlace) {
        // Interlaced rows arrive in four passes and are stored at their final place. For height 10
        // the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9, so each row is filled once.
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        bool lines = true;
        for (int pass = 0; pass < 4 && lines; ++pass)
          for (int y = start[pass]; y < d.Height && lines; y += step[pass])
            lines = DGifGetLine(gif, &frame[size_t(y) * d.Width], d.Width) == GIF_OK;
        if (!lines) break;
      } else {
        bool lines = true;
        for (int y = 0; y < d.Height && lines; ++y) lines = DGifGetLine(gif, &frame[size_t(y) * d.Width], d.Width) == GIF_OK;
        if (!lines) break;
      }
      // Allocated after the frame has been decoded in full, so a stream that breaks off earlier
      // costs no pixel buffer.
      out = AllocRgba(sw, sh);
      if (!out) break;
      // Zero is transparent black. Pixels skipped below, whether outside the frame or of the
      // transparent index, keep this value.
      std::memset(out, 0, size_t(sw * sh * 4));
      for (int y = 0; y < d.Height; ++y) {
        const int64_t oy = int64_t(d.Top) + y;
        // The frame may reach past the screen, so rows and columns outside it are dropped instead
        // of being written beyond the buffer.
        if (oy < 0 || oy >= sh) continue;
        for (int x = 0; x < d.Width; ++x) {
          const int64_t ox = int64_t(d.Left) + x;
          if (ox < 0 || ox >= sw) continue;
          const int idx = frame[size_t(y) * d.Width + x];
          if (idx == transparent) continue;
          uint8_t* o = out + (oy * sw + ox) * 4;
          // An index beyond the colour map keeps the zeroed colour and becomes opaque black.
          if (idx < map->ColorCount) {
            o[0] = map->Colors[idx].Red;
            o[1] = map->Colors[idx].Green;
            o[2] = map->Colors[idx].Blue;
          }
          o[3] = 255;
        }
      }
      *w = int(sw);
      *h = int(sh);
      ok = true;
      break;
    }
  } catch (const std::bad_alloc&) {
  }
  DGifCloseFile(gif, &error);
  if (!ok) {
    ReleaseRgba(out);
    return nullptr;
  }
  return out;
}

// ---- BMP ------------------------------------------------------------------------------------

// One channel of a bit-field pixel scaled to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
  // A zero mask must return early, or the first loop would look for a set bit forever. 0x07E0
  // gives shift 5 and bits 6; 0xFF000000 gives shift 24 and bits 8, where the limit of 32 ends the
  // second loop.
  explicit Field(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  // Wide channels keep their top 8 bits: 1023 of 10 bits gives 1023 >> 2 = 255. Narrow ones are
  // scaled with rounding so that full stays full: of 5 bits, 16 gives (4080 + 15) / 31 = 132 and
  // 31 gives 255. An absent channel gives 0.
  uint8_t Get(uint32_t px) const {
    if (!bits) return 0;
    const uint32_t v = (px & mask) >> shift;
    if (bits >= 8) return uint8_t(v >> (bits - 8));
    const uint32_t top = (1u << bits) - 1;
    return uint8_t((v * 255 + top / 2) / top);
  }
};

// DecodeKnown passes kUnsupported on to ImageMagick, while kBroken ends the read with no second
// attempt.
enum class BmpResult { kDecoded, kUnsupported, kBroken };

// 16-, 24- and 32-bit uncompressed or bit-field BMPs with a
// BITMAPINFOHEADER or later header; other layouts are left to ImageMagick.
BmpResult DecodeBmp(const uint8_t* d, size_t n, uint8_t** result, int* w, int* h) {
  // A file with the old 12-byte header can be complete in fewer than 54 bytes, so a short one is
  // passed on instead of being called broken. From here on, the fields up to offset 53 can be read
  // freely.
  if (n < 14 + 40) return n >= 18 ? BmpResult::kUnsupported : BmpResult::kBroken;
  const uint32_t offBits = Le32(d + 10);
  const uint32_t hdr = Le32(d + 14);
  if (hdr < 40 || hdr > n - 14) return hdr == 12 ? BmpResult::kUnsupported : BmpResult::kBroken;
  const int32_t width = int32_t(Le32(d + 18));
  const int32_t rawHeight = int32_t(Le32(d + 22));
  const uint16_t bpp = Le16(d + 28);
  const uint32_t compression = Le32(d + 30);
  // The smallest int32 has no positive counterpart in 32 bits, and the height is returned as an
  // int. Other negative heights are valid and mean that rows are stored from the top.
  if (width <= 0 || rawHeight == 0 || rawHeight == std::numeric_limits<int32_t>::min()) return BmpResult::kBroken;
  const bool topDown = rawHeight < 0;
  const int64_t height = topDown ? -int64_t(rawHeight) : rawHeight;
  constexpr uint32_t kRgb = 0, kBitfields = 3, kAlphaBitfields = 6;
  if (!(bpp == 16 || bpp == 24 || bpp == 32)) return BmpResult::kUnsupported;
  if (!(compression == kRgb || ((compression == kBitfields || compression == kAlphaBitfields) && bpp != 24)))
    return BmpResult::kUnsupported;

  Field r, g, b, a;
  bool alphaByDefault = false;  // 32-bit BI_RGB: the fourth byte may or may not be alpha
  if (compression == kRgb) {
    if (bpp == 16) {
      r = Field(0x7C00), g = Field(0x03E0), b = Field(0x001F);
    } else {
      // Masks apply to the value as Le32 reads it, so the first byte in the file, blue, is the
      // lowest. 24-bit pixels are copied byte by byte below and do not use the fields.
      r = Field(0xFF0000), g = Field(0x00FF00), b = Field(0x0000FF);
      if (bpp == 32) a = Field(0xFF000000u), alphaByDefault = true;
    }
  } else {
    // The masks follow a 40-byte header, or sit inside the longer ones at
    // the same place.
    const bool alphaMask = compression == kAlphaBitfields || hdr >= 56;
    // The masks start at offset 54, four bytes each: three need 66 bytes of file and a fourth for
    // alpha needs 70.
    const size_t need = 14 + 40 + (alphaMask ? 16 : 12);
    if (n < need) return BmpResult::kBroken;
    r = Field(Le32(d + 54)), g = Field(Le32(d + 58)), b = Field(Le32(d + 62));
    if (alphaMask) a = Field(Le32(d + 66));
  }

  // Sides the engine refuses anyway are refused before the size arithmetic,
  // which could otherwise overflow for headers that claim 2^31 pixels.
  if (!SizeOk(width, height)) return BmpResult::kBroken;
  // Stored rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, so (72 + 31)
  // / 32 * 4 = 12 bytes, of which lineBytes counts 9.
  const int64_t stride = (int64_t(width) * bpp + 31) / 32 * 4;
  const int64_t lineBytes = (int64_t(width) * bpp + 7) / 8;
  // The last stored row may lack its padding: a 3 x 2 picture of 24 bits needs 12 + 9 = 21 bytes
  // after offBits. This test covers all the reads in the pixel loop. Testing offBits first keeps
  // the subtraction from wrapping.
  if (offBits > n || int64_t(n - offBits) < stride * (height - 1) + lineBytes) return BmpResult::kBroken;
  uint8_t* out = AllocRgba(width, height);
  if (!out) return BmpResult::kBroken;
  const int bytes = bpp / 8;
  bool anyAlpha = false;
  for (int64_t y = 0; y < height; ++y) {
    // Output runs from the top down, so for files stored from the bottom up the first output row
    // comes from the last stored one.
    const uint8_t* s = d + offBits + (topDown ? y : height - 1 - y) * stride;
    uint8_t* o = out + y * width * 4;
    for (int32_t x = 0; x < width; ++x, s += bytes, o += 4) {
      if (bpp == 24) {
        o[0] = s[2];
        o[1] = s[1];
        o[2] = s[0];
        o[3] = 255;
        continue;
      }
      const uint32_t px = bpp == 32 ? Le32(s) : Le16(s);
      o[0] = r.Get(px);
      o[1] = g.Get(px);
      o[2] = b.Get(px);
      o[3] = a.bits ? a.Get(px) : 255;
      anyAlpha |= o[3] != 0;
    }
  }
  // If the fourth byte is zero throughout, it is taken as unused and the picture is made opaque,
  // since it would otherwise be invisible. A single non-zero value keeps the whole channel as
  // stored.
  if (alphaByDefault && !anyAlpha)
    for (int64_t i = 0; i < int64_t(width) * height; ++i) out[i * 4 + 3] = 255;
  *result = out;
  *w = width;
  *h = int(height);
  return BmpResult::kDecoded;
}

// ---- ImageMagick ----------------------------------------------------------------------------

// ImageMagick is started on first use. Its own size limits refuse a
// header claiming sides above ours before the pixel cache is made, and its
// global handlers are emptied so that nothing it meets is printed (the
// wand keeps the exception, and the call fails).
void EnsureMagick() {
  // Checked on each call, whereas the settings below are made once; a static local's initialiser
  // runs a single time even when several threads arrive together. The settings hold for the whole
  // process.
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
  static const bool quiet = [] {
    SetMagickResourceLimit(WidthResource, MagickSizeType(kMaxPictureSide));
    SetMagickResourceLimit(HeightResource, MagickSizeType(kMaxPictureSide));
    SetWarningHandler(nullptr);
    SetErrorHandler(nullptr);
    return true;
  }();
  (void)quiet;
}

// The wand's first image as RGBA32.
uint8_t* ExportWand(MagickWand* wand, int* w, int* h) {
  // Files with several images, such as pages or layers, yield their first one.
  MagickSetFirstIterator(wand);
  const size_t width = MagickGetImageWidth(wand), height = MagickGetImageHeight(wand);
  // Bounds both sides before the casts to int64_t and int; AllocRgba then applies the engine's own
  // limits.
  if (width > size_t(INT32_MAX) || height > size_t(INT32_MAX)) return nullptr;
  uint8_t* out = AllocRgba(int64_t(width), int64_t(height));
  if (!out) return nullptr;
  if (MagickExportImagePixels(wand, 0, 0, width, height, "RGBA", CharPixel, out) == MagickFalse) {
    ReleaseRgba(out);
    return nullptr;
  }
  // Without an alpha channel ImageMagick 6 exports whatever its unused
  // opacity values hold (often, not always, opaque): set it ourselves.
  if (MagickGetImageAlphaChannel(wand) == MagickFalse)
    for (size_t i = 0, n = width * height; i < n; ++i) out[i * 4 + 3] = 255;
  *w = int(width);
  *h = int(height);
  return out;
}

// The file is handed over as an open stream, so that ImageMagick never
// reads its name as a coder prefix ("label:", "xc:", "@list"); the name's
// extension alone goes with it, as a hint for formats without a signature.
uint8_t* DecodeFileWithMagick(const char* path, int* w, int* h) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  std::string hint;
  const char* base = std::strrchr(path, '/');
  // Searching from the last slash keeps a dot in a directory name from counting: "/a.b/scan" has
  // no extension.
  const char* dot = std::strrchr(base ? base : path, '.');
  if (dot && dot[1]) {
    std::string ext = dot + 1;
    // At most eight ASCII letters or digits are accepted, so a colon or other special character
    // cannot enter the made-up name. "photo.dng" becomes "image.dng"; an extension that fails the
    // test gives no hint and the read goes on without one.
    const bool plain = ext.size() <= 8 && std::all_of(ext.begin(), ext.end(), [](char c) {
                         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                       });
    if (plain) hint = "image." + ext;
  }
  EnsureMagick();
  MagickWand* wand = NewMagickWand();
  uint8_t* out = nullptr;
  if (wand) {
    // The name has to be set before the read, which consults it when choosing a format.
    if (!hint.empty()) MagickSetFilename(wand, hint.c_str());
    if (MagickReadImageFile(wand, f) == MagickTrue) out = ExportWand(wand, w, h);
    DestroyMagickWand(wand);
  }
  std::fclose(f);
  return out;
}

// There is no path here and so no extension to hint with; ImageMagick has to recognise the format
// from the bytes alone.
uint8_t* DecodeBlobWithMagick(const uint8_t* data, size_t size, int* w, int* h) {
  if (size == 0) return nullptr;
  EnsureMagick();
  MagickWand* wand = NewMagickWand();
  uint8_t* out = nullptr;
  if (wand) {
    if (MagickReadImageBlob(wand, data, size) == MagickTrue) out = ExportWand(wand, w, h);
    DestroyMagickWand(wand);
  }
  return out;
}

// ---- Dispatch -------------------------------------------------------------------------------

// The decoders that work on memory. `handled` is false when none of them
// knows the content, so that ImageMagick may try.
uint8_t* DecodeKnown(const uint8_t* data, size_t size, int* w, int* h, bool* handled) {
  *handled = true;
  // For PNG, JPEG and TIFF a null result is final: handled stays true, so a damaged file is not
  // tried again with ImageMagick.
  switch (guess_file_type_mem(data, size)) {
    case kFileTypePNG: return DecodePng(data, size, w, h);
    case kFileTypeJPEG: return DecodeJpeg(data, size, w, h);
    case kFileTypeTIFF: return DecodeTiff(data, size, w, h);
    case kFileTypeBMP: {
      uint8_t* out = nullptr;
      const BmpResult r = DecodeBmp(data, size, &out, w, h);
      if (r == BmpResult::kDecoded) return out;
      *handled = r == BmpResult::kBroken;
      return nullptr;
    }
    // PSD, EMF and WMF are recognised but have no decoder here. They drop through the GIF test and
    // leave with handled false, which sends them to ImageMagick.
    default: break;
  }
  if (IsGif(data, size)) return DecodeGif(data, size, w, h);
  *handled = false;
  return nullptr;
}

// ---- Header readers -------------------------------------------------------------------------

bool PngDims(FILE* f, int* w, int* h, double* xres, double* yres, int* unit) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // The caller owns the stream and closes it, so a jump here has just the libpng structures to
  // release.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  *w = int(png_get_image_width(png, info));
  *h = int(png_get_image_height(png, info));
  png_uint_32 rx = 0, ry = 0;
  int u = 0;
  // Without a pHYs chunk the resolution and unit keep the zeros set by read_image_dims. With one,
  // the unit is libpng's own code, passed on unconverted.
  if (png_get_pHYs(png, info, &rx, &ry, &u)) {
    *xres = rx;
    *yres = ry;
    *unit = u;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool JpegDims(FILE* f, int* w, int* h, double* xres, double* yres, int* unit) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = &err.mgr;
  InitJpegError(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  *w = int(cinfo.image_width);
  *h = int(cinfo.image_height);
  // The density fields come from the JFIF header. Without that marker they would be library
  // defaults, so the caller's zeros are left in place.
  if (cinfo.saw_JFIF_marker) {
    *xres = cinfo.X_density;
    *yres = cinfo.Y_density;
    *unit = cinfo.density_unit;
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Takes the path because libtiff opens the file itself, which is why read_image_dims handles this
// type before opening a stream.
bool TiffDims(const char* path, int* w, int* h, double* xres, double* yres, int* unit) {
  TIFFOpenOptions* opts = QuietTiffOptions();
  TIFF* tif = TIFFOpenExt(path, "r", opts);
  if (opts) TIFFOpenOptionsFree(opts);
  if (!tif) return false;
  uint32_t width = 0, height = 0;
  // The size is mandatory, the resolution optional. Sides too large for an int are clamped below
  // so that they do not turn negative.
  const bool ok = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  if (ok) {
    *w = int(std::min<uint32_t>(width, INT32_MAX));
    *h = int(std::min<uint32_t>(height, INT32_MAX));
    float rx = 0, ry = 0;
    uint16_t u = 0;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &rx)) *xres = rx;
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &ry)) *yres = ry;
    // This tag has a default, so a unit is reported even when the file gives no resolution.
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &u);
    *unit = u;
  }
  TIFFClose(tif);
  return ok;
}

bool BmpDims(FILE* f, int* w, int* h, double* xres, double* yres, int* unit) {
  uint8_t d[14 + 40];
  if (std::fread(d, 1, sizeof d, f) < 14 + 16) return false;
  const uint32_t hdr = Le32(d + 14);
  if (hdr == 12) {  // BITMAPCOREHEADER: 16-bit sizes, no resolution
    *w = Le16(d + 18);
    *h = Le16(d + 20);
    return true;
  }
  if (hdr < 40) return false;
  const int32_t width = int32_t(Le32(d + 18)), height = int32_t(Le32(d + 22));
  // Excludes the one negative height whose negation would overflow an int; the others are turned
  // positive below.
  if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min()) return false;
  *w = width;
  *h = height < 0 ? -height : height;
  *xres = int32_t(Le32(d + 38));
  *yres = int32_t(Le32(d + 42));
  *unit = 2;
  return true;
}

// PSD: the header holds the size; the resolution is image resource 0x03ED
// (horizontal resolution as 16.16 fixed point and its unit, 1 = per inch,
// 2 = per centimetre, then the same for the vertical).
bool PsdDims(FILE* f, int* w, int* h, double* xres, double* yres, int* unit) {
  // The extra four bytes are the length of the colour data that follows the header. In the header
  // the height at offset 14 precedes the width at 18.
  uint8_t head[26 + 4];
  if (std::fread(head, 1, sizeof head, f) != sizeof head) return false;
  *h = int(std::min<uint32_t>(Be32(head + 14), INT32_MAX));
  *w = int(std::min<uint32_t>(Be32(head + 18), INT32_MAX));
  const uint32_t colourData = Be32(head + 26);
  // The size is known by now, so trouble from here on costs just the resolution and the result
  // stays true.
  if (std::fseek(f, long(colourData), SEEK_CUR) != 0) return true;
  uint8_t len4[4];
  if (std::fread(len4, 1, 4, f) != 4) return true;
  int64_t left = Be32(len4);
  // left counts what remains of the resource section. Twelve bytes is the smallest block:
  // signature 4, id 2, empty padded name 2, size 4.
  while (left >= 12) {
    uint8_t r[6];
    if (std::fread(r, 1, 6, f) != 6 || std::memcmp(r, "8BIM", 4) != 0) break;
    const uint16_t id = Be16(r + 4);
    int nameLen = std::fgetc(f);
    if (nameLen < 0) break;
    // The padding counts the length byte, which has already been read. Length 0 skips 1 byte, for
    // 2 in all; length 3 skips 3, for 4 in all.
    const int namePad = (nameLen + 1) % 2 ? nameLen + 1 : nameLen;  // the Pascal name, padded to even length
    if (std::fseek(f, namePad, SEEK_CUR) != 0) break;
    uint8_t s4[4];
    if (std::fread(s4, 1, 4, f) != 4) break;
    const uint32_t size = Be32(s4);
    left -= 6 + 1 + namePad + 4;
    // 72 per inch is stored as 0x00480000, and dividing by 65536 gives 72. The stored unit is
    // raised by one, so per inch is reported as 2 and per centimetre as 3, the numbers TIFF uses.
    if (id == 0x03ED && size >= 16) {
      uint8_t ri[16];
      if (std::fread(ri, 1, 16, f) != 16) break;
      *xres = Be32(ri) / 65536.0;
      *yres = Be32(ri + 8) / 65536.0;
      *unit = Be16(ri + 4) + 1;
      break;
    }
    // A block's data is padded to even length as well: 5 bytes occupy 6.
    const uint32_t padded = size + (size & 1);
    if (std::fseek(f, long(padded), SEEK_CUR) != 0) break;
    left -= padded;
  }
  return true;
}

}  // namespace

// Each test checks n before touching the bytes it needs, so short input falls through to unknown.
// A match says what the content claims to be, not that it can be decoded.
int guess_file_type_mem(const uint8_t* d, size_t n) {
  if (!d) return kFileTypeUnknown;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 8 && std::memcmp(d, kPng, 8) == 0) return kFileTypePNG;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return kFileTypeJPEG;
  // The number is stored in the order the first two letters announce, so 42 is the bytes 42, 0
  // after "II" and 0, 42 after "MM".
  if (n >= 4 && ((d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
                 (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43))))
    return kFileTypeTIFF;
  if (n >= 18 && d[0] == 'B' && d[1] == 'M') return kFileTypeBMP;
  if (n >= 6 && std::memcmp(d, "8BPS", 4) == 0 && d[4] == 0 && (d[5] == 1 || d[5] == 2)) return kFileTypePSD;
  if (n >= 44 && Le32(d) == 1 && std::memcmp(d + 40, " EMF", 4) == 0) return kFileTypeEMF;
  if (n >= 4 && Le32(d) == 0x9AC6CDD7u) return kFileTypeWMF;  // placeable metafile
  // This kind of metafile has no signature, so three header words must agree before it is
  // accepted.
  if (n >= 6 && (Le16(d) == 1 || Le16(d) == 2) && Le16(d + 2) == 9 && (Le16(d + 4) == 0x0300 || Le16(d + 4) == 0x0100))
    return kFileTypeWMF;
  return kFileTypeUnknown;
}

int guess_file_type(const char* path) {
  if (!path) return kFileTypeUnknown;
  FILE* f = std::fopen(path, "rb");
  if (!f) return kFileTypeUnknown;
  // The longest test reads up to offset 43, so 64 bytes suffice. A shorter file is fine, since the
  // count actually read is passed on.
  uint8_t head[64];
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return guess_file_type_mem(head, n);
}

// Takes no allocator, so the pixels come from the one in force on this thread, which is malloc
// unless a UseAllocator is alive. The caller's w and h change on success alone.
uint8_t* read_image_rgba_mem(const uint8_t* data, size_t size, int* w, int* h) {
  if (!data || !w || !h) return nullptr;
  int rw = 0, rh = 0;
  bool handled = false;
  uint8_t* out = DecodeKnown(data, size, &rw, &rh, &handled);
  if (!out && !handled) out = DecodeBlobWithMagick(data, size, &rw, &rh);
  if (out) *w = rw, *h = rh;
  return out;
}

uint8_t* read_image_rgba(const char* path, int* w, int* h, const PixelAllocator& allocator) {
  if (!path || !w || !h || !allocator.alloc || !allocator.release) return nullptr;
  // Installed before decoding and restored on each return, so buffers dropped by a failing decoder
  // go back to the allocator they came from.
  UseAllocator use(allocator);
  FileImage file;
  if (!ReadWholeFile(path, file)) return nullptr;
  int rw = 0, rh = 0;
  bool handled = false;
  uint8_t* out = DecodeKnown(file.data.get(), file.size, &rw, &rh, &handled);
  // An empty file stops here. Otherwise the copy in memory is dropped first, so it does not sit
  // beside ImageMagick's own buffers, and the path is used again because its extension serves as a
  // hint.
  if (!out && !handled && file.size > 0) {
    file.clear();
    out = DecodeFileWithMagick(path, &rw, &rh);
  }
  if (out) *w = rw, *h = rh;
  return out;
}

uint8_t* read_image_rgba(const char* path, int* w, int* h) { return read_image_rgba(path, w, h, kMalloc); }

// Skips the decoders above and goes straight to ImageMagick, with the same allocator and output
// rules as read_image_rgba.
uint8_t* read_image_rgba_magick(const char* path, int* w, int* h, const PixelAllocator& allocator) {
  if (!path || !w || !h || !allocator.alloc || !allocator.release) return nullptr;
  struct stat st;
  // Tested before the file is opened, because fopen on a named pipe could block. Directories and
  // empty files are turned away here too.
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return nullptr;
  UseAllocator use(allocator);
  int rw = 0, rh = 0;
  uint8_t* out = DecodeFileWithMagick(path, &rw, &rh);
  if (out) *w = rw, *h = rh;
  return out;
}

bool read_image_dims(const char* path, int* w, int* h, double* xres, double* yres, int* unit) {
  int tw = 0, th = 0, tu = 0;
  double tx = 0, ty = 0;
  // Outputs the caller does not want are pointed at locals, so the header readers can write
  // without null checks.
  int* pw = w ? w : &tw;
  int* ph = h ? h : &th;
  int* pu = unit ? unit : &tu;
  double* px = xres ? xres : &tx;
  double* py = yres ? yres : &ty;
  *pw = *ph = *pu = 0;
  *px = *py = 0.0;
  const int type = guess_file_type(path);
  // GIF content ends here, since guess_file_type does not report it. EMF and WMF are recognised
  // but have no header reader and fail at the default case below.
  if (type == kFileTypeUnknown) return false;
  bool ok = false;
  if (type == kFileTypeTIFF) {
    ok = TiffDims(path, pw, ph, px, py, pu);
  } else {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    // The stream is freshly opened, so each reader starts at offset 0. The unit is passed on in
    // the reader's own numbering, so it has to be interpreted together with the file type.
    switch (type) {
      case kFileTypePNG: ok = PngDims(f, pw, ph, px, py, pu); break;
      case kFileTypeJPEG: ok = JpegDims(f, pw, ph, px, py, pu); break;
      case kFileTypeBMP: ok = BmpDims(f, pw, ph, px, py, pu); break;
      case kFileTypePSD: ok = PsdDims(f, pw, ph, px, py, pu); break;
      default: break;
    }
    std::fclose(f);
  }
  // A reader may have stored some values before failing; clearing them again gives the caller
  // zeros with each false result.
  if (!ok) {
    *pw = *ph = *pu = 0;
    *px = *py = 0.0;
  }
  return ok;
}

}  // namespace tvn::imaging
