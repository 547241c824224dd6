// The minimal enhanced metafile the engine writes (header, one stretched
// 24-bit DIB, end of file) and its reader, which draws the stretched-DIB
// records of any EMF over a background colour. Other metafiles (WMF) are
// left to ImageMagick.
#include <wand/MagickWand.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/imaging/codecs.h"
#include "platform/imaging/resample.h"

namespace tvn::imaging {
namespace {

// Writes a picture as a three-record metafile and draws metafiles back into packed RGB. The writer
// builds the header and the fixed part of the bitmap record in memory, since their sizes must be
// known up front, then streams the pixel lines and the end record through a FileDest. The reader
// chooses by file type: WMF goes to ImageMagick, while an EMF is loaded whole and its records are
// walked in order. Each usable bitmap is unpacked, scaled and pasted over a background-filled
// canvas, so later records cover earlier ones.
constexpr uint32_t kEmrHeader = 1, kEmrEof = 14, kEmrStretchDIBits = 81;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"

// Low byte first whatever the host's byte order: kEmfSignature goes out as 20 45 4D 46.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
uint32_t Le32(const uint8_t* p) {
  // Each byte is widened before its shift; a top byte of 0x80 or more shifted by 24 as a plain int
  // would run into the sign bit.
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int32_t S32(const uint8_t* p) { return int32_t(Le32(p)); }

bool ReadAll(const char* path, std::vector<uint8_t>& out) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    out.insert(out.end(), buf, buf + n);
    // Leaving the loop here only stops the reading; the size test below is what turns an oversized
    // file into a failure.
    if (out.size() > (size_t(1) << 31)) break;
  }
  // fread returns 0 at the end of the file and on an error alike, so ferror has to tell them
  // apart.
  const bool ok = !std::ferror(f) && out.size() <= (size_t(1) << 31);
  std::fclose(f);
  return ok;
}

// The DIB of a stretched-DIB record as packed R, G, B (top row first);
// 24- and 32-bit BI_RGB only.
bool DibToRgb(const uint8_t* rec, uint32_t size, std::vector<uint8_t>& rgb, int* w, int* h) {
  // The fixed part of the record is 80 bytes; the offsets read next lie inside it, as do the
  // destination fields read_metafile takes from it.
  if (size < 80) return false;
  const uint32_t offBmi = Le32(rec + 48), cbBmi = Le32(rec + 52), offBits = Le32(rec + 56), cbBits = Le32(rec + 60);
  // Each length is compared with what remains after its offset, because offset + length could wrap
  // in 32 bits and pass a plain comparison.
  if (cbBmi < 40 || offBmi > size || cbBmi > size - offBmi || offBits > size || cbBits > size - offBits) return false;
  const uint8_t* bmi = rec + offBmi;
  const int32_t bw = S32(bmi + 4), rawH = S32(bmi + 8);
  const uint16_t bpp = uint16_t(bmi[14] | (bmi[15] << 8));
  const uint32_t compression = Le32(bmi + 16);
  if (bw <= 0 || rawH == 0 || rawH == INT32_MIN || compression != 0 || (bpp != 24 && bpp != 32)) return false;
  const int64_t bh = rawH < 0 ? -int64_t(rawH) : rawH;
  if (bw > kMaxPictureSide || bh > kMaxPictureSide) return false;
  // DIB rows are padded to four bytes: 5 pixels at 24 bits are 15 bytes, and (120 + 31) / 32 * 4
  // gives 16.
  const int64_t stride = (int64_t(bw) * bpp + 31) / 32 * 4;
  if (int64_t(cbBits) < stride * bh) return false;
  rgb.resize(size_t(bw) * size_t(bh) * 3);
  const int bytes = bpp / 8;
  for (int64_t y = 0; y < bh; ++y) {
    // A negative height marks rows stored top first; otherwise output row 0 comes from the last
    // stored row.
    const uint8_t* s = rec + offBits + (rawH < 0 ? y : bh - 1 - y) * stride;
    uint8_t* d = rgb.data() + y * bw * 3;
    for (int32_t x = 0; x < bw; ++x, s += bytes, d += 3) {
      // Samples are stored B, G, R; in a 32-bit DIB the step of s passes over the fourth byte.
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  *w = bw;
  *h = int(bh);
  return true;
}

uint8_t* ReadWmfWithMagick(const char* path, int* w, int* h) {
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
  FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  MagickWand* wand = NewMagickWand();
  uint8_t* out = nullptr;
  if (wand) {
    // The pixels come from the open stream; this name only supplies the wmf extension as a format
    // hint.
    MagickSetFilename(wand, "image.wmf");
    if (MagickReadImageFile(wand, f) == MagickTrue) {
      const size_t iw = MagickGetImageWidth(wand), ih = MagickGetImageHeight(wand);
      // The limits are tested before the allocation, which also keeps iw * ih * 3 small enough not
      // to overflow.
      if (iw > 0 && ih > 0 && iw <= size_t(kMaxPictureSide) && ih <= size_t(kMaxPictureSide)) {
        out = static_cast<uint8_t*>(std::malloc(iw * ih * 3));
        if (out && MagickExportImagePixels(wand, 0, 0, iw, ih, "RGB", CharPixel, out) == MagickFalse) {
          std::free(out);
          out = nullptr;
        }
        if (out) *w = int(iw), *h = int(ih);
      }
    }
    DestroyMagickWand(wand);
  }
  std::fclose(f);
  return out;
}

}  // namespace

int write_rgb_to_emf(const char* path, const uint8_t* rgb, int w, int h, int rowBytes) {
  if (!path || !*path || !rgb || w <= 0 || h <= 0 || int64_t(rowBytes) < int64_t(w) * 3) return 0;
  const int64_t stride = (int64_t(w) * 24 + 31) / 32 * 4;
  const int64_t bits = stride * h;
  // Header, bitmap record and end record together must fit a signed 32-bit size, as the casts
  // below rely on it.
  if (88 + 80 + 40 + bits + 20 > int64_t(INT32_MAX)) return 0;
  FileDest dest;
  if (!dest.open(path)) return 0;
  // Frame in hundredths of a millimetre at 96 pixels an inch.
  const int32_t frameW = int32_t(int64_t(w) * 2540 / 96), frameH = int32_t(int64_t(h) * 2540 / 96);
  // For a 4 x 2 picture the stride is 12 and bits is 24, so the record takes 144 bytes and the
  // file 88 + 144 + 20 = 252.
  const uint32_t recSize = uint32_t(80 + 40 + bits);
  const uint32_t total = 88 + recSize + 20;
  std::vector<uint8_t> head;
  Put32(head, kEmrHeader);
  Put32(head, 88);
  for (int32_t v : {0, 0, w - 1, h - 1}) Put32(head, uint32_t(v));            // bounds, inclusive
  // The far edges are inclusive like the bounds: 96 pixels give a width of 2540 and a right edge
  // of 2539.
  for (int32_t v : {0, 0, frameW - 1, frameH - 1}) Put32(head, uint32_t(v));  // frame
  Put32(head, kEmfSignature);
  Put32(head, 0x10000);
  Put32(head, total);
  Put32(head, 3);  // records
  Put16(head, 1);  // handles
  Put16(head, 0);
  Put32(head, 0);  // description
  Put32(head, 0);
  Put32(head, 0);  // palette entries
  Put32(head, uint32_t(w));
  Put32(head, uint32_t(h));
  Put32(head, uint32_t(frameW / 100));
  Put32(head, uint32_t(frameH / 100));
  // The stretched DIB covering the frame.
  Put32(head, kEmrStretchDIBits);
  Put32(head, recSize);
  for (int32_t v : {0, 0, w - 1, h - 1}) Put32(head, uint32_t(v));
  for (int32_t v : {0, 0, 0, 0, w, h}) Put32(head, uint32_t(v));  // xDest, yDest, xSrc, ySrc, cxSrc, cySrc
  // Offsets count from the start of the record: 80 fixed bytes, then the 40-byte bitmap header, so
  // the pixels begin at 120.
  Put32(head, 80);                                                 // offBmiSrc
  Put32(head, 40);                                                 // cbBmiSrc
  Put32(head, 120);                                                // offBitsSrc
  Put32(head, uint32_t(bits));                                     // cbBitsSrc
  Put32(head, 0);                                                  // DIB_RGB_COLORS
  Put32(head, 0x00CC0020);                                         // SRCCOPY
  Put32(head, uint32_t(w));
  Put32(head, uint32_t(h));
  Put32(head, 40);
  Put32(head, uint32_t(w));
  Put32(head, uint32_t(h));  // bottom-up
  Put16(head, 1);
  Put16(head, 24);
  // These six zeros complete the 40-byte bitmap header; the first is the compression field, where
  // 0 means plain BI_RGB, the kind DibToRgb accepts.
  for (int i = 0; i < 6; ++i) Put32(head, 0);
  FILE* f = dest.file();
  // Any early return from here on leaves dest unclosed, and its destructor then drops the
  // temporary file and keeps the old target.
  if (std::fwrite(head.data(), 1, head.size(), f) != head.size()) return 0;
  // Zero-filled once: the loop writes only the first w * 3 bytes, so the padding stays zero on
  // every line.
  std::vector<uint8_t> line(size_t(stride), 0);
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* s = rgb + int64_t(y) * rowBytes;
    for (int x = 0; x < w; ++x) {
      line[size_t(x) * 3 + 0] = s[x * 3 + 2];
      line[size_t(x) * 3 + 1] = s[x * 3 + 1];
      line[size_t(x) * 3 + 2] = s[x * 3 + 0];
    }
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) return 0;
  }
  std::vector<uint8_t> eof;
  // Five 32-bit values make the 20-byte end record, whose size is repeated as its last field.
  for (uint32_t v : {kEmrEof, 20u, 0u, 16u, 20u}) Put32(eof, v);
  if (std::fwrite(eof.data(), 1, eof.size(), f) != eof.size()) return 0;
  return dest.close() ? 1 : 0;
}

uint8_t* read_metafile(const char* path, int* w, int* h, int outW, int outH, uint32_t background) {
  if (!path || !w || !h) return nullptr;
  const int type = guess_file_type(path);
  // A WMF comes back at the size ImageMagick gives it; outW, outH and background play no part.
  if (type == kFileTypeWMF) return ReadWmfWithMagick(path, w, h);
  if (type != kFileTypeEMF) return nullptr;
  std::vector<uint8_t> d;
  if (!ReadAll(path, d) || d.size() < 88) return nullptr;
  const int32_t bx0 = S32(&d[8]), by0 = S32(&d[12]), bx1 = S32(&d[16]), by1 = S32(&d[20]);
  // The bounds are inclusive, hence the + 1: 0 to 99 is 100 wide. The subtraction is done in 64
  // bits because the corners may be any 32-bit values.
  const int64_t boundsW = int64_t(bx1) - bx0 + 1, boundsH = int64_t(by1) - by0 + 1;
  if (boundsW <= 0 || boundsH <= 0) return nullptr;
  // Each side falls back on its own, so giving only outW stretches the picture in one direction.
  const int64_t ow = outW > 0 ? outW : boundsW, oh = outH > 0 ? outH : boundsH;
  if (ow > kMaxPictureSide || oh > kMaxPictureSide) return nullptr;
  uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(ow * oh * 3)));
  if (!out) return nullptr;
  for (int64_t i = 0; i < ow * oh; ++i) {
    out[i * 3 + 0] = uint8_t(background);
    out[i * 3 + 1] = uint8_t(background >> 8);
    out[i * 3 + 2] = uint8_t(background >> 16);
  }
  const double sx = double(ow) / double(boundsW), sy = double(oh) / double(boundsH);
  bool drawn = false, broken = false;
  std::vector<uint8_t> dib, scaled;
  for (size_t pos = 0; pos + 8 <= d.size();) {
    const uint32_t kind = Le32(&d[pos]), size = Le32(&d[pos + 4]);
    // The minimum of 8 also guarantees that pos moves forward; a size of 0 would otherwise loop
    // for ever.
    if (size < 8 || size % 4 || size > d.size() - pos) {
      broken = true;
      break;
    }
    if (kind == kEmrEof) break;
    if (kind == kEmrStretchDIBits) {
      const uint8_t* rec = &d[pos];
      int dw = 0, dh = 0;
      if (size >= 80 && DibToRgb(rec, size, dib, &dw, &dh)) {
        const int32_t xDest = S32(rec + 24), yDest = S32(rec + 28);
        const int32_t cxDest = S32(rec + 72), cyDest = S32(rec + 76);
        // Destinations are relative to the bounds origin. With bounds 0 to 99 and outW 200, sx is
        // 2, so xDest 10 and cxDest 50 become x0 = 20 and tw = 100.
        const int64_t x0 = int64_t((int64_t(xDest) - bx0) * sx), y0 = int64_t((int64_t(yDest) - by0) * sy);
        const int64_t tw = int64_t(cxDest * sx + 0.5), th = int64_t(cyDest * sy + 0.5);
        // Mirrored bitmaps, whose extents are negative, fail this test and are not drawn.
        if (tw > 0 && th > 0 && tw <= kMaxPictureSide && th <= kMaxPictureSide) {
          scaled.resize(size_t(tw * th * 3));
          if (resize(dib.data(), dw, dh, dw * 3, scaled.data(), int(tw), int(th), int(tw * 3), 3, kFilterBicubic,
                     0)) {
            for (int64_t y = 0; y < th; ++y) {
              const int64_t oy = y0 + y;
              // Clipping is done per row and per pixel, since a bitmap may reach past the canvas
              // on any side.
              if (oy < 0 || oy >= oh) continue;
              for (int64_t x = 0; x < tw; ++x) {
                const int64_t ox = x0 + x;
                if (ox < 0 || ox >= ow) continue;
                std::memcpy(out + (oy * ow + ox) * 3, scaled.data() + (y * tw + x) * 3, 3);
              }
            }
            drawn = true;
          }
        }
      }
    }
    pos += size;
  }
  // A damaged record is tolerated once something has been drawn. An intact file without a usable
  // bitmap still succeeds and gives the plain background.
  if (broken && !drawn) {
    std::free(out);
    return nullptr;
  }
  *w = int(ow);
  *h = int(oh);
  return out;
}

}  // namespace tvn::imaging
