// The pixel, mask, colour and buffer functions a filter script calls.
//
// The read image is SrcBuffer32, or DstBuffer32 while SingleBufferMode is
// on; writes always go to DstBuffer32. Channels are presented as byte / 255,
// mask values as value / 65535. Coordinates are truncated toward zero; a
// read off the page sees a pixel of four zero bytes, a write off the page is
// dropped. None of these functions raises a Lua error: every argument is
// read with lua_tonumber (nil and tables read as 0), and pushing numbers
// needs no allocation (a C function always has LUA_MINSTACK free slots).
#include <cmath>
#include <cstring>

#include "brush/brush_state.h"
#include "core/colour_space.h"
#include "core/state.h"
#include "imaging/state.h"
#include "layers/compositor.h"
#include "scripting/lua_filter.h"
#include "tolvane.h"

namespace tvn {

uint8_t SingleBufferMode = 0;

namespace {

const uint8_t kZeroPixel[4] = {0, 0, 0, 0};

inline const uint8_t* ReadImage() { return SingleBufferMode ? DstBuffer32.data : SrcBuffer32.data; }

// Byte offset of page pixel (x, y) in an RGBA32 processing buffer, or -1 off
// the page. Truncation toward zero keeps -1 < x < 0 on column 0; the test in
// floating point also sends NaN and values beyond int range off the page
// before any conversion.
inline int64_t PixelOffset(lua_Number x, lua_Number y) {
  if (!(x > -1.0 && x < lua_Number(PageWidth) && y > -1.0 && y < lua_Number(PageHeight))) return -1;
  return int64_t(int32_t(y)) * PageStride + int64_t(int32_t(x)) * 4;
}

// Mask-plane index of page pixel (x, y), or -1 off the page.
inline int64_t MaskIndex(lua_Number x, lua_Number y) {
  if (!(x > -1.0 && x < lua_Number(PageWidth) && y > -1.0 && y < lua_Number(PageHeight))) return -1;
  return int64_t(int32_t(y)) * PageWidth + int32_t(x);
}

// The pixel the reading functions see at the arguments 1 and 2.
inline const uint8_t* ReadPixel(lua_State* L) {
  const int64_t o = PixelOffset(ArgNumber(L, 1), ArgNumber(L, 2));
  const uint8_t* image = ReadImage();
  return (o < 0 || !image) ? kZeroPixel : image + o;
}

// The DstBuffer32 pixel at the arguments 1 and 2, or null off the page.
inline uint8_t* WritePixel(lua_State* L) {
  const int64_t o = PixelOffset(ArgNumber(L, 1), ArgNumber(L, 2));
  return (o < 0 || !DstBuffer32.data) ? nullptr : DstBuffer32.data + o;
}

inline lua_Number Unit(uint32_t byte) { return lua_Number(byte) / 255.0; }

// trunc(v * 255) clamped to 0..255 (NaN gives 0).
inline uint8_t ChannelByte(lua_Number v) {
  const lua_Number p = v * 255.0;
  if (!(p > 0.0)) return 0;
  if (p >= 255.0) return 255;
  return uint8_t(int32_t(p));
}

// v kept to lo..hi; NaN becomes lo.
inline lua_Number Clamp(lua_Number v, lua_Number lo, lua_Number hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

inline int Push3(lua_State* L, lua_Number a, lua_Number b, lua_Number c) {
  lua_pushnumber(L, a);
  lua_pushnumber(L, b);
  lua_pushnumber(L, c);
  return 3;
}

// ---- Channels ----------------------------------------------------------------

int GetValue(lua_State* L) {
  const uint8_t* p = ReadPixel(L);
  lua_pushnumber(L, (Unit(p[0]) + Unit(p[1]) + Unit(p[2])) * 0.3333333333333333);
  return 1;
}

int SetValue(lua_State* L) {
  const uint8_t v = ChannelByte(ArgNumber(L, 3));
  if (uint8_t* p = WritePixel(L)) p[0] = p[1] = p[2] = v;
  return 0;
}

int GetRGB(lua_State* L) {
  const uint8_t* p = ReadPixel(L);
  return Push3(L, Unit(p[0]), Unit(p[1]), Unit(p[2]));
}

int SetRGB(lua_State* L) {
  const lua_Number r = ArgNumber(L, 3), g = ArgNumber(L, 4), b = ArgNumber(L, 5);
  if (uint8_t* p = WritePixel(L)) {
    p[0] = ChannelByte(r);
    p[1] = ChannelByte(g);
    p[2] = ChannelByte(b);
  }
  return 0;
}

int GetAlpha(lua_State* L) {
  lua_pushnumber(L, Unit(ReadPixel(L)[3]));
  return 1;
}

int SetAlpha(lua_State* L) {
  const lua_Number a = ArgNumber(L, 3);
  if (uint8_t* p = WritePixel(L)) p[3] = ChannelByte(a);
  return 0;
}

int GetRGBA(lua_State* L) {
  const uint8_t* p = ReadPixel(L);
  Push3(L, Unit(p[0]), Unit(p[1]), Unit(p[2]));
  lua_pushnumber(L, Unit(p[3]));
  return 4;
}

int SetRGBA(lua_State* L) {
  const lua_Number r = ArgNumber(L, 3), g = ArgNumber(L, 4), b = ArgNumber(L, 5), a = ArgNumber(L, 6);
  if (uint8_t* p = WritePixel(L)) {
    p[0] = ChannelByte(r);
    p[1] = ChannelByte(g);
    p[2] = ChannelByte(b);
    p[3] = ChannelByte(a);
  }
  return 0;
}

// ---- Colour spaces -------------------------------------------------------------

inline void StoreRGB(uint8_t* p, uint8_t r, uint8_t g, uint8_t b) {
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

// The three-value spaces share their shape: get_* pushes the conversion of
// the pixel; set_* reads three numbers (hue held to 0..359 and the two
// fractions to 0..1 where the space has them) and stores the colour bytes.
using ToSpace = void (*)(int, int, int, double&, double&, double&);
using FromSpace = void (*)(double, double, double, uint8_t&, uint8_t&, uint8_t&);

template <ToSpace To>
int GetSpace(lua_State* L) {
  const uint8_t* p = ReadPixel(L);
  double a, b, c;
  To(p[0], p[1], p[2], a, b, c);
  return Push3(L, a, b, c);
}

template <FromSpace From, bool kHueAndFractions>
int SetSpace(lua_State* L) {
  double a = ArgNumber(L, 3), b = ArgNumber(L, 4), c = ArgNumber(L, 5);
  if (kHueAndFractions) {
    a = Clamp(a, 0.0, 359.0);
    b = Clamp(b, 0.0, 1.0);
    c = Clamp(c, 0.0, 1.0);
  }
  if (uint8_t* p = WritePixel(L)) {
    uint8_t r, g, bl;
    From(a, b, c, r, g, bl);
    StoreRGB(p, r, g, bl);
  }
  return 0;
}

int GetCMYK(lua_State* L) {
  const uint8_t* p = ReadPixel(L);
  double c, m, y, k;
  RGBToCMYK(p[0], p[1], p[2], c, m, y, k);
  Push3(L, c, m, y);
  lua_pushnumber(L, k);
  return 4;
}

int SetCMYK(lua_State* L) {
  const double c = ArgNumber(L, 3), m = ArgNumber(L, 4), y = ArgNumber(L, 5), k = ArgNumber(L, 6);
  if (uint8_t* p = WritePixel(L)) {
    uint8_t r, g, b;
    CMYKToRGB(c, m, y, k, r, g, b);
    StoreRGB(p, r, g, b);
  }
  return 0;
}

// ---- Mask ----------------------------------------------------------------------

int GetMask(lua_State* L) {
  const int64_t i = MaskIndex(ArgNumber(L, 1), ArgNumber(L, 2));
  lua_pushnumber(L, (i < 0 || !MaskPlane) ? 0.0 : lua_Number(MaskPlane[i]) / 65535.0);
  return 1;
}

// The low 16 bits of trunc(m * 65535), for any product: the remainder is
// taken in floating point (exact), so values beyond the integer range wrap
// like the small ones instead of meeting an undefined conversion.
uint16_t MaskWord(lua_Number m) {
  const double t = std::trunc(m * 65535.0);
  if (!std::isfinite(t)) return 0;
  double r = std::fmod(t, 65536.0);
  if (r < 0.0) r += 65536.0;
  return uint16_t(uint32_t(r));
}

int SetMask(lua_State* L) {
  const uint16_t v = MaskWord(ArgNumber(L, 3));
  const int64_t i = MaskIndex(ArgNumber(L, 1), ArgNumber(L, 2));
  if (i >= 0 && MaskPlane) MaskPlane[i] = v;
  return 0;
}

// ---- Brush colours ---------------------------------------------------------------

inline lua_Number HighByteUnit(uint16_t v) { return Unit(uint32_t(v) >> 8); }

int GetColor(lua_State* L) {
  const uint16_t* c = ColorBanks.Color;
  return Push3(L, HighByteUnit(c[0]), HighByteUnit(c[1]), HighByteUnit(c[2]));
}

template <int Bank>
int GetBankColor(lua_State* L) {
  return Push3(L, HighByteUnit(ColorBanks.R[Bank]), HighByteUnit(ColorBanks.G[Bank]),
               HighByteUnit(ColorBanks.B[Bank]));
}

// ---- Buffers and layer -------------------------------------------------------------

int64_t BufferBytes() { return PagePixels() * 4; }

int Flush(lua_State* L) {
  if (!SrcBuffer32.data || !DstBuffer32.data) return 0;
  TVN_LoadRGBA32(DstBuffer32.data, PageWidth * 4, 1);
  std::memcpy(SrcBuffer32.data, DstBuffer32.data, size_t(BufferBytes()));
  return 0;
}

// trunc(v) for a blend-mode number or an opacity; values beyond the int
// range (and NaN) have no integer and become 0.
int32_t TruncInt(lua_Number v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
  return int32_t(v);
}

int Merge(lua_State* L) {
  const int32_t mode = TruncInt(ArgNumber(L, 1));
  const int32_t opacity = TruncInt(ArgNumber(L, 2) * 255.0);
  if (!SrcBuffer32.data || !DstBuffer32.data) return 0;
  TVN_AdjustRGBA32ByMaskAndTexture(DstBuffer32.data, PageWidth, PageHeight);
  // The compositor writes a whole page into the layer, so only a page-sized
  // layer takes part.
  if (LayerRecord* layer = CurrentWithPixels(); layer && layer->width == PageWidth && layer->height == PageHeight) {
    try {
      MergeRGBA32ToLayer(DstBuffer32.data, layer->pixels, mode, 0, opacity, layer->lockAlpha);
    } catch (...) {
      // Nothing may unwind into Lua's frames; a merge that could not run
      // leaves the layer as it was.
    }
  }
  TVN_GetRGBA32(SrcBuffer32.data, PageWidth * 4);
  return 0;
}

int SingleBuffer(lua_State* L) {
  SingleBufferMode = lua_toboolean(L, 1) ? 1 : 0;
  return 0;
}

}  // namespace

const luaL_Reg kPixelFunctions[] = {
    {"get_value", GetValue},
    {"set_value", SetValue},
    {"get_rgb", GetRGB},
    {"set_rgb", SetRGB},
    {"get_alpha", GetAlpha},
    {"set_alpha", SetAlpha},
    {"get_rgba", GetRGBA},
    {"set_rgba", SetRGBA},
    {"get_hsv", GetSpace<RGBToHSV>},
    {"set_hsv", SetSpace<HSVToRGB, true>},
    {"get_hsl", GetSpace<RGBToHSL>},
    {"set_hsl", SetSpace<HSLToRGB, true>},
    {"get_lab", GetSpace<RGBToLab>},
    {"set_lab", SetSpace<LabToRGB, false>},
    {"get_cmyk", GetCMYK},
    {"set_cmyk", SetCMYK},
    {"get_mask", GetMask},
    {"set_mask", SetMask},
    {"get_color", GetColor},
    {"get_color1", GetBankColor<0>},
    {"get_color2", GetBankColor<1>},
    {"get_color3", GetBankColor<2>},
    {"get_color4", GetBankColor<3>},
    {"flush", Flush},
    {"merge", Merge},
    {"single_buffer", SingleBuffer},
    {nullptr, nullptr},
};

}  // namespace tvn
