// Clipboard pictures as bytes: the PNG the engine offers to other programs,
// and the size a foreign picture claims before anything is decoded, so that a
// header announcing an enormous picture is refused without allocating for it.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/system/clipboard.h"

namespace tvn::sys {
namespace {

struct MemoryWriter {
  std::vector<uint8_t> bytes;
};

void WriteToMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<MemoryWriter*>(png_get_io_ptr(png));
  w->bytes.insert(w->bytes.end(), data, data + length);
}
void FlushNothing(png_structp) {}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

bool JpegSize(const uint8_t* d, size_t n, int64_t* w, int64_t* h) {
  size_t i = 2;
  while (i + 4 <= n) {
    if (d[i] != 0xFF) return false;
    const uint8_t marker = d[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    const size_t len = Be16(d + i + 2);
    if (len < 2) return false;
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (i + 9 > n) return false;
      *h = Be16(d + i + 5);
      *w = Be16(d + i + 7);
      return true;
    }
    i += 2 + len;
  }
  return false;
}

}  // namespace

bool encode_png_rgba(const uint8_t* rgba, int32_t width, int32_t height, uint8_t** out, size_t* size) {
  if (!rgba || width <= 0 || height <= 0 || !out || !size) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  MemoryWriter writer;
  // libpng reports errors by longjmp: nothing with a destructor is created
  // between here and the end except the writer, which outlives the jump.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &writer, WriteToMemory, FlushNothing);
  // Speed matters more than size for a picture that lives in memory.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba + size_t(y) * size_t(width) * 4));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  uint8_t* p = static_cast<uint8_t*>(std::malloc(writer.bytes.size()));
  if (!p) return false;
  std::memcpy(p, writer.bytes.data(), writer.bytes.size());
  *out = p;
  *size = writer.bytes.size();
  return true;
}

bool probe_picture_size(const uint8_t* d, size_t n, int64_t* w, int64_t* h) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!d || !w || !h) return false;
  if (n >= 24 && !std::memcmp(d, kPng, 8) && !std::memcmp(d + 12, "IHDR", 4)) {
    *w = Be32(d + 16);
    *h = Be32(d + 20);
    return true;
  }
  if (n >= 26 && d[0] == 'B' && d[1] == 'M') {
    const uint32_t headerSize = Le32(d + 14);
    if (headerSize == 12) {  // OS/2 core header: 16-bit sides
      *w = d[18] | d[19] << 8;
      *h = d[20] | d[21] << 8;
      return true;
    }
    *w = int32_t(Le32(d + 18));
    const int32_t rawH = int32_t(Le32(d + 22));
    *h = rawH < 0 ? -int64_t(rawH) : rawH;  // negative: rows top down
    return true;
  }
  if (n >= 4 && d[0] == 0xFF && d[1] == 0xD8) return JpegSize(d, n, w, h);
  return false;
}

}  // namespace tvn::sys
