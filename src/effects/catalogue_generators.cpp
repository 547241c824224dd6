// Catalogue rows: pattern generators, the pattern-script explorer, the
// clipboard fill, scripted backgrounds, texturize and displacement
// families, the Lua filter and the plug-in row.
//
// The generators are one ISL pass each over the refreshed layer: the
// texture-script library draws the pattern and lays it over the picture
// with the blend index the row passes. The scripted rows render a texture
// script into a tile, size it and repeat it over the page. A script that is
// missing, cannot be read, does not compile, fails while running or runs
// past its time budget leaves the layer as it was; the library's reason
// goes to the message sink.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/new_rgba.h"
#include "core/pixel_formats.h"
#include "core/state.h"
#include "effects/catalogue.h"
#include "effects/plugins.h"
#include "io/clipboard.h"
#include "layers/compositor.h"
#include "platform/imaging/channels.h"
#include "platform/imaging/overlay.h"
#include "platform/imaging/relief_glow.h"
#include "platform/imaging/resample.h"
#include "platform/imaging/tone.h"
#include "platform/isl/isl.h"
#include "platform/isl/script_tile.h"
#include "tolvane.h"

namespace tvn::effects {

namespace {

// Merge modes that TexturizeBump passes to MergeRGBA64: flag1 zero takes 27, anything else takes
// 28.
constexpr int32_t kModeTexturize = 27;
constexpr int32_t kModeTexturize2 = 28;

// ---- generators ---------------------------------------------------------

// The blend index handed to the library: 0 is the normal blend (12), 1..12
// are the library's indices 0..11, anything else passes as it is.
int32_t BlendIndex(int32_t p8) {
  // The order of the tests matters little, but the shift does: p8 of 1 gives 0 and 12 gives 11, so
  // 12 comes out only for p8 of 0. From 13 up there is no shift.
  if (p8 == 0) return 12;
  if (p8 >= 1 && p8 <= 12) return p8 - 1;
  return p8;
}

// Shapes a generator draws scale with the page: one per thousand pixels for
// points, one per ten thousand for the larger shapes.
int64_t PageCount(const EffectCall& call, int64_t per) {
  // The width is widened first, so the product is formed in 64 bits. The division rounds down: a
  // 1920 x 1080 page has 2,073,600 pixels, giving 2073 per thousand and 207 per ten thousand. A
  // tiny page would give 0, which max lifts to 1 so that the slider still has something to
  // multiply.
  return std::max<int64_t>(1, int64_t(call.W) * call.H / per);
}
int64_t N1(const EffectCall& call) { return PageCount(call, 1000); }
int64_t N2(const EffectCall& call) { return PageCount(call, 10000); }

// Drops the fraction towards zero, so 2.9 becomes 2 and -2.9 becomes -2. The result stays a double
// because IslValue pairs are built from doubles here.
double Trunc(double v) { return std::trunc(v); }

// Values are collected as (index, value) pairs; a generator with a colour
// appends red, green, blue at three consecutive indices.
struct Values {
  // The fullest lists, those of Lines and Rectangles, hold 13 pairs, so 24 leaves room.
  IslValue v[24];
  size_t n = 0;
  Values& add(int32_t index, double value) {
    // A pair past the end of the array is dropped without notice; raise the array size before a
    // generator needs more than 24 pairs.
    if (n < sizeof(v) / sizeof(v[0])) v[n++] = {index, value};
    return *this;
  }
  Values& colour(const EffectCall& call, int32_t first) {
    // With p7 at zero the call's colour is ignored and the shapes are drawn white (255, 255, 255).
    const bool own = call.p7 != 0;
    add(first, own ? call.red : 255);
    add(first + 1, own ? call.green : 255);
    return add(first + 2, own ? call.blue : 255);
  }
};

// The refresh has to come before the pass, which works on the layer's current picture. The pairs
// stay in the generator's local Values, so the pointer handed on is good only until that generator
// returns.
void Generate(int32_t effect, const Values& values) {
  RefreshSrc();
  IslPass(effect, values.v, values.n);
}

// The count follows the page: with 207 from N2 and f1 at 10, index 4 receives 2070. The factor on
// f4 turns a percentage into degrees, so 50 becomes 180. Index numbers belong to effect 1 and
// differ between effects, so a list can't be copied to another generator unchanged.
void Lines(EffectCall& c) {
  Values v;
  v.add(14, BlendIndex(c.p8)).add(3, c.seed).add(4, Trunc(double(N2(c)) * c.f1)).add(5, Trunc(c.f2 * 10.0));
  v.add(18, Trunc(c.f3)).add(6, Trunc(c.f4 * 0.01 * 360)).add(7, Trunc(c.f5 * 0.25)).add(17, Trunc(c.f6));
  v.add(15, c.flag1).add(16, c.flag2).colour(c, 8);
  Generate(1, v);
}

// The one generator that counts with N1: a 1000 x 1000 page with f1 at 2 gives 2000 points, where
// N2 would give 200.
void Points(EffectCall& c) {
  Values v;
  v.add(12, BlendIndex(c.p8)).add(3, c.seed).add(4, Trunc(double(N1(c)) * c.f1)).add(5, Trunc(c.f2 * 0.25));
  v.add(14, Trunc(c.f3)).add(13, c.flag1).colour(c, 6);
  Generate(43, v);
}

// Uses the index layout of Lines, except that index 6 is left unset and the sliders after f3 move
// up by one.
void Circles(EffectCall& c) {
  Values v;
  v.add(14, BlendIndex(c.p8)).add(3, c.seed).add(4, Trunc(double(N2(c)) * c.f1)).add(5, Trunc(c.f2 * 10.0));
  v.add(18, Trunc(c.f3)).add(7, Trunc(c.f4 * 0.25)).add(17, Trunc(c.f5)).add(15, c.flag1).add(16, c.flag2);
  v.colour(c, 8);
  Generate(2, v);
}

// Index 6 holds a second size here, scaled by 10 like the first at index 5, where Lines has its
// angle.
void Rectangles(EffectCall& c) {
  Values v;
  v.add(14, BlendIndex(c.p8)).add(3, c.seed).add(4, Trunc(double(N2(c)) * c.f1)).add(5, Trunc(c.f2 * 10.0));
  v.add(6, Trunc(c.f3 * 10.0)).add(18, Trunc(c.f4)).add(7, Trunc(c.f5 * 0.25)).add(17, Trunc(c.f6));
  v.add(15, c.flag1).add(16, c.flag2).colour(c, 8);
  Generate(3, v);
}

void Splines(EffectCall& c) {
  Values v;
  v.add(15, BlendIndex(c.p8)).add(3, c.seed).add(4, Trunc(double(N2(c)) * c.f1)).add(5, Trunc(c.f2 * 0.64));
  v.add(7, Trunc(c.f3 * 10.0)).add(18, Trunc(c.f4)).add(8, Trunc(c.f5 * 0.25)).add(17, Trunc(c.f6));
  v.add(16, c.flag1).colour(c, 9);
  Generate(4, v);
}

// Index 16 takes the f5 slider here, not flag2 as in Lines; flag2 is not read.
void Worms(EffectCall& c) {
  Values v;
  v.add(14, BlendIndex(c.p8)).add(3, c.seed).add(4, Trunc(double(N2(c)) * c.f1)).add(5, Trunc(c.f2 * 10.0));
  v.add(6, Trunc(c.f3 * 10.0)).add(7, Trunc(c.f4 * 0.25)).add(16, Trunc(c.f5)).add(15, c.flag1).colour(c, 8);
  Generate(37, v);
}

// The value at index 4 does not grow with the page: it is f1 plus 4, so a slider at zero still
// passes 4.
void Fibers(EffectCall& c) {
  Values v;
  v.add(16, BlendIndex(c.p8)).add(3, c.seed).add(4, Trunc(c.f1 + 4.0)).add(5, Trunc(c.f2 * 10.0));
  v.add(6, Trunc(c.f3 * 0.25)).add(12, Trunc(c.f4)).add(7, Trunc(c.f5 * 0.25)).add(11, Trunc(c.f6));
  v.colour(c, 8);
  Generate(59, v);
}

// f2 goes to index 19 with no scaling, while f4 is cut to a tenth, so f4 values below 10 all reach
// the library as 0.
void Trees(EffectCall& c) {
  Values v;
  v.add(15, BlendIndex(c.p8)).add(3, c.seed).add(4, Trunc(double(N2(c)) * c.f1)).add(19, Trunc(c.f2));
  v.add(5, Trunc(c.f3 * 10.0)).add(6, Trunc(c.f4 * 0.1)).add(8, Trunc(c.f5 * 0.25)).add(17, Trunc(c.f6));
  v.add(16, c.flag1).colour(c, 9);
  Generate(58, v);
}

void GenerateNoise(EffectCall& c) {
  Values v;
  v.add(13, BlendIndex(c.p8)).add(3, c.seed);
  // With flag2 set, the grain is a percentage of the page: f1 at 50 on a page 800 wide gives 401.
  // Otherwise f1 and f2 are taken directly. The added 1 keeps the size from reaching zero when a
  // slider is at zero.
  if (c.flag2 != 0) {
    v.add(4, Trunc(c.f1 * 0.01 * c.W + 1.0)).add(5, Trunc(c.f2 * 0.01 * c.H + 1.0));
  } else {
    v.add(4, Trunc(c.f1 + 1.0)).add(5, Trunc(c.f2 + 1.0));
  }
  v.add(6, Trunc(c.f3)).add(14, c.flag1).colour(c, 7);
  Generate(21, v);
}

// Only the count follows the page size; f2 is multiplied by ten whatever the page.
void Blobs(EffectCall& c) {
  Values v;
  v.add(13, BlendIndex(c.p8)).add(3, c.seed).add(4, Trunc(double(N2(c)) * c.f1)).add(5, Trunc(c.f2 * 10.0));
  v.add(14, c.flag1).colour(c, 7);
  Generate(20, v);
}

// The single slider is multiplied by five, so f1 of 20 passes 100; the page size plays no part.
void Plasma(EffectCall& c) {
  Values v;
  v.add(11, BlendIndex(c.p8)).add(3, c.seed).add(4, Trunc(c.f1 * 5.0)).add(12, c.flag1).colour(c, 5);
  Generate(5, v);
}

// No seed is passed. The float factor lies just above one third, so a multiple of three is not
// truncated one short: 3 gives 1 and 99 gives 33. For f3 and f4 the factor is 2.5, so 100 gives
// 250.
void SinePlasma(EffectCall& c) {
  Values v;
  v.add(13, BlendIndex(c.p8)).add(3, Trunc(c.f1 * 0.33333334f)).add(4, Trunc(c.f2 * 0.33333334f));
  v.add(5, Trunc(c.f3 * 2.5)).add(6, Trunc(c.f4 * 2.5)).colour(c, 7);
  Generate(24, v);
}

// Reads no sliders; the seed, flag1, the blend index and the colour are its whole input.
void FractalPlasma(EffectCall& c) {
  Values v;
  v.add(10, BlendIndex(c.p8)).add(3, c.seed).add(11, c.flag1).colour(c, 4);
  Generate(55, v);
}

// The added 1 makes a slider at zero ask for one cell rather than none.
void PerlinNoise(EffectCall& c) {
  Values v;
  v.add(12, BlendIndex(c.p8)).add(3, c.seed).add(4, Trunc(c.f1 + 1.0)).add(5, Trunc(c.f2 + 1.0));
  v.add(13, c.flag1).colour(c, 6);
  Generate(11, v);
}

// Here p7 is a value of its own at index 6 and not the switch for an own colour, so colour() must
// not be called. Both sizes are raised to at least 1 before truncation; 0.4 would otherwise become
// 0.
void Pattern(EffectCall& c) {
  const float f1 = std::max(c.f1, 1.0f), f2 = std::max(c.f2, 1.0f);
  Values v;
  v.add(10, BlendIndex(c.p8)).add(3, Trunc(f1)).add(4, Trunc(f2)).add(12, Trunc(c.f3)).add(5, Trunc(c.f4 * 0.25));
  v.add(11, Trunc(c.f5)).add(6, c.p7).add(13, c.flag1);
  Generate(42, v);
}

// ---- tiles ----------------------------------------------------------------

// An RGBA32 picture of its own size; a script's own picture comes from
// isl::render_script_tile, which reports a script that fails to the sink.
using Tile = isl::ScriptTile;
using isl::render_script_tile;

// The tile resized to tw x th (at least 1 a side); filter 8 when the width
// grows or stays, else 15. Empty when the resize fails.
Tile ResizeTile(const Tile& from, int32_t tw, int32_t th, int filter) {
  Tile to;
  // Refuses an empty source and a side that is zero, negative or above kMaxPageSide before any
  // memory is taken.
  if (from.empty() || tw <= 0 || th <= 0 || tw > kMaxPageSide || th > kMaxPageSide) return to;
  to.px.assign(size_t(tw) * size_t(th) * 4, 0);
  if (!imaging::resize(from.px.data(), from.w, from.h, from.w * 4, to.px.data(), tw, th, tw * 4, 4, filter, 0)) {
    // The zeroed pixels are cleared again so that callers testing empty() see the failure. The
    // sides are set only after success.
    to.px.clear();
    return to;
  }
  to.w = tw;
  to.h = th;
  return to;
}

// Only the width is compared, and its choice serves both directions: 100 to 200 uses Lanczos, 100
// to 60 uses area averaging.
int ScaleFilter(int32_t tw, int32_t sw) { return tw >= sw ? imaging::kFilterLanczos3 : imaging::kFilterAreaAverage; }

// Repeats the tile over the page-sized image, its first copy at (x0, y0).
void RepeatTile(uint8_t* image, const Tile& tile, int32_t x0, int32_t y0) {
  if (!image || tile.empty()) return;
  const int32_t W = PageWidth, H = PageHeight;
  // On a page 500 wide a tile of 200 lands at 0, 200 and 400, so the last copy runs over the edge
  // and overlay_image has to clip it. The start may be negative, but a positive one would leave a
  // strip at the left or top uncovered.
  for (int32_t x = x0; x < W; x += tile.w)
    for (int32_t y = y0; y < H; y += tile.h)
      imaging::overlay_image(image, W, H, 4, W * 4, tile.px.data(), tile.w, tile.h, tile.w * 4, x, y, 1.0, 0);
}

// The count is in pixels, not bytes; only the fourth byte of each is written.
void OpaqueAlpha(uint8_t* image, int64_t pixels) {
  for (int64_t i = 0; i < pixels; ++i) image[i * 4 + 3] = 255;
}

int64_t PagePixelCount() { return int64_t(PageWidth) * PageHeight; }

// The product is capped at a million while still a double, because converting a double too large
// for int32_t is undefined. ResizeTile does the real check against kMaxPageSide. The lower bound
// works too: 0.01 of 256 is 2.56, which becomes 4.
int32_t ScaledSide(double scale, int32_t side) { return std::max<int32_t>(4, int32_t(std::min(scale * side, 1.0e6))); }

// Sets the current layer's lock-alpha for the scope when asked.
struct LockAlphaFor {
  // Null when the lock was not asked for or there is no layer with pixels; the destructor then
  // restores nothing. The layer must outlive this object.
  LayerRecord* layer;
  uint8_t saved = 0;
  explicit LockAlphaFor(bool on) : layer(on ? CurrentWithPixels() : nullptr) {
    if (layer) saved = layer->lockAlpha, layer->lockAlpha = 1;
  }
  // Restoring in the destructor covers early returns as well, so a layer the user had already
  // locked stays locked.
  ~LockAlphaFor() {
    if (layer) layer->lockAlpha = saved;
  }
};

// ---- Pattern Explorer ---------------------------------------------------

char PatternCachePath[1024];
// The unmodified picture of the script named by PatternCachePath; the two are replaced together.
Tile PatternCache;

// Runs one numbered effect over the tile in its own bracket; the tile keeps
// whatever the library leaves.
void TileEffect(Tile& tile, int32_t effect, std::initializer_list<IslValue> values) {
  const isl::Bracket bracket;
  // If the bracket or the effect can't be had, the tile goes on unchanged to the next step.
  if (!bracket.ok || !isl::add_effect(effect, 1)) return;
  // The 0 addresses the effect just added, the only one this bracket adds.
  for (const IslValue& v : values) isl::set_effect_value(0, v.index, v.value);
  isl::execute_script_on_image(tile.px.data(), tile.w, tile.h);
}

void RefreshPatternCache(const char* text) {
  // The path alone decides: further calls with the same text reuse the picture and don't run the
  // script again.
  if (!text || std::strcmp(text, PatternCachePath) == 0) return;
  // A path that does not fit the cache's name would be compared cut short
  // next time and so run a different script's cache: it is not cached.
  if (std::strlen(text) >= sizeof(PatternCachePath)) return;
  const isl::Bracket bracket;
  if (!bracket.ok) return;
  Tile tile = render_script_tile(text);
  if (tile.empty()) return;
  // Red and blue are swapped once, before caching, so later calls can lay the tile on the page
  // without converting it.
  imaging::rgba_to_bgra(tile.px.data(), tile.w, tile.h, tile.w * 4);
  // Picture and path are stored last, after every step that can fail, so the path never names a
  // script whose picture was not made.
  PatternCache = std::move(tile);
  std::snprintf(PatternCachePath, sizeof(PatternCachePath), "%s", text);
}

void PatternExplorer(EffectCall& c) {
  RefreshPatternCache(c.text);
  uint8_t* src = Src32();
  if (PatternCache.empty() || !src) return;
  // The effects below work in place, so they get a copy. Without it every call would start from
  // the last call's result and the changes would pile up.
  Tile tile = PatternCache;
  const int32_t w = tile.w, h = tile.h;
  // A slider at 50 is neutral, since 50 * 7.2 - 360 is 0, and the pass is skipped. 75 gives 180
  // and 0 gives -360.
  if (c.f4 != 50.0f) TileEffect(tile, 51, {{3, Trunc(c.f4 * 7.2 - 360.0)}, {4, 100}});
  // One slider above zero is enough to run the pass; the other is then passed as zero.
  if (c.f1 > 0.0f || c.f2 > 0.0f) TileEffect(tile, 16, {{3, Trunc(c.f1 * 10.0)}, {4, Trunc(c.f2)}, {6, 0}, {5, 1}});
  if (c.f3 > 0.0f) {
    // The same amount goes to both directions. An f3 of 30 gives 6; below 5 it truncates to 0,
    // though the pass still runs.
    const double t = Trunc(c.f3 * 0.2);
    TileEffect(tile, 13, {{3, t}, {4, t}, {5, 4}, {6, 4}, {7, 0}, {8, 0}, {9, 1}});
  }
  if (c.flag2 == 1) TileEffect(tile, 6, {{3, 360}, {4, 3}, {5, 3}, {7, 1}});
  if (c.f5 != 50.0f)
    TileEffect(tile, 54, {{3, Trunc(double(w / 50) * c.f5 - w)}, {4, Trunc(double(h / 50) * c.f5 - h)}});
  const int64_t v = int64_t(c.seed * 0.00003051850947599719 * w * h);
  TileEffect(tile, 49, {{3, double(v % w)}, {4, double(v / h)}, {5, c.flag1 != 0 ? 2.0 : 1.0}, {6, 0}});
  // Only shrinks: at 100 or more the tile keeps its size. An f6 of 50 takes a 256 tile to 128, and
  // no side falls below 5. This comes after the effects, so they work at full size.
  if (c.f6 < 100.0f) {
    const double s = c.f6 * 0.01;
    Tile sized = ResizeTile(tile, std::max(5, int32_t(s * w)), std::max(5, int32_t(s * h)), imaging::kFilterBicubic);
    if (sized.empty()) return;
    tile = std::move(sized);
  }
  RepeatTile(src, tile, 0, 0);
  // Must follow the tiling, which could otherwise leave transparent pixels in the page that
  // LoadRGBA takes.
  OpaqueAlpha(src, PagePixelCount());
  LoadRGBA(src);
}

// ---- Clip Fill ------------------------------------------------------------

void ClipFill(EffectCall& c) {
  // An empty clipboard (or one without a picture) fills nothing, even when
  // an earlier import left a picture behind.
  uint8_t* src = Src32();
  if (!src || !io::ReadClipboardIntoNewRGBA() || !NewRGBA) return;
  const double s = c.f1 * 0.01;
  // A slider at exactly 100 skips the resize and both filter calls, and the clipboard picture is
  // tiled as it came.
  if (s != 1.0) {
    // Copied to locals because NewRGBA is released and created again at another size further down.
    const int32_t w = NewRGBAWidth, h = NewRGBAHeight;
    const int32_t tw = std::max<int32_t>(4, int32_t(std::min(s * w, 1.0e6)));
    const int32_t th = std::max<int32_t>(4, int32_t(std::min(s * h, 1.0e6)));
    TVN_AdjustRGBA32PreFilter(NewRGBA, w, h);
    // Bicubic is used as soon as one side, before or after scaling, is under 5 pixels; a 300 x 4
    // strip is such a case.
    const int filter = (w < 5 || h < 5 || tw < 5 || th < 5) ? imaging::kFilterBicubic : imaging::kFilterLanczos3;
    Tile image;
    image.px.assign(NewRGBA, NewRGBA + size_t(w) * size_t(h) * 4);
    image.w = w;
    image.h = h;
    Tile tile = ResizeTile(image, tw, th, filter);
    // The scaled copy now lives in tile, so the old block can go. Releasing before the checks
    // below means their early returns leave no old picture behind.
    ReleaseNewRGBA();
    if (tile.empty()) return;
    // The counterpart of the pre-filter call above; the two enclose the resize and must be kept as
    // a pair.
    TVN_AdjustRGBA32PostFilter(tile.px.data(), tw, th);
    if (!CreateNewRGBA(tw, th)) return;
    std::memcpy(NewRGBA, tile.px.data(), tile.px.size());
  }
  Tile image;
  image.px.assign(NewRGBA, NewRGBA + size_t(NewRGBAWidth) * size_t(NewRGBAHeight) * 4);
  image.w = NewRGBAWidth;
  image.h = NewRGBAHeight;
  RepeatTile(src, image, 0, 0);
  // The page, already covered with copies, goes onto the layer in mode p7 at the strength Q makes
  // of f2.
  MergeWithMode(src, c.p7, Q(c.f2));
  ReleaseNewRGBA();
}

// ---- scripted backgrounds and textures ----------------------------------

void Backgrounds(EffectCall& c) {
  uint8_t* src = Src32();
  if (!src) return;
  Tile tile;
  {
    // The inner block closes the bracket before tiling and merging begin; only the resized tile
    // leaves it.
    const isl::Bracket bracket;
    if (!bracket.ok) return;
    Tile script = render_script_tile(c.text);
    if (script.empty()) return;
    // f1 is a percentage of the script's own size: 50 turns a 512 picture into 256.
    const int32_t tw = ScaledSide(c.f1 * 0.01, script.w), th = ScaledSide(c.f1 * 0.01, script.h);
    imaging::rgba_to_bgra(script.px.data(), script.w, script.h, script.w * 4);
    tile = ResizeTile(script, tw, th, ScaleFilter(tw, script.w));
  }
  if (tile.empty()) return;
  int32_t xOff = 0, yOff = 0;
  if (c.flag2 == 1) {
    // The clock is read in whole seconds, so two runs within the same second start from the same
    // seed and get the same offsets. The offsets lie between 0 and the tile's side minus 1.
    std::srand(unsigned(std::time(nullptr)));
    xOff = std::rand() % tile.w;
    yOff = std::rand() % tile.h;
  }
  // Negated so that the first copy starts off the page and no gap opens: a tile of 100 with an
  // offset of 30 lands at -30, 70, 170 and so on.
  RepeatTile(src, tile, -xOff, -yOff);
  // Has to be in force before MergeWithMode and lasts until the function returns, when the layer's
  // own setting comes back.
  const LockAlphaFor lock(c.flag1 == 1);
  OpaqueAlpha(src, PagePixelCount());
  MergeWithMode(src, c.p7, Q(c.f2));
}

// The texture image of the texturize rows: the script at `text`, scaled by
// `scale`, inverted first when asked, repeated over a page-sized RGBA32
// block. Null when the script gives no picture.
uint8_t* TextureImage(EffectCall& c, double scale, bool invert, bool swapToRgba) {
  // The block comes from the call's scratch memory; the callers use the returned pointer without
  // freeing it.
  uint8_t* texture = Scratch(c, PagePixelCount() * 4);
  if (!texture) return nullptr;
  // Cleared first because the tiles are overlaid on what is already there, and leftover bytes
  // could show through.
  std::memset(texture, 0, size_t(PagePixelCount()) * 4);
  const isl::Bracket bracket;
  if (!bracket.ok) return nullptr;
  Tile script = render_script_tile(c.text);
  if (script.empty()) return nullptr;
  const int32_t tw = ScaledSide(scale, script.w), th = ScaledSide(scale, script.h);
  // Done at the script's own size, before resizing; the channel swap below waits until the resize
  // is done.
  if (invert) imaging::invert_image(script.px.data(), script.w, script.h, 4, script.w * 4, 1);
  Tile tile = ResizeTile(script, tw, th, ScaleFilter(tw, script.w));
  if (tile.empty()) return nullptr;
  if (swapToRgba) imaging::rgba_to_bgra(tile.px.data(), tile.w, tile.h, tile.w * 4);
  RepeatTile(texture, tile, 0, 0);
  return texture;
}

void TexturizeEmboss(EffectCall& c) {
  RefreshSrc();
  // Only the low byte of p9 is tested. The scale is f4 * 0.05, so 20 keeps the script's size and
  // 40 doubles it; without the switch the size is left alone.
  const double scale = (c.p9 & 0xFF) == 1 ? c.f4 * 0.05 : 1.0;
  uint8_t* texture = TextureImage(c, scale, c.flag1 == 1, true);
  if (!texture) return;
  OpaqueAlpha(texture, PagePixelCount());
  // 3.6 and 1/360 cancel to 0.01, so the slider is a percentage of an angle in radians: f1 at 50
  // gives about 3.14 out of 6.28. The elevation below spans half of that, 50 giving about 1.57.
  const double azimuth = c.f1 * 3.6 * 0.002777777777777778 * 6.28;
  const double elevation = c.f2 * 3.6 * 0.002777777777777778 * 3.14;
  const int32_t depth = Trunc32(c.f3 * 0.5);
  // One byte per pixel, holding the grey picture that emboss_rgb reads as its height map.
  uint8_t* plane = Scratch(c, PagePixelCount());
  if (!plane) return;
  const int32_t W = c.W, H = c.H;
  const bool grey = imaging::image_to_grayscale_8bit(texture, W, H, 4, W * 4, plane, W, 0) != 0;
  // Finish24 is called even when Begin24 fails, so the two stay paired on both paths.
  if (!Begin24()) {
    Finish24(false);
    return;
  }
  // A failed grey conversion skips the embossing through the short circuit, and Finish24 is then
  // told false.
  const bool ok = grey && imaging::emboss_rgb(plane, W, H, W, azimuth, elevation, depth, Src24(), W * 3, Dst24(),
                                              W * 3) != 0;
  Finish24(ok);
}

void TexturizeBump(EffectCall& c) {
  RefreshSrc();
  // As in TexturizeEmboss, but the scale slider is f5, because f4 holds the opacity here.
  const double scale = (c.p9 & 0xFF) == 1 ? c.f5 * 0.05 : 1.0;
  uint8_t* texture = TextureImage(c, scale, c.flag2 == 1, false);
  if (!texture) return;
  const int64_t pixels = PagePixelCount();
  // Eight bytes per pixel: four channels of 16 bits for the merge below.
  uint8_t* wide = Scratch(c, pixels * 8);
  LayerRecord* layer = CurrentWithPixels();
  // The merge covers the whole page from the layer's corner at 0, 0, so a layer of any other size
  // is refused; otherwise the loop could run outside its pixels.
  if (!wide || !layer || layer->width != PageWidth || layer->height != PageHeight) return;
  {
    const isl::Bracket bracket;
    // This 27 is an effect number, not the merge mode kModeTexturize. If the bracket or the effect
    // fails, the texture is still merged, only without the bump shading.
    if (bracket.ok && isl::add_effect(27, 1)) {
      // Maps 0 to 1 and 100 to 256, after truncating 256.9.
      isl::set_effect_value(0, 3, Trunc(c.f1 * 2.559 + 1.0));
      isl::set_effect_value(0, 4, Trunc(c.f2 * 0.5 + 1.0));
      // A slider at 50 is neutral: 0 gives -25, 50 gives 0 and 100 gives 25.
      isl::set_effect_value(0, 5, Trunc(c.f3 * 0.5 - 25.0));
      isl::execute_script_on_image(texture, PageWidth, PageHeight);
    }
  }
  OpaqueAlpha(texture, pixels);
  // Must come after OpaqueAlpha, which would overwrite the mask with 255.
  if (MaskEnabled) TVN_ApplyMaskToAlpha_RGBA32(texture);
  uint16_t* wide16 = reinterpret_cast<uint16_t*>(wide);
  RGBA32ToRGBA64(texture, wide16, pixels);
  MergeRGBA64(wide16, 0, 0, PageWidth, PageHeight, PageWidth * 4, nullptr, layer->pixels, 0, 0, layer->stride,
              c.flag1 != 0 ? kModeTexturize2 : kModeTexturize, 0, uint16_t(Q(c.f4)), 255, 1, 0);
}

void DisplacementBump(EffectCall& c) {
  RefreshSrc();
  // Needs the refresh first, as it changes the refreshed picture in place before the displacement
  // reads it.
  Premultiply(Src32());
  TVN_IPLDisplacementBumpISLFile(c.text, c.f1, c.flag1, c.rgb);
}

// ---- external filters ---------------------------------------------------

void LuaFilter(EffectCall& c) {
  // The script gets the integer p values, not the f values that the other rows in this family
  // scale.
  RefreshSrc();
  TVN_LuaFilterRun(c.text, c.seed, c.p1, c.p2, c.p3, c.p4, c.p5, c.p6, c.p7, c.p8, c.flag1, c.flag2, c.flag3,
                   c.flag4, c.flag5, c.p9);
}

void AdobePlugins(EffectCall& c) { RunPhotoshopPlugin(c.text, c.flag1); }

// Shared by the rows for Lines, Circles, Rectangles, Splines and Trees.
constexpr const char* kGeneratorReads = "seed, p1..p6 (sliders), p7 (own colour: red, green, blue), p8 (blend), flag1";

// Each row gives a name, the function to run, a description and the inputs it reads. The five
// names in the Backgrounds group, and in each Texturize and Displacement group, share one function
// that never looks at the name; the script in the call's text makes the difference.
constexpr CatalogueRow kRows[] = {
    {"Lines", Lines, "Random straight lines drawn over the layer", kGeneratorReads},
    {"Points", Points, "Random dots scattered over the layer", "seed, p1..p3, p7, p8, flag1, red, green, blue"},
    {"Circles", Circles, "Random circles drawn over the layer", kGeneratorReads},
    {"Rectangles", Rectangles, "Random rectangles drawn over the layer", kGeneratorReads},
    {"Splines", Splines, "Random smooth curves drawn over the layer", kGeneratorReads},
    {"Worms", Worms, "Random wandering strokes drawn over the layer", "seed, p1..p5, p7, p8, flag1, red, green, blue"},
    {"Fibers", Fibers, "Fine fibres streaked over the layer", "seed, p1..p6, p7, p8, red, green, blue"},
    {"Trees", Trees, "Branching tree shapes grown over the layer", kGeneratorReads},
    {"Generate Noise", GenerateNoise, "Block or smooth random grain over the layer",
     "seed, p1..p3, p7, p8, flag1, flag2 (grain in percent of the page), red, green, blue"},
    {"Blobs", Blobs, "Soft random blobs over the layer", "seed, p1, p2, p7, p8, flag1, red, green, blue"},
    {"Plasma", Plasma, "Seamless plasma clouds over the layer", "seed, p1 (roughness), p7, p8, flag1, red, green, blue"},
    {"Sine Plasma", SinePlasma, "Interfering sine waves over the layer", "p1..p4, p7, p8, red, green, blue"},
    {"Fractal Plasma", FractalPlasma, "Fractal plasma clouds over the layer", "seed, p7, p8, flag1, red, green, blue"},
    {"Generate Perlin Noise", PerlinNoise, "Seamless Perlin noise over the layer",
     "seed, p1, p2 (cells across and down), p7, p8, flag1, red, green, blue"},
    {"Pattern", Pattern, "A repeating geometric pattern over the layer", "p1..p5, p7 (pattern kind), p8, flag1"},
    {"Pattern Explorer", PatternExplorer, "The pattern script's picture, turned, scaled and tiled over the page",
     "text (script), seed, p1..p6, flag1, flag2"},
    {"Clip Fill", ClipFill, "The clipboard picture tiled over the layer with a blend mode",
     "p1 (scale), p2 (opacity), p7 (mode)"},
    {"Backgrounds Material", Backgrounds, "A texture script tiled over the layer with a blend mode",
     "text (script), p1 (scale), p2 (opacity), p7 (mode), flag1 (keep alpha), flag2 (random phase)"},
    {"Backgrounds Nature", Backgrounds, "As Backgrounds Material", "as Backgrounds Material"},
    {"Backgrounds Surface", Backgrounds, "As Backgrounds Material", "as Backgrounds Material"},
    {"Backgrounds Other", Backgrounds, "As Backgrounds Material", "as Backgrounds Material"},
    {"Backgrounds Utility", Backgrounds, "As Backgrounds Material", "as Backgrounds Material"},
    {"Texturize Emboss Material", TexturizeEmboss, "The layer shaded by the relief of a texture script",
     "text (script), p1 (azimuth), p2 (elevation), p3 (depth), p4 (scale when p9 is 1), flag1 (invert), p9"},
    {"Texturize Emboss Nature", TexturizeEmboss, "As Texturize Emboss Material", "as Texturize Emboss Material"},
    {"Texturize Emboss Surface", TexturizeEmboss, "As Texturize Emboss Material", "as Texturize Emboss Material"},
    {"Texturize Emboss Other", TexturizeEmboss, "As Texturize Emboss Material", "as Texturize Emboss Material"},
    {"Texturize Emboss Utility", TexturizeEmboss, "As Texturize Emboss Material", "as Texturize Emboss Material"},
    {"Texturize Bump Material", TexturizeBump, "A bump-shaded texture script texturized onto the layer",
     "text (script), p1..p3 (bump), p4 (opacity), p5 (scale when p9 is 1), flag1 (mode), flag2 (invert), p9"},
    {"Texturize Bump Nature", TexturizeBump, "As Texturize Bump Material", "as Texturize Bump Material"},
    {"Texturize Bump Surface", TexturizeBump, "As Texturize Bump Material", "as Texturize Bump Material"},
    {"Texturize Bump Other", TexturizeBump, "As Texturize Bump Material", "as Texturize Bump Material"},
    {"Texturize Bump Utility", TexturizeBump, "As Texturize Bump Material", "as Texturize Bump Material"},
    {"Displacement Bump Material", DisplacementBump, "The layer displaced by the slopes of a texture script",
     "text (script), p1 (amount), flag1 (random phase), red, green, blue (fill)"},
    {"Displacement Bump Nature", DisplacementBump, "As Displacement Bump Material", "as Displacement Bump Material"},
    {"Displacement Bump Surface", DisplacementBump, "As Displacement Bump Material", "as Displacement Bump Material"},
    {"Displacement Bump Other", DisplacementBump, "As Displacement Bump Material", "as Displacement Bump Material"},
    {"Displacement Bump Utility", DisplacementBump, "As Displacement Bump Material", "as Displacement Bump Material"},
    {"Lua Filter", LuaFilter, "Runs the Lua filter script on the layer",
     "text (script), seed (variant), p1..p6 (sliders), p7, p8 (styles), flag1..flag5, p9 (sixth flag)"},
    {"Adobe Compatible Plug-ins", AdobePlugins, "A filter plug-in through the plug-in host (none on Linux: no change)",
     "text (plug-in), flag1 (keep alpha)"},
};

}  // namespace

// The count is taken from the array itself, so a new row needs no other change here.
const CatalogueFamily kGeneratorAndTextureRows{kRows, sizeof(kRows) / sizeof(kRows[0])};

}  // namespace tvn::effects
