// GIF output: the colour quantiser, the one-frame writer and the
// multi-frame writer, all through giflib on our own destination stream.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/imaging/codecs.h"

namespace tvn::imaging {
namespace {

// ---- Median cut over a 5-5-5 histogram ------------------------------------------------------

struct Box {
  int lo[3], hi[3];  // inclusive cell bounds per channel, 0..31
  // Pixels, not cells, inside the bounds; Shrink sets it.
  int64_t count;
};

// Keeps the top five bits of each channel: (255, 128, 0) gives 31 << 10 | 16 << 5 | 0 = 32256.
int Cell(const uint8_t* p) { return ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3); }

// Pulls the bounds in to the cells that hold pixels and recounts them. Split relies on this: its
// side lengths then measure real colour spread, and the first and last slice along each axis are
// never empty. A box without pixels keeps its bounds and gets count 0.
void Shrink(Box& b, const std::vector<uint32_t>& hist) {
  int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
  int64_t n = 0;
  for (int r = b.lo[0]; r <= b.hi[0]; ++r)
    for (int g = b.lo[1]; g <= b.hi[1]; ++g)
      for (int bl = b.lo[2]; bl <= b.hi[2]; ++bl) {
        const uint32_t c = hist[size_t((r << 10) | (g << 5) | bl)];
        if (!c) continue;
        n += c;
        const int v[3] = {r, g, bl};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
      }
  b.count = n;
  if (n)
    for (int k = 0; k < 3; ++k) b.lo[k] = lo[k], b.hi[k] = hi[k];
}

// Splits the box along its longest side at the median of its pixels.
bool Split(Box& b, Box& other, const std::vector<uint32_t>& hist) {
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (b.hi[k] - b.lo[k] > b.hi[axis] - b.lo[axis]) axis = k;
  // The longest side being one cell means the whole box is one cell, which cannot be divided.
  if (b.hi[axis] == b.lo[axis]) return false;
  std::array<int64_t, 32> slice{};
  for (int r = b.lo[0]; r <= b.hi[0]; ++r)
    for (int g = b.lo[1]; g <= b.hi[1]; ++g)
      for (int bl = b.lo[2]; bl <= b.hi[2]; ++bl) {
        const int v[3] = {r, g, bl};
        slice[size_t(v[axis])] += hist[size_t((r << 10) | (g << 5) | bl)];
      }
  int64_t acc = 0;
  int cut = b.lo[axis];
  // Stopping before the last slice leaves at least one for the other half. Slices of 5, 1, 1 and 3
  // pixels (count 10) cut after the first, as 5 * 2 >= 10.
  for (int v = b.lo[axis]; v < b.hi[axis]; ++v) {
    acc += slice[size_t(v)];
    cut = v;
    if (acc * 2 >= b.count) break;
  }
  // The copy must be taken before b is narrowed, as other needs the old upper bound.
  other = b;
  b.hi[axis] = cut;
  other.lo[axis] = cut + 1;
  Shrink(b, hist);
  Shrink(other, hist);
  return true;
}

// ---- giflib on a stdio stream ---------------------------------------------------------------

int GifWriteStream(GifFileType* gif, const GifByteType* buf, int len) {
  // UserData is the FILE* handed to EGifOpen; a count below len tells giflib that the write
  // failed.
  return int(std::fwrite(buf, 1, size_t(len), static_cast<FILE*>(gif->UserData)));
}

// Builds all 256 entries even when fewer are in use, as giflib takes only power-of-two sizes; a
// null palette gives an all-black table. The caller frees the result.
ColorMapObject* MakeMap(const uint8_t* palette) {
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* e = palette ? palette + i * 4 : nullptr;
    colours[i].Red = e ? e[0] : 0;
    colours[i].Green = e ? e[1] : 0;
    colours[i].Blue = e ? e[2] : 0;
  }
  return GifMakeMapObject(256, colours);
}

bool PutFrame(GifFileType* gif, const uint8_t* plane, int w, int h, int rowBytes, int left, int top,
              const uint8_t* palette) {
  // Without a palette the frame gets no local colour table and is shown with the global one.
  ColorMapObject* map = palette ? MakeMap(palette) : nullptr;
  if (palette && !map) return false;
  bool ok = EGifPutImageDesc(gif, left, top, w, h, false, map) == GIF_OK;
  GifFreeMapObject(map);
  // The cast is there because giflib's parameter is not const; the first failed line ends the
  // loop.
  for (int y = 0; y < h && ok; ++y)
    ok = EGifPutLine(gif, const_cast<GifPixelType*>(plane + int64_t(y) * rowBytes), w) == GIF_OK;
  return ok;
}

// Owns the giflib handle from construction on: finish closes it, or the destructor does if finish
// was not called. The screen size is kept to check each frame against it.
class MultiGif final : public MultiGifWriter {
 public:
  explicit MultiGif(GifFileType* gif, int w, int h) : gif_(gif), w_(w), h_(h) {}
  ~MultiGif() override {
    if (gif_) EGifCloseFile(gif_, nullptr);
  }
  bool add_frame(const uint8_t* plane, int w, int h, int rowBytes, int left, int top, int delay, int transparent,
                 int disposal, const uint8_t* palette) override {
    // A frame refused here has written nothing and does not set failed_, so the caller may go on
    // with another frame. The sums are 64-bit so that a large offset cannot wrap past the screen
    // check.
    if (!gif_ || failed_ || !plane || w <= 0 || h <= 0 || rowBytes < w || left < 0 || top < 0 ||
        int64_t(left) + w > w_ || int64_t(top) + h > h_)
      return false;
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = std::clamp(disposal, 0, 3);
    gcb.UserInputFlag = false;
    gcb.DelayTime = std::clamp(delay, 0, 65535);
    gcb.TransparentColor = transparent >= 0 && transparent < 256 ? transparent : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    // The control block applies to the image that follows it, so it goes first; when it fails, the
    // frame is not attempted.
    failed_ = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(n), ext) != GIF_OK ||
              !PutFrame(gif_, plane, w, h, rowBytes, left, top, palette);
    return !failed_;
  }
  bool finish() override {
    if (!gif_) return false;
    int error = 0;
    // Closing comes first in the test, so the handle is closed even after a failed frame.
    const bool ok = EGifCloseFile(gif_, &error) == GIF_OK && !failed_;
    // Keeps the destructor from closing the handle again, and makes later add_frame and finish
    // calls return false.
    gif_ = nullptr;
    return ok;
  }

 private:
  GifFileType* gif_;
  int w_, h_;
  // Stays set once a write fails, because the stream may then end in the middle of a block.
  bool failed_ = false;
};

GifFileType* OpenGif(FILE* f, int w, int h, const uint8_t* globalPalette) {
  // GIF stores the screen sides in 16 bits.
  if (!f || w <= 0 || h <= 0 || w > 65535 || h > 65535) return nullptr;
  int error = 0;
  GifFileType* gif = EGifOpen(f, GifWriteStream, &error);
  if (!gif) return nullptr;
  // Must come before the screen descriptor, which writes the version into the file; the extension
  // blocks need GIF89a.
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = MakeMap(globalPalette);
  const bool ok = map && EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK;
  GifFreeMapObject(map);
  if (!ok) {
    EGifCloseFile(gif, &error);
    return nullptr;
  }
  return gif;
}

}  // namespace

// Tries an exact palette first and falls back to median cut when the colours do not fit. The
// fallback works on 32768 histogram cells rather than on pixels, so all pixels of a cell end up
// with the same entry.
int quantize_rgb_to_8bit(const uint8_t* rgb, int w, int h, int rowBytes, uint8_t* plane, int planeRowBytes,
                         int maxColours, uint8_t* palette) {
  if (!rgb || !plane || !palette || w <= 0 || h <= 0 || int64_t(rowBytes) < int64_t(w) * 3 || planeRowBytes < w ||
      maxColours < 1 || maxColours > 256)
    return 0;
  std::memset(palette, 0, 1024);
  // Few colours: kept exactly, in order of first appearance.
  std::unordered_map<uint32_t, int> exact;
  bool fits = true;
  for (int y = 0; y < h && fits; ++y) {
    const uint8_t* s = rgb + int64_t(y) * rowBytes;
    for (int x = 0; x < w && fits; ++x, s += 3) {
      const uint32_t key = (uint32_t(s[0]) << 16) | (uint32_t(s[1]) << 8) | s[2];
      if (exact.count(key)) continue;
      // Reached only by a colour not seen before, so a picture with exactly maxColours colours
      // still fits.
      if (int(exact.size()) == maxColours) {
        fits = false;
        break;
      }
      const int i = int(exact.size());
      exact.emplace(key, i);
      palette[i * 4 + 0] = s[0];
      palette[i * 4 + 1] = s[1];
      palette[i * 4 + 2] = s[2];
    }
  }
  if (fits) {
    // The first pass saw every pixel, so each lookup finds its key and operator[] adds nothing.
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = rgb + int64_t(y) * rowBytes;
      uint8_t* d = plane + int64_t(y) * planeRowBytes;
      for (int x = 0; x < w; ++x, s += 3)
        d[x] = uint8_t(exact[(uint32_t(s[0]) << 16) | (uint32_t(s[1]) << 8) | s[2]]);
    }
    return int(exact.size());
  }
  exact.clear();

  std::vector<uint32_t> hist(32768, 0);
  // Sums of the full 8-bit samples, so entries can be true means rather than cell centres; 64 bits
  // because a large flat picture would overflow 32.
  std::vector<std::array<uint64_t, 3>> sums(32768, {0, 0, 0});
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = rgb + int64_t(y) * rowBytes;
    for (int x = 0; x < w; ++x, s += 3) {
      const int c = Cell(s);
      ++hist[size_t(c)];
      for (int k = 0; k < 3; ++k) sums[size_t(c)][size_t(k)] += s[k];
    }
  }
  std::vector<Box> boxes;
  boxes.push_back(Box{{0, 0, 0}, {31, 31, 31}, 0});
  Shrink(boxes[0], hist);
  while (int(boxes.size()) < maxColours) {
    // The most populous box that can still be split.
    int best = -1;
    for (int i = 0; i < int(boxes.size()); ++i) {
      const Box& b = boxes[size_t(i)];
      // Single-cell boxes are passed over however populous they are, or they would be picked again
      // and again and stop the splitting early.
      if (b.lo[0] == b.hi[0] && b.lo[1] == b.hi[1] && b.lo[2] == b.hi[2]) continue;
      if (best < 0 || b.count > boxes[size_t(best)].count) best = i;
    }
    // Every box is down to one cell, so the palette ends up with fewer than maxColours entries.
    if (best < 0) break;
    Box other{};
    if (!Split(boxes[size_t(best)], other, hist)) break;
    // Added only after Split has returned: growing the vector may move the boxes and would
    // invalidate the reference passed to it.
    boxes.push_back(other);
  }
  // Each entry is the mean colour of its box's pixels.
  std::vector<uint8_t> cellIndex(32768, 0);
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    uint64_t acc[3] = {0, 0, 0};
    for (int r = b.lo[0]; r <= b.hi[0]; ++r)
      for (int g = b.lo[1]; g <= b.hi[1]; ++g)
        for (int bl = b.lo[2]; bl <= b.hi[2]; ++bl) {
          const size_t c = size_t((r << 10) | (g << 5) | bl);
          for (int k = 0; k < 3; ++k) acc[k] += sums[c][size_t(k)];
          cellIndex[c] = uint8_t(i);
        }
    for (int k = 0; k < 3; ++k) palette[i * 4 + size_t(k)] = b.count ? uint8_t(acc[k] / uint64_t(b.count)) : 0;
  }
  // Nearest entry per cell (the boxes' own cells map to their box, which is
  // nearest to the cell mean in all but rare cases; searching every entry
  // for the cells in use keeps the result exact at a small cost).
  for (size_t c = 0; c < hist.size(); ++c) {
    if (!hist[c]) continue;
    // The cell's own mean colour is matched, and the division is sound because empty cells were
    // skipped.
    const int m[3] = {int(sums[c][0] / hist[c]), int(sums[c][1] / hist[c]), int(sums[c][2] / hist[c])};
    // The start value is above the largest possible distance, 3 * 255 * 255 = 195075; on a tie the
    // lower index wins.
    int best = 0, bestD = 1 << 30;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const int dr = m[0] - palette[i * 4], dg = m[1] - palette[i * 4 + 1], db = m[2] - palette[i * 4 + 2];
      const int d = dr * dr + dg * dg + db * db;
      if (d < bestD) bestD = d, best = int(i);
    }
    cellIndex[c] = uint8_t(best);
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = rgb + int64_t(y) * rowBytes;
    uint8_t* d = plane + int64_t(y) * planeRowBytes;
    for (int x = 0; x < w; ++x, s += 3) d[x] = cellIndex[size_t(Cell(s))];
  }
  return int(boxes.size());
}

int write_gif_8bit(const char* path, const uint8_t* plane, int w, int h, int planeRowBytes, const uint8_t* palette) {
  if (!path || !plane || !palette || w <= 0 || h <= 0 || planeRowBytes < w) return 0;
  FileDest dest;
  if (!dest.open(path)) return 0;
  GifFileType* gif = OpenGif(dest.file(), w, h, palette);
  if (!gif) return 0;
  int error = 0;
  // The null palette makes the frame use the global table, which OpenGif has just built from the
  // same palette.
  const bool ok = PutFrame(gif, plane, w, h, planeRowBytes, 0, 0, nullptr);
  // giflib must finish before dest.close, since closing writes the trailer to the same stream. It
  // also runs when the frame failed, so that the handle is released.
  if (EGifCloseFile(gif, &error) != GIF_OK || !ok) return 0;
  return dest.close() ? 1 : 0;
}

std::unique_ptr<MultiGifWriter> init_write_multiframe_gif(FILE* f, int w, int h, const uint8_t* globalPalette,
                                                          int loopCount) {
  GifFileType* gif = OpenGif(f, w, h, globalPalette);
  if (!gif) return nullptr;
  // The writer owns the handle from here, so the null return below closes it through the
  // destructor.
  auto writer = std::make_unique<MultiGif>(gif, w, h);
  // The NETSCAPE2.0 application block: sub-block 1 holds the loop count.
  const uint16_t loops = uint16_t(std::clamp(loopCount, 0, 65535));
  const GifByteType app[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // The count is stored low byte first: 300 becomes 0x2C, 0x01.
  const GifByteType sub[3] = {1, GifByteType(loops & 0xFF), GifByteType(loops >> 8)};
  // The loop block belongs after the global colour table and before the first frame, so it is
  // written here and not in add_frame.
  const bool ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                  EGifPutExtensionBlock(gif, sizeof app, app) == GIF_OK &&
                  EGifPutExtensionBlock(gif, sizeof sub, sub) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
  if (!ok) return nullptr;
  return writer;
}

}  // namespace tvn::imaging
