// The paint_ functions. Each one writes its record only while a paint script
// is open: a keyword line, then one line per argument in argument order.
// An argument line holds Lua's own text of the value (strings as they are,
// numbers as "%.14g"); nil, a missing argument, a boolean or a table has no
// text and writes no line, so the record gets shorter. The two colour
// records write their colours as integers trunc(v * 255) instead, unclamped.
//
// Argument texts are taken from the Lua stack (which may convert numbers in
// place and raise a memory error) before anything is written, and nothing
// here holds an object with a destructor: an error leaves by longjmp.
#include "scripting/paint_recorder.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/state.h"
#include "scripting/lua_filter.h"

namespace tvn {

std::FILE* PaintScriptFile = nullptr;

void ClosePaintScript() {
  if (!PaintScriptFile) return;
  std::fclose(PaintScriptFile);
  PaintScriptFile = nullptr;
}

namespace {

constexpr int kMaxArgs = 20;  // paint_filter has the most

// One item: its bytes, then the line end. The file is binary so that the
// CR LF line ends are the same on every platform.
void Item(const char* s, size_t n) {
  if (!PaintScriptFile) return;
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] != '\n') continue;
    std::fwrite(s + start, 1, i - start, PaintScriptFile);
    std::fwrite("\r\n", 1, 2, PaintScriptFile);
    start = i + 1;
  }
  std::fwrite(s + start, 1, n - start, PaintScriptFile);
  std::fwrite("\r\n", 1, 2, PaintScriptFile);
}

void Item(const char* s) { Item(s, std::strlen(s)); }

// trunc(v * 255) as a decimal integer, not clamped. A product without an
// integer (NaN, infinite) writes 0.
void ColourItem(lua_Number v) {
  const double t = std::trunc(v * 255.0);
  char text[64];
  if (!std::isfinite(t))
    std::snprintf(text, sizeof text, "0");
  else if (t > -9.0e18 && t < 9.0e18)
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(t));
  else
    std::snprintf(text, sizeof text, "%.0f", t);
  Item(text);
}

struct Texts {
  const char* text[kMaxArgs];
  size_t length[kMaxArgs];
};

// Lua's text of the arguments first..first+count-1, null where a value has
// none (missing arguments included).
void TakeTexts(lua_State* L, int first, int count, Texts& t) {
  const int top = lua_gettop(L);
  for (int i = 0; i < count; ++i) {
    const int index = first + i;
    t.text[i] = nullptr;
    t.length[i] = 0;
    if (index <= top) t.text[i] = lua_tolstring(L, index, &t.length[i]);
  }
}

void WriteTexts(const Texts& t, int count) {
  for (int i = 0; i < count; ++i)
    if (t.text[i]) Item(t.text[i], t.length[i]);
}

// keyword, a1..an, then the fixed lines of `tail` (null-terminated).
int Record(lua_State* L, const char* keyword, int count, const char* const* tail = nullptr) {
  if (!PaintScriptFile) return 0;
  Texts t;
  TakeTexts(L, 1, count, t);
  Item(keyword);
  WriteTexts(t, count);
  for (; tail && *tail; ++tail) Item(*tail);
  return 0;
}

// ---- File ------------------------------------------------------------------------

int PaintOpen(lua_State* L) {
  Texts seed;
  TakeTexts(L, 1, 1, seed);
  // A script that opens twice gets a fresh file; the earlier handle is
  // closed first rather than left open for the rest of the run.
  ClosePaintScript();
  char path[sizeof(StartDir) + sizeof(kPaintScriptName)];
  std::snprintf(path, sizeof path, "%.*s%s", int(strnlen(StartDir, sizeof(StartDir))), StartDir,
                kPaintScriptName);
  PaintScriptFile = std::fopen(path, "wb");
  if (!PaintScriptFile) return 0;
  Item("1554");
  Item("Description");
  Item("1");
  Item(" ");
  Item("RandomSeed");
  WriteTexts(seed, 1);
  return 0;
}

int PaintClose(lua_State*) {
  if (!PaintScriptFile) return 0;
  Item("ScriptEnd");
  ClosePaintScript();
  return 0;
}

// ---- Strokes ----------------------------------------------------------------------

const char* const kStrokeStartTail[] = {"-1", "SmoothPlot2", "0", "0", "0", "1", "0", nullptr};
const char* const kStrokePosTail[] = {"0", "0", nullptr};
const char* const kStrokeStopTail[] = {"0", "0", "0", "0", "1", "DrawStop", "1", nullptr};

int PaintStrokeStart(lua_State* L) { return Record(L, "DrawStart", 2, kStrokeStartTail); }
int PaintStrokePos(lua_State* L) { return Record(L, "SmoothPlot2", 3, kStrokePosTail); }
int PaintStrokeStop(lua_State* L) { return Record(L, "SmoothPlot2", 0, kStrokeStopTail); }

// ---- Brush ---------------------------------------------------------------------------

int PaintSelectBrush(lua_State* L) { return Record(L, "SelectBrush", 3); }
int PaintBrushSize(lua_State* L) { return Record(L, "SetBrushSize", 1); }
int PaintBrushDensity(lua_State* L) { return Record(L, "SetBrushDensity", 1); }
int PaintBrushOpacity(lua_State* L) { return Record(L, "SetBrushOpacity", 1); }

int PaintBrushColor(lua_State* L) {
  if (!PaintScriptFile) return 0;
  const lua_Number r = lua_tonumber(L, 1), g = lua_tonumber(L, 2), b = lua_tonumber(L, 3);
  Item("SetColor");
  ColourItem(r);
  ColourItem(g);
  ColourItem(b);
  return 0;
}

int PaintSetColorBanks(lua_State* L) {
  if (!PaintScriptFile) return 0;
  Texts first;
  TakeTexts(L, 1, 1, first);
  lua_Number c[12];
  for (int i = 0; i < 12; ++i) c[i] = lua_tonumber(L, 2 + i);
  Item("SetColorBanks");
  WriteTexts(first, 1);
  for (lua_Number v : c) ColourItem(v);
  return 0;
}

// ---- Drawing, buffers, page and mask ----------------------------------------------------

int PaintLine(lua_State* L) { return Record(L, "Line2", 4); }
int PaintSpline(lua_State* L) { return Record(L, "Spline", 8); }
int PaintDab(lua_State* L) { return Record(L, "Dab", 3); }
int PaintFilter(lua_State* L) { return Record(L, "Filter", 20); }
int PaintBufferFromLayer(lua_State* L) { return Record(L, "BufferFromLayer", 1); }
int PaintBufferToLayer(lua_State* L) { return Record(L, "BufferToLayer", 1); }
int PaintBufferCopy(lua_State* L) { return Record(L, "BufferCopy", 2); }
int PaintBufferClear(lua_State* L) { return Record(L, "BufferClear", 1); }
int PaintBufferMergeLayer(lua_State* L) { return Record(L, "BufferMergeLayer", 3); }
int PaintBufferFromMask(lua_State* L) { return Record(L, "BufferFromMask", 1); }
int PaintBufferToMask(lua_State* L) { return Record(L, "BufferToMask", 1); }
int PaintFlipHorizontal(lua_State* L) { return Record(L, "ImageFlipHorizontal", 0); }
int PaintFlipVertical(lua_State* L) { return Record(L, "ImageFlipVertical", 0); }
int PaintClearPage(lua_State* L) { return Record(L, "ClearPage", 0); }
int PaintFillPage(lua_State* L) { return Record(L, "FillPage", 0); }
int PaintSetPage(lua_State* L) { return Record(L, "SetPage", 4); }
int PaintMaskOn(lua_State* L) { return Record(L, "MaskOn", 1); }
int PaintMaskClear(lua_State* L) { return Record(L, "MaskClear", 0); }
int PaintMaskInvert(lua_State* L) { return Record(L, "MaskInvert", 0); }
int PaintCreateFromMask(lua_State* L) { return Record(L, "ImageCreateFromMask", 0); }
int PaintAlphaCreateFromMask(lua_State* L) { return Record(L, "AlphaCreateFromMask", 0); }
int PaintMaskCreateFromImage(lua_State* L) { return Record(L, "MaskCreateFromImage", 0); }
int PaintMaskCreateFromImageLuma(lua_State* L) { return Record(L, "MaskCreateFromImageLuma", 0); }
int PaintMaskCreateFromAlpha(lua_State* L) { return Record(L, "MaskCreateFromAlpha", 0); }
int PaintFloodFill(lua_State* L) { return Record(L, "Flood Fill", 7); }
int PaintRectangle(lua_State* L) { return Record(L, "Rectangle", 8); }
int PaintEllipse(lua_State* L) { return Record(L, "Ellipse", 8); }
int PaintText(lua_State* L) { return Record(L, "Text", 10); }
int PaintGradient(lua_State* L) { return Record(L, "Gradient", 18); }
int PaintMaskEllipse(lua_State* L) { return Record(L, "MaskEllipse", 5); }
int PaintMaskRectangle(lua_State* L) { return Record(L, "MaskRectangle", 5); }
int PaintMaskWand(lua_State* L) { return Record(L, "MaskWand", 5); }
int PaintCopy(lua_State* L) { return Record(L, "CopyTool", 4); }
int PaintPaste(lua_State* L) { return Record(L, "PasteTool2", 5); }
int PaintWarp(lua_State* L) { return Record(L, "Warp", 6); }
int PaintRotateBrush(lua_State* L) { return Record(L, "RotateBrush", 4); }

}  // namespace

const luaL_Reg kPaintFunctions[] = {
    {"paint_open", PaintOpen},
    {"paint_close", PaintClose},
    {"paint_stroke_start", PaintStrokeStart},
    {"paint_stroke_pos", PaintStrokePos},
    {"paint_stroke_stop", PaintStrokeStop},
    {"paint_select_brush", PaintSelectBrush},
    {"paint_brush_size", PaintBrushSize},
    {"paint_brush_density", PaintBrushDensity},
    {"paint_brush_opacity", PaintBrushOpacity},
    {"paint_brush_color", PaintBrushColor},
    {"paint_set_color_banks", PaintSetColorBanks},
    {"paint_line", PaintLine},
    {"paint_spline", PaintSpline},
    {"paint_dab", PaintDab},
    {"paint_filter", PaintFilter},
    {"paint_buffer_from_layer", PaintBufferFromLayer},
    {"paint_buffer_to_layer", PaintBufferToLayer},
    {"paint_buffer_copy", PaintBufferCopy},
    {"paint_buffer_clear", PaintBufferClear},
    {"paint_buffer_merge_layer", PaintBufferMergeLayer},
    {"paint_buffer_from_mask", PaintBufferFromMask},
    {"paint_buffer_to_mask", PaintBufferToMask},
    {"paint_flip_horizontal", PaintFlipHorizontal},
    {"paint_flip_vertical", PaintFlipVertical},
    {"paint_clear_page", PaintClearPage},
    {"paint_fill_page", PaintFillPage},
    {"paint_set_page", PaintSetPage},
    {"paint_mask_on", PaintMaskOn},
    {"paint_mask_clear", PaintMaskClear},
    {"paint_mask_invert", PaintMaskInvert},
    {"paint_create_from_mask", PaintCreateFromMask},
    {"paint_alpha_create_from_mask", PaintAlphaCreateFromMask},
    {"paint_mask_create_from_image", PaintMaskCreateFromImage},
    {"paint_mask_create_from_image_luma", PaintMaskCreateFromImageLuma},
    {"paint_mask_create_from_alpha", PaintMaskCreateFromAlpha},
    {"paint_flood_fill", PaintFloodFill},
    {"paint_rectangle", PaintRectangle},
    {"paint_ellipse", PaintEllipse},
    {"paint_text", PaintText},
    {"paint_gradient", PaintGradient},
    {"paint_mask_ellipse", PaintMaskEllipse},
    {"paint_mask_rectangle", PaintMaskRectangle},
    {"paint_mask_wand", PaintMaskWand},
    {"paint_copy", PaintCopy},
    {"paint_paste", PaintPaste},
    {"paint_warp", PaintWarp},
    {"paint_rotate_brush", PaintRotateBrush},
    {nullptr, nullptr},
};

}  // namespace tvn
