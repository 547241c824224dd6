// Run-length line records, the layer and mask line calls, and the
// whole-layer compressed blocks.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "fixture.h"
#include "platform/imaging/deflate.h"
#include "tolvane.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

// Checks three layers of packing, from the bare line codecs through the row calls on a page to
// whole-layer zlib blocks. A record is a run length of 1 to 255 followed by the high bytes of one
// pixel, four for colour and one for grey, so low bytes are lost on the way. Helpers build lines
// of 16-bit channels and encode them with a guard byte behind the output. The page tests put
// layers straight into the table, take a snapshot, make the call and compare, which shows both
// what was written and what stayed. The last test drives the deflate pair directly.
Words Pixels(std::initializer_list<std::array<uint16_t, 4>> px) {
  Words w;
  for (const auto& p : px) w.insert(w.end(), p.begin(), p.end());
  return w;
}

Bytes EncodeColour(const Words& line) {
  // The worst case is one five-byte record per pixel; the extra byte is a guard. The line must
  // hold whole pixels, as its size is divided by 4.
  Bytes out(line.size() / 4 * 5 + 1, 0xEE);
  const int32_t n = TVN_RLECompressRGBA64ToRGBA32(line.data(), out.data(), int32_t(line.size() / 4));
  // If the encoder wrote a byte just behind the length it reports, the guard value there would be
  // gone.
  EXPECT_EQ(out[n], 0xEE) << "wrote past the reported length";
  out.resize(n);
  return out;
}

Bytes EncodeGrey(const Words& line) {
  // Grey needs at most two bytes per sample, a length and a value, plus the guard byte.
  Bytes out(line.size() * 2 + 1, 0xEE);
  const int32_t n = TVN_RLECompressG16ToG8(line.data(), out.data(), int32_t(line.size()));
  EXPECT_EQ(out[n], 0xEE) << "wrote past the reported length";
  out.resize(n);
  return out;
}

// ---- Codecs ----------------------------------------------------------------

TEST(RLECodec, LongRunBreaksAt255) {
  // 300 equal pixels do not fit the one-byte run length, so they split into 255 + 45.
  const Words line = [] {
    Words w;
    for (int i = 0; i < 300; ++i) w.insert(w.end(), {0x1234, 0x56FF, 0x9A00, 0xFFFF});
    return w;
  }();
  EXPECT_EQ(EncodeColour(line), (Bytes{255, 0x12, 0x56, 0x9A, 0xFF, 45, 0x12, 0x56, 0x9A, 0xFF}));

  Words grey(300, 0xAB01);
  EXPECT_EQ(EncodeGrey(grey), (Bytes{255, 0xAB, 45, 0xAB}));

  const Bytes rec = EncodeColour(line);
  // Decoding puts the stored byte in the high half and 0 in the low half, so 0x1234 returns as
  // 0x1200 and 0xFFFF as 0xFF00.
  Words back(300 * 4, 0);
  TVN_RLEUncompressRGBA32ToRGBA64(rec.data(), back.data(), 300);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(back[i * 4 + 0], 0x1200) << i;
    ASSERT_EQ(back[i * 4 + 1], 0x5600) << i;
    ASSERT_EQ(back[i * 4 + 2], 0x9A00) << i;
    ASSERT_EQ(back[i * 4 + 3], 0xFF00) << i;
  }
}

// Equal pixels join only when they are neighbours. Four alternating pixels take four records, 20
// bytes in colour and 8 in grey, which is the worst case a caller's buffer must hold.
TEST(RLECodec, AlternatingPixelsAreSingleRecords) {
  const Words line = Pixels({{0x0100, 0x0200, 0x0300, 0xFF00},
                             {0x0400, 0x0500, 0x0600, 0x0000},
                             {0x0100, 0x0200, 0x0300, 0xFF00},
                             {0x0400, 0x0500, 0x0600, 0x0000}});
  EXPECT_EQ(EncodeColour(line), (Bytes{1, 1, 2, 3, 0xFF, 1, 4, 5, 6, 0, 1, 1, 2, 3, 0xFF, 1, 4, 5, 6, 0}));
  EXPECT_EQ(EncodeGrey({0x1000, 0x2000, 0x1000, 0x2000}), (Bytes{1, 0x10, 1, 0x20, 1, 0x10, 1, 0x20}));
}

TEST(RLECodec, OnlyHighBytesAreCompared) {
  // 0x12FF and 0x1200 differ in the low byte alone, so they form one run of 2.
  EXPECT_EQ(EncodeGrey({0x12FF, 0x1200}), (Bytes{2, 0x12}));
  Words back(2, 0);
  const Bytes rec{2, 0x12};
  TVN_RLEUncompressG8ToG16(rec.data(), back.data(), 2);
  EXPECT_EQ(back, (Words{0x1200, 0x1200}));

  // A difference in one channel's high byte alone breaks a colour run.
  EXPECT_EQ(EncodeColour(Pixels({{0x10FF, 0x2001, 0x3080, 0x40FF}, {0x1000, 0x2000, 0x3000, 0x4000}})),
            (Bytes{2, 0x10, 0x20, 0x30, 0x40}));
  // Only alpha differs here, 0x40 against 0x41, and that is enough to start a new record.
  EXPECT_EQ(EncodeColour(Pixels({{0x1000, 0x2000, 0x3000, 0x4000}, {0x1000, 0x2000, 0x3000, 0x4100}})),
            (Bytes{1, 0x10, 0x20, 0x30, 0x40, 1, 0x10, 0x20, 0x30, 0x41}));
}

TEST(RLECodec, OnePixelLineAndBadArguments) {
  EXPECT_EQ(EncodeColour(Pixels({{0xFFFF, 0x0101, 0x8000, 0x7FFF}})), (Bytes{1, 0xFF, 0x01, 0x80, 0x7F}));
  EXPECT_EQ(EncodeGrey({0x3456}), (Bytes{1, 0x34}));

  // This line serves first as the encoder's source and then as the decoder's target. Its unchanged
  // value at the end shows that the refused decodes wrote nothing.
  Words line(8, 0x1111);
  Bytes out(16, 0);
  EXPECT_EQ(TVN_RLECompressRGBA64ToRGBA32(nullptr, out.data(), 2), 0);
  EXPECT_EQ(TVN_RLECompressRGBA64ToRGBA32(line.data(), nullptr, 2), 0);
  EXPECT_EQ(TVN_RLECompressRGBA64ToRGBA32(line.data(), out.data(), 0), 0);
  EXPECT_EQ(TVN_RLECompressRGBA64ToRGBA32(line.data(), out.data(), -3), 0);
  EXPECT_EQ(TVN_RLECompressG16ToG8(nullptr, out.data(), 2), 0);
  EXPECT_EQ(TVN_RLECompressG16ToG8(line.data(), nullptr, 2), 0);
  EXPECT_EQ(TVN_RLECompressG16ToG8(line.data(), out.data(), 0), 0);
  TVN_RLEUncompressRGBA32ToRGBA64(nullptr, line.data(), 2);
  TVN_RLEUncompressG8ToG16(out.data(), nullptr, 2);
  TVN_RLEUncompressG8ToG16(out.data(), line.data(), -1);
  EXPECT_EQ(line, Words(8, 0x1111));
}

TEST(RLECodec, RunIsCutAtTheEndOfTheLine) {
  // 3 pixels, then a record of 10 with only 4 pixels left.
  const Bytes colour{3, 1, 2, 3, 4, 10, 5, 6, 7, 8};
  Words line(8 * 4, 0xBEEF);
  // The line has room for 8 pixels but the count is 7. After the run of 3, the record of 10 is cut
  // to 4, and the eighth pixel acts as a guard.
  TVN_RLEUncompressRGBA32ToRGBA64(colour.data(), line.data(), 7);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(line[i * 4 + 3], 0x0400) << i;
  for (int i = 3; i < 7; ++i) EXPECT_EQ(line[i * 4 + 0], 0x0500) << i;
  for (int c = 0; c < 4; ++c) EXPECT_EQ(line[7 * 4 + c], 0xBEEF) << "pixel past the count written";

  const Bytes grey{3, 0x11, 10, 0x22};
  Words g(8, 0xBEEF);
  TVN_RLEUncompressG8ToG16(grey.data(), g.data(), 7);
  EXPECT_EQ(g, (Words{0x1100, 0x1100, 0x1100, 0x2200, 0x2200, 0x2200, 0x2200, 0xBEEF}));
}

TEST(RLECodec, ZeroLengthRecordsAreSkippedWithinARecordBudget) {
  // Zero-length records write nothing but count against the one record per
  // pixel a line can have: a stream of only zeros ends after `count` records.
  {
    Bytes grey(4 * 2, 0);
    grey.insert(grey.end(), {4, 0x77});  // beyond the budget: never read
    Words g(4, 0xBEEF);
    // Four pixels allow four records, which is exactly the zeros. The fifth record would fill the
    // line with 0x7700 if it were read.
    TVN_RLEUncompressG8ToG16(grey.data(), g.data(), 4);
    EXPECT_EQ(g, Words(4, 0xBEEF));

    Bytes colour(4 * 5, 0);
    colour.insert(colour.end(), {4, 1, 1, 1, 1});
    Words c(16, 0xBEEF);
    TVN_RLEUncompressRGBA32ToRGBA64(colour.data(), c.data(), 4);
    EXPECT_EQ(c, Words(16, 0xBEEF));
  }
  {
    // Within the budget, zero records between runs are simply skipped.
    const Bytes grey{0, 9, 2, 0x10, 0, 9, 2, 0x20};
    // Two empty records and two runs of 2 use exactly the four records that four pixels allow.
    Words g(4, 0);
    TVN_RLEUncompressG8ToG16(grey.data(), g.data(), 4);
    EXPECT_EQ(g, (Words{0x1000, 0x1000, 0x2000, 0x2000}));
  }
  {
    // A record buffer exactly the encoder's worst case for the line is all a
    // decoder may read (the sanitizer build checks this heap block's end).
    const Bytes zeros(3 * 5, 0);
    Words c(12, 0xBEEF);
    TVN_RLEUncompressRGBA32ToRGBA64(zeros.data(), c.data(), 3);
    EXPECT_EQ(c, Words(12, 0xBEEF));
    const Bytes gzeros(3 * 2, 0);
    Words g(3, 0xBEEF);
    TVN_RLEUncompressG8ToG16(gzeros.data(), g.data(), 3);
    EXPECT_EQ(g, Words(3, 0xBEEF));
  }
}

TEST(RLECodec, RoundTripOfAMixedLine) {
  Words line;
  for (int i = 0; i < 700; ++i) {
    // The high byte is 3 * (i / 7), cut to 8 bits, and so constant over seven pixels. The low byte
    // is at most 99 + 2 = 101 and does not carry into it, so the noise cannot break a run.
    const uint16_t v = uint16_t((i / 7) * 0x0301 + (i % 3));  // runs of 7, noisy low bytes
    // Alpha changes at pixel 350, which is 50 * 7, so it falls on the border between two runs.
    line.insert(line.end(), {v, uint16_t(v ^ 0x5500), 0x8000, uint16_t(i < 350 ? 0xFFFF : 0)});
  }
  const Bytes rec = EncodeColour(line);
  ASSERT_EQ(rec.size() % 5, 0u);
  Words back(line.size(), 0);
  TVN_RLEUncompressRGBA32ToRGBA64(rec.data(), back.data(), 700);
  for (size_t i = 0; i < line.size(); ++i) ASSERT_EQ(back[i], line[i] & 0xFF00) << i;
}

// ---- Line calls on the page -------------------------------------------------

class RLELine : public PageTest {
 protected:
  // A layer slot with its own pixels, freed with the page.
  LayerRecord& MakeLayer(int32_t slot, int32_t w, int32_t h) {
    // The record is filled by hand, so tests can have layers that do not match the page size. The
    // slot must be empty, because its old pixel pointer is simply overwritten.
    LayerRecord& L = tvn::LayerTable[slot];
    L.pixels = tvn::x_NewShortUndoReduce(int64_t(w) * h * 4);
    L.width = w;
    L.height = h;
    // Counted in 16-bit values, four to a pixel, not in bytes.
    L.stride = w * 4;
    L.lockAlpha = 0;
    // The high byte is i % 200 and the low byte runs from 7 to 206. As it is never 0, a write that
    // drops low bytes shows up in a snapshot, and neighbouring pixels have different high bytes.
    for (int64_t i = 0; i < int64_t(w) * h * 4; ++i) L.pixels[i] = uint16_t(0x0101 * (i % 200) + 7);
    return L;
  }
  static Words Snapshot(const LayerRecord& L) {
    // A copy sized by the layer's own width and height, so it still holds the old values after the
    // layer is changed.
    return Words(L.pixels, L.pixels + int64_t(L.width) * L.height * 4);
  }
};

TEST_F(RLELine, LayerRowRoundTrip) {
  LayerRecord& L = MakeLayer(2, width_, height_);
  for (int x = 0; x < width_; ++x) {
    uint16_t* p = MutPx(2, x, 3);
    // The row becomes three runs: 10 pixels of one colour, 2 of the next, and 4 with that same
    // colour but an alpha high byte of 0. The last split comes from alpha alone, and three records
    // make the 15 bytes.
    const uint16_t v = x < 10 ? 0x12FF : 0x3400;
    p[0] = v, p[1] = 0x0000, p[2] = 0xFFFF, p[3] = uint16_t(x < 12 ? 0xFF80 : 0x0080);
  }
  const Words before = Snapshot(L);
  Bytes out(width_ * 5, 0);
  const int32_t n = TVN_GetRGBA32LayerLineRLE(out.data(), 2, 3);
  ASSERT_EQ(n, 15);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + n),
            (Bytes{10, 0x12, 0, 0xFF, 0xFF, 2, 0x34, 0, 0xFF, 0xFF, 4, 0x34, 0, 0xFF, 0}));

  // The records of row 3 go into row 5, so a write to the wrong row would be seen in either place.
  TVN_PutRGBA32LayerLineRLE(out.data(), 2, 5);
  const Words after = Snapshot(L);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      for (int c = 0; c < 4; ++c) {
        const int64_t i = (int64_t(y) * width_ + x) * 4 + c;
        // Row 5 must equal row 3 without its low bytes. The pixels with alpha 0 keep their colour
        // here, whereas loading a compressed block clears them.
        const uint16_t want = y == 5 ? uint16_t(before[(3 * width_ + x) * 4 + c] & 0xFF00) : before[i];
        ASSERT_EQ(after[i], want) << x << "," << y << " c" << c;
      }
}

TEST_F(RLELine, RowsOffThePageAndBadLayersDoNothing) {
  LayerRecord& L = MakeLayer(2, width_, height_);
  const Words before = Snapshot(L);
  const std::vector<uint16_t> mask(tvn::MaskPlane, tvn::MaskPlane + tvn::PagePixels());
  Bytes out(width_ * 5, 0xEE);
  // A full row of black, fully transparent one-pixel records. If a refused call decoded it after
  // all, the layer snapshot would change.
  const Bytes records = [&] {
    Bytes r;
    for (int i = 0; i < width_; ++i) r.insert(r.end(), {1, 0, 0, 0, 0});
    return r;
  }();

  // The cases are just above the page, just below it, and a row so large that row times stride no
  // longer fits 32 bits.
  for (int32_t row : {-1, height_, 1 << 30}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(TVN_GetRGBA32LayerLineRLE(out.data(), 2, row), 0);
    EXPECT_EQ(TVN_GetMaskLineRLE(out.data(), row), 0);
    TVN_PutRGBA32LayerLineRLE(records.data(), 2, row);
    TVN_PutMaskLineRLE(records.data(), row);
  }
  // Below the table, an empty slot, and one past the last slot, 271.
  for (int32_t slot : {-1, 3, 272}) {  // 3 is empty
    EXPECT_EQ(TVN_GetRGBA32LayerLineRLE(out.data(), slot, 0), 0);
    TVN_PutRGBA32LayerLineRLE(records.data(), slot, 0);
  }
  EXPECT_EQ(TVN_GetRGBA32LayerLineRLE(nullptr, 2, 0), 0);
  EXPECT_EQ(TVN_GetMaskLineRLE(nullptr, 0), 0);
  TVN_PutRGBA32LayerLineRLE(nullptr, 2, 0);
  TVN_PutMaskLineRLE(nullptr, 0);

  EXPECT_EQ(Snapshot(L), before);
  EXPECT_EQ(std::vector<uint16_t>(tvn::MaskPlane, tvn::MaskPlane + tvn::PagePixels()), mask);
  // A refused read must leave the caller's buffer alone as well as return 0.
  EXPECT_EQ(out, Bytes(width_ * 5, 0xEE));
}

TEST_F(RLELine, LayerTooSmallForThePageRowIsRefused) {
  // A row on the page is 16 pixels, so a 15-pixel layer is refused for whichever row is asked. The
  // shallow layer is wide enough and is refused only from row 2 on.
  LayerRecord& narrow = MakeLayer(2, width_ - 1, height_);
  LayerRecord& shallow = MakeLayer(3, width_, 2);
  const Words n0 = Snapshot(narrow), s0 = Snapshot(shallow);
  Bytes out(width_ * 5, 0);
  // The run of 255 is longer than the row, so a decoder let loose on the narrow layer would fill
  // 16 pixels and spill into the next row.
  const Bytes records{255, 9, 9, 9, 9};
  EXPECT_EQ(TVN_GetRGBA32LayerLineRLE(out.data(), 2, 0), 0);
  TVN_PutRGBA32LayerLineRLE(records.data(), 2, height_ - 1);
  EXPECT_EQ(TVN_GetRGBA32LayerLineRLE(out.data(), 3, 2), 0);
  TVN_PutRGBA32LayerLineRLE(records.data(), 3, 5);
  EXPECT_EQ(Snapshot(narrow), n0);
  EXPECT_EQ(Snapshot(shallow), s0);
  // Rows the shallow layer has still work.
  EXPECT_EQ(TVN_GetRGBA32LayerLineRLE(out.data(), 3, 1), 5 * width_);
}

TEST_F(RLELine, MaskRowDropsLowBytes) {
  ASSERT_NE(tvn::MaskPlane, nullptr);
  // A fresh mask is all 0xFFFF.
  Bytes out(width_ * 2, 0);
  // 16 equal values make one record, hence two bytes.
  ASSERT_EQ(TVN_GetMaskLineRLE(out.data(), 3), 2);
  EXPECT_EQ(out[0], width_);
  EXPECT_EQ(out[1], 0xFF);
  // Writing a row back to where it came from still changes it: 0xFFFF becomes 0xFF00.
  TVN_PutMaskLineRLE(out.data(), 3);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      ASSERT_EQ(tvn::MaskPlane[y * width_ + x], y == 3 ? 0xFF00 : 0xFFFF) << x << "," << y;

  // One different value in the middle splits the row into 4 + 1 + 11, three records and six bytes.
  tvn::MaskPlane[7 * width_ + 4] = 0x1234;
  ASSERT_EQ(TVN_GetMaskLineRLE(out.data(), 7), 6);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{4, 0xFF, 1, 0x12, 11, 0xFF}));
}

TEST_F(RLELine, NoMaskPlane) {
  uint16_t* saved = tvn::MaskPlane;
  tvn::MaskPlane = nullptr;
  Bytes out(width_ * 2, 0);
  EXPECT_EQ(TVN_GetMaskLineRLE(out.data(), 0), 0);
  TVN_PutMaskLineRLE(out.data(), 0);
  // The pointer goes back in place, because the page would otherwise lose track of its mask
  // memory.
  tvn::MaskPlane = saved;
}

// ---- Compressed layer blocks ---------------------------------------------------

class RLECompressed : public RLELine {
 protected:
  // Pixel (x, y) of the source layer: varied colours with noisy low bytes;
  // every fifth pixel is fully transparent (alpha high byte 0) but coloured.
  static std::array<uint16_t, 4> Source(int x, int y) {
    const uint16_t r = uint16_t(x * 0x1111 + y), g = uint16_t(y * 0x2003), b = uint16_t((x ^ y) * 0x0F0F);
    // The transparent case keeps 0xFF in the low byte, so a test for a whole word of 0 would miss
    // it. The other alphas run from 0x407F to 0xB87F over the 16 columns and do not wrap.
    const uint16_t a = (x + y * 3) % 5 == 0 ? uint16_t(0x00FF) : uint16_t(0x4000 + x * 0x0800 + 0x7F);
    return {r, g, b, a};
  }
  void FillSource(int32_t slot) {
    MakeLayer(slot, width_, height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const auto s = Source(x, y);
        // Eight bytes are one pixel of four 16-bit channels.
        std::memcpy(MutPx(slot, x, y), s.data(), 8);
      }
  }
  Bytes Compress(int32_t slot, int32_t setting = 6) {
    // Twice the 512 raw bytes of the page plus 256, which leaves room even for level 0, where the
    // output is larger than the input.
    Bytes out(width_ * height_ * 8 + 256, 0);
    const int32_t n = TVN_GetRGBA32LayerCompressed(out.data(), 0, int32_t(out.size()), slot, setting);
    // A refused call gives an empty vector, so the tests check the size before they use the block.
    out.resize(n > 0 ? n : 0);
    return out;
  }
};

TEST_F(RLECompressed, BlockIsAZlibStreamOfPageRGBA32) {
  FillSource(2);
  const Bytes block = Compress(2);
  ASSERT_GT(block.size(), 0u);
  Bytes raw(width_ * height_ * 4, 0);
  uLongf rawLen = raw.size();
  // The system's zlib unpacks the block, so the format is checked without the engine's own reader.
  ASSERT_EQ(uncompress(raw.data(), &rawLen, block.data(), block.size()), Z_OK);
  ASSERT_EQ(rawLen, raw.size());
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      // Pixels with alpha 0 still have their colour in the block. Clearing them is the loader's
      // work, not the packer's.
      const auto s = Source(x, y);
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(raw[(y * width_ + x) * 4 + c], s[c] >> 8) << x << "," << y << " c" << c;
    }
}

TEST_F(RLECompressed, RoundTripClearsTransparentPixelsAndLowBytes) {
  FillSource(2);
  LayerRecord& dst = MakeLayer(3, width_, height_);
  dst.lockAlpha = 0;
  const Bytes block = Compress(2);
  ASSERT_GT(block.size(), 0u);
  TVN_LoadRGBA32LayerCompressed(block.data(), 0, int32_t(block.size()), 3);
  // Counts the transparent pixels, so the test cannot pass without having gone through that
  // branch.
  int transparent = 0;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const auto s = Source(x, y);
      const uint16_t* p = Px(3, x, y);
      if ((s[3] >> 8) == 0) {
        ++transparent;
        for (int c = 0; c < 4; ++c) ASSERT_EQ(p[c], 0) << x << "," << y;
      } else {
        for (int c = 0; c < 4; ++c) ASSERT_EQ(p[c], s[c] & 0xFF00) << x << "," << y << " c" << c;
      }
    }
  EXPECT_GT(transparent, 0);
}

TEST_F(RLECompressed, SettingIsTheClampedLevel) {
  FillSource(2);
  const Bytes stored = Compress(2, 0);
  const Bytes best = Compress(2, 9);
  ASSERT_GT(stored.size(), 0u);
  ASSERT_GT(best.size(), 0u);
  EXPECT_GT(stored.size(), size_t(width_ * height_ * 4));  // level 0 stores
  EXPECT_LT(best.size(), stored.size());
  // 99 is cut down to 9, and -7 is brought up to -1, which zlib takes as its default level.
  EXPECT_EQ(Compress(2, 99), best);
  EXPECT_EQ(Compress(2, -7), Compress(2, -1));
}

TEST_F(RLECompressed, BadBlocksLeaveTheLayerUnchanged) {
  FillSource(2);
  LayerRecord& dst = MakeLayer(3, width_, height_);
  // The target holds its own pattern. A loader that copied rows while still unpacking would damage
  // it before finding the error, so the stream must prove good before the first pixel is written.
  const Words before = Snapshot(dst);
  const Bytes block = Compress(2);
  ASSERT_GT(block.size(), 8u);

  Bytes corrupt = block;
  corrupt[corrupt.size() / 2] ^= 0x5A;
  Bytes badChecksum = block;
  // The last byte belongs to the Adler-32 checksum at the end of a zlib stream; the image data
  // before it stays intact.
  badChecksum.back() ^= 0x01;
  Bytes shortImage(64, 0);  // a valid stream of fewer bytes than the layer holds
  uLongf shortLen = shortImage.size();
  const Bytes few(100, 0x42);
  // 100 bytes unpack without error, but a 16 x 8 layer needs 512.
  ASSERT_EQ(compress(shortImage.data(), &shortLen, few.data(), few.size()), Z_OK);
  shortImage.resize(shortLen);
  const Bytes garbage(50, 0x99);

  struct Case {
    const char* what;
    const Bytes* bytes;
    int32_t length;
  } cases[] = {
      {"corrupt", &corrupt, int32_t(corrupt.size())},
      {"bad checksum", &badChecksum, int32_t(badChecksum.size())},
      {"truncated by one", &block, int32_t(block.size()) - 1},
      {"truncated by half", &block, int32_t(block.size()) / 2},
      {"short image", &shortImage, int32_t(shortImage.size())},
      {"garbage", &garbage, int32_t(garbage.size())},
      {"zero length", &block, 0},
      {"negative length", &block, -5},
  };
  for (const Case& c : cases) {
    TVN_LoadRGBA32LayerCompressed(c.bytes->data(), 0, c.length, 3);
    EXPECT_EQ(Snapshot(dst), before) << c.what;
  }
  TVN_LoadRGBA32LayerCompressed(nullptr, 0, 100, 3);
  TVN_LoadRGBA32LayerCompressed(block.data(), 0, int32_t(block.size()), 4);    // empty slot
  TVN_LoadRGBA32LayerCompressed(block.data(), 0, int32_t(block.size()), 272);  // out of range
  EXPECT_EQ(Snapshot(dst), before);
}

TEST_F(RLECompressed, CapacityTooSmallOrNoLayerGivesZero) {
  FillSource(2);
  const Bytes block = Compress(2);
  ASSERT_GT(block.size(), 1u);
  Bytes out(block.size(), 0);
  // One byte too few must fail outright, not return a cut stream. The same call with the exact
  // size succeeds two lines below.
  EXPECT_EQ(TVN_GetRGBA32LayerCompressed(out.data(), 0, int32_t(block.size()) - 1, 2, 6), 0);
  EXPECT_EQ(TVN_GetRGBA32LayerCompressed(out.data(), 0, 4, 2, 6), 0);
  EXPECT_EQ(TVN_GetRGBA32LayerCompressed(out.data(), 0, int32_t(block.size()), 2, 6), int32_t(block.size()));
  EXPECT_EQ(TVN_GetRGBA32LayerCompressed(out.data(), 0, 0, 2, 6), 0);
  EXPECT_EQ(TVN_GetRGBA32LayerCompressed(out.data(), 0, -1, 2, 6), 0);
  EXPECT_EQ(TVN_GetRGBA32LayerCompressed(nullptr, 0, 1000, 2, 6), 0);
  EXPECT_EQ(TVN_GetRGBA32LayerCompressed(out.data(), 0, int32_t(out.size()), 5, 6), 0);
  EXPECT_EQ(TVN_GetRGBA32LayerCompressed(out.data(), 0, int32_t(out.size()), -1, 6), 0);
}

TEST_F(RLECompressed, AllocationFailureAndExceptions) {
  FillSource(2);
  LayerRecord& dst = MakeLayer(3, width_, height_);
  const Words before = Snapshot(dst);
  // Packed before a fault is set, so the load calls below have a good block and can fail for no
  // reason other than the fault.
  const Bytes block = Compress(2);
  Bytes out(block.size() + 64, 0);

  tvn::fault::FailAllocations(0, 1000);
  EXPECT_EQ(TVN_GetRGBA32LayerCompressed(out.data(), 0, int32_t(out.size()), 2, 6), 0);
  TVN_LoadRGBA32LayerCompressed(block.data(), 0, int32_t(block.size()), 3);
  EXPECT_EQ(Snapshot(dst), before);
  tvn::fault::ResetAllocations();

  TVN_SetLastError("");
  tvn::fault::ArmThrow(1);
  EXPECT_EQ(TVN_GetRGBA32LayerCompressed(out.data(), 0, int32_t(out.size()), 2, 6), 0);
  // The recorded text is shorter than the name of the call, so code that searches for the full
  // name will not find it.
  EXPECT_STREQ(TVN_GetLastError(), "GetRGBA32Layer Excpt");
  // The first throw used up the countdown, so the load needs one of its own.
  tvn::fault::ArmThrow(1);
  TVN_LoadRGBA32LayerCompressed(block.data(), 0, int32_t(block.size()), 3);
  EXPECT_STREQ(TVN_GetLastError(), "LoadRGBA32LayerCompressed Excpt");
  EXPECT_EQ(Snapshot(dst), before);
}

// ---- The deflate routine pair ------------------------------------------------------

TEST(RLEDeflate, RefusesWhatDoesNotFitOrIsIncomplete) {
  Bytes src(5000);
  // Mixes a fast and a slow pattern, so the data is neither constant nor a plain ramp.
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i * 7) ^ (i >> 5));
  Bytes packed(src.size() + 100);
  const int64_t n = tvn::imaging::zdeflate(src.data(), int64_t(src.size()), packed.data(), int64_t(packed.size()), 6);
  ASSERT_GT(n, 0);
  // A buffer one byte short gives 0, not a partial length.
  EXPECT_EQ(tvn::imaging::zdeflate(src.data(), int64_t(src.size()), packed.data(), n - 1, 6), 0);

  Bytes back(src.size());
  // The return value is the unpacked length. With a target of twice the size it is still 5000, so
  // callers must use it and not their own capacity.
  EXPECT_EQ(tvn::imaging::zinflate(packed.data(), n, back.data(), int64_t(back.size()), 0), int64_t(src.size()));
  EXPECT_EQ(back, src);
  Bytes roomy(src.size() * 2);
  EXPECT_EQ(tvn::imaging::zinflate(packed.data(), n, roomy.data(), int64_t(roomy.size()), 0), int64_t(src.size()));
  // Output that does not fit and input that ends early both count as failure, even when a single
  // byte is missing.
  EXPECT_EQ(tvn::imaging::zinflate(packed.data(), n, back.data(), int64_t(back.size()) - 1, 0), 0);
  EXPECT_EQ(tvn::imaging::zinflate(packed.data(), n - 1, back.data(), int64_t(back.size()), 0), 0);
  // Two bytes are just the zlib header, with no data block behind it.
  EXPECT_EQ(tvn::imaging::zinflate(packed.data(), 2, back.data(), int64_t(back.size()), 0), 0);
  EXPECT_EQ(tvn::imaging::zinflate(nullptr, n, back.data(), int64_t(back.size()), 0), 0);
  EXPECT_EQ(tvn::imaging::zdeflate(src.data(), -1, packed.data(), int64_t(packed.size()), 6), 0);
}

}  // namespace
