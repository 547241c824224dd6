// Run-length line records and whole-layer compressed blocks.
//
// Both formats keep only the high byte of every 16-bit value. Colour lines
// are 5-byte records (run, R, G, B, A), grey lines 2-byte records
// (run, value); runs are 1..255 and a line's records cover exactly its
// pixels, with no header or terminator, so the decoder is driven by the
// pixel count alone.
#include <cstdint>
#include <new>
#include <cstring>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "platform/imaging/deflate.h"
#include "tolvane.h"

namespace tvn {

namespace {

constexpr int kMaxRun = 255;
constexpr uint64_t kHighBytes = 0xFF00FF00FF00FF00ull;

// The largest line whose worst-case record size (5 bytes a pixel) still
// fits the int32 byte count the encoders return.
constexpr int32_t kMaxColourLine = INT32_MAX / 5;
constexpr int32_t kMaxGreyLine = INT32_MAX / 2;

inline uint64_t HighBytesOf(const uint16_t* px) {
  uint64_t v;
  std::memcpy(&v, px, sizeof v);
  return v & kHighBytes;
}

inline void EmitColour(uint8_t* rec, int run, const uint16_t* px) {
  rec[0] = uint8_t(run);
  rec[1] = uint8_t(px[0] >> 8);
  rec[2] = uint8_t(px[1] >> 8);
  rec[3] = uint8_t(px[2] >> 8);
  rec[4] = uint8_t(px[3] >> 8);
}

int32_t EncodeColour(const uint16_t* line, uint8_t* out, int32_t count) {
  if (!line || !out || count <= 0 || count > kMaxColourLine) return 0;
  int64_t written = 0;
  const uint16_t* runStart = line;
  uint64_t runValue = HighBytesOf(line);
  int run = 1;
  for (int32_t i = 1; i < count; ++i) {
    const uint16_t* px = line + int64_t(i) * 4;
    const uint64_t v = HighBytesOf(px);
    if (v == runValue && run < kMaxRun) {
      ++run;
      continue;
    }
    EmitColour(out + written, run, runStart);
    written += 5;
    runStart = px;
    runValue = v;
    run = 1;
  }
  EmitColour(out + written, run, runStart);
  return int32_t(written + 5);
}

int32_t EncodeGrey(const uint16_t* line, uint8_t* out, int32_t count) {
  if (!line || !out || count <= 0 || count > kMaxGreyLine) return 0;
  int64_t written = 0;
  uint8_t runValue = uint8_t(line[0] >> 8);
  int run = 1;
  for (int32_t i = 1; i < count; ++i) {
    const uint8_t v = uint8_t(line[i] >> 8);
    if (v == runValue && run < kMaxRun) {
      ++run;
      continue;
    }
    out[written] = uint8_t(run);
    out[written + 1] = runValue;
    written += 2;
    runValue = v;
    run = 1;
  }
  out[written] = uint8_t(run);
  out[written + 1] = runValue;
  return int32_t(written + 2);
}

// The decoders stop when `count` pixels are written, and also after `count`
// records: every valid encoding of a count-pixel line has at most count
// records, so this bounds the reads to the encoder's worst-case buffer even
// when a stream is padded with zero-length records (which write nothing but
// still use up a record). Pixels no record reached keep their old values.
void DecodeColour(const uint8_t* records, uint16_t* line, int32_t count) {
  if (!records || !line || count <= 0) return;
  int64_t pos = 0;
  for (int64_t r = 0; r < count && pos < count; ++r) {
    const uint8_t* rec = records + r * 5;
    int64_t n = rec[0];
    if (n == 0) continue;
    if (pos + n > count) n = count - pos;
    const uint16_t R = uint16_t(rec[1] << 8), G = uint16_t(rec[2] << 8);
    const uint16_t B = uint16_t(rec[3] << 8), A = uint16_t(rec[4] << 8);
    uint16_t* px = line + pos * 4;
    for (int64_t k = 0; k < n; ++k, px += 4) {
      px[0] = R;
      px[1] = G;
      px[2] = B;
      px[3] = A;
    }
    pos += n;
  }
}

void DecodeGrey(const uint8_t* records, uint16_t* line, int32_t count) {
  if (!records || !line || count <= 0) return;
  int64_t pos = 0;
  for (int64_t r = 0; r < count && pos < count; ++r) {
    const uint8_t* rec = records + r * 2;
    int64_t n = rec[0];
    if (n == 0) continue;
    if (pos + n > count) n = count - pos;
    const uint16_t v = uint16_t(rec[1] << 8);
    for (int64_t k = 0; k < n; ++k) line[pos + k] = v;
    pos += n;
  }
}

// Row `row` of a layer as PageWidth pixels at row * PageWidth, or null when
// the row is off the page or the layer is too small to hold it.
uint16_t* LayerRow(int32_t layer, int32_t row) {
  LayerRecord* L = LayerAt(layer);
  if (!L || row < 0 || row >= PageHeight || PageWidth <= 0) return nullptr;
  if (L->width < PageWidth || row >= L->height || int64_t(L->stride) < int64_t(L->width) * 4) return nullptr;
  return L->pixels + int64_t(row) * PageWidth * 4;
}

uint16_t* MaskRow(int32_t row) {
  if (!MaskPlane || row < 0 || row >= PageHeight || PageWidth <= 0) return nullptr;
  return MaskPlane + int64_t(row) * PageWidth;
}

// Frees a working block on every way out of a guarded body.
struct OwnedBlock {
  uint8_t* p;
  ~OwnedBlock() { FreeBlock(p); }
};

}  // namespace

}  // namespace tvn

using namespace tvn;

extern "C" {

int32_t TVN_RLECompressRGBA64ToRGBA32(const uint16_t* line, uint8_t* out, int32_t count) {
  return Guard("RLECompressRGBA64ToRGBA32", int32_t(0), [&] { return EncodeColour(line, out, count); });
}

void TVN_RLEUncompressRGBA32ToRGBA64(const uint8_t* records, uint16_t* line, int32_t count) {
  Guard("RLEUncompressRGBA32ToRGBA64", [&] { DecodeColour(records, line, count); });
}

int32_t TVN_RLECompressG16ToG8(const uint16_t* line, uint8_t* out, int32_t count) {
  return Guard("RLECompressG16ToG8", int32_t(0), [&] { return EncodeGrey(line, out, count); });
}

void TVN_RLEUncompressG8ToG16(const uint8_t* records, uint16_t* line, int32_t count) {
  Guard("RLEUncompressG8ToG16", [&] { DecodeGrey(records, line, count); });
}

int32_t TVN_GetRGBA32LayerLineRLE(uint8_t* out, int32_t layer, int32_t row) {
  return Guard("GetRGBA32LayerLineRLE", int32_t(0), [&]() -> int32_t {
    if (!out) return 0;
    const uint16_t* px = LayerRow(layer, row);
    return px ? EncodeColour(px, out, PageWidth) : 0;
  });
}

void TVN_PutRGBA32LayerLineRLE(const uint8_t* records, int32_t layer, int32_t row) {
  Guard("PutRGBA32LayerLineRLE", [&] {
    if (!records) return;
    if (uint16_t* px = LayerRow(layer, row)) DecodeColour(records, px, PageWidth);
  });
}

int32_t TVN_GetMaskLineRLE(uint8_t* out, int32_t row) {
  return Guard("GetMaskLineRLE", int32_t(0), [&]() -> int32_t {
    if (!out) return 0;
    const uint16_t* m = MaskRow(row);
    return m ? EncodeGrey(m, out, PageWidth) : 0;
  });
}

void TVN_PutMaskLineRLE(const uint8_t* records, int32_t row) {
  Guard("PutMaskLineRLE", [&] {
    if (!records) return;
    if (uint16_t* m = MaskRow(row)) DecodeGrey(records, m, PageWidth);
  });
}

int32_t TVN_GetRGBA32LayerCompressed(uint8_t* out, int32_t reserved, int32_t capacity, int32_t layer,
                                     int32_t setting) {
  return Guard("GetRGBA32Layer", int32_t(0), [&]() -> int32_t {
    if (!LayerAt(layer) || !out || capacity <= 0) return 0;
    const int64_t bytes = PagePixels() * 4;
    if (bytes <= 0) return 0;
    OwnedBlock page{x_NewCharUndoReduce(bytes)};
    // Out of memory is the guard's failure (text and 0), not a silent 0.
    if (!page.p) throw std::bad_alloc();
    TVN_GetRGBA32Layer(page.p, PageWidth * 4, layer);
    return int32_t(imaging::zdeflate(page.p, bytes, out, capacity, setting));
  });
}

void TVN_LoadRGBA32LayerCompressed(const uint8_t* block, int32_t reserved, int32_t length, int32_t layer) {
  Guard("LoadRGBA32LayerCompressed", [&] {
    const LayerRecord* L = LayerAt(layer);
    if (!L || !block || length <= 0) return;
    const int32_t w = L->width, h = L->height;
    const int64_t bytes = int64_t(w) * h * 4;
    if (w <= 0 || h <= 0) return;
    OwnedBlock image{x_NewCharUndoReduce(bytes)};
    // A load that cannot get its buffer has failed: it must not pass for
    // one that was done.
    if (!image.p) throw std::bad_alloc();
    // Only a complete, intact block that holds exactly the layer's pixels is
    // loaded; anything else leaves the layer as it was.
    if (imaging::zinflate(block, length, image.p, bytes, 0) != bytes) return;
    TVN_LoadRGBA32Layer(image.p, w * 4, layer, 0, 0, w, h, 0);
  });
}

}  // extern "C"
