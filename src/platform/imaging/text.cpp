// Text through FreeType. fontconfig resolves a record to a font file once;
// faces are kept open per (file, face index) and sized per call. FreeType
// is not thread-safe per library object, so all text work runs on the
// calling thread (text lines are small next to the pages they land on).
#include "platform/imaging/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace tvn::imaging {
namespace {

constexpr int kDefaultSize = 16;
constexpr const char* kFallbackFamily = "DejaVu Sans";

struct FontCache {
  std::mutex lock;
  FT_Library library = nullptr;
  bool libraryFailed = false;
  std::map<std::string, std::pair<std::string, int>> files;  // record key -> file, index
  std::map<std::pair<std::string, int>, FT_Face> faces;
  std::string lastFile;
  // Faces, FreeType and fontconfig are closed at exit, so that nothing they
  // hold outlives the process's last check for leaks.
  ~FontCache() {
    for (auto& entry : faces) FT_Done_Face(entry.second);
    if (library) FT_Done_FreeType(library);
    if (fontconfigStarted) FcFini();
  }
  bool fontconfigStarted = false;
};

FontCache& Cache() {
  static FontCache cache;
  return cache;
}

int CssToFcWeight(int weight) {
  if (weight <= 0) weight = 400;
  return FcWeightFromOpenType(std::clamp(weight, 1, 1000));
}

// fontconfig's match for a family; the matched family is reported so that a
// substitute can be told from the family itself.
bool MatchFont(const char* family, const FontRecord& font, std::string& file, int& index, std::string& matched) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, CssToFcWeight(font.weight));
  FcPatternAddInteger(pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* path = nullptr;
  FcChar8* name = nullptr;
  int faceIndex = 0;
  const bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
  if (ok) {
    file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex) != FcResultMatch) faceIndex = 0;
    index = faceIndex;
    matched = FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name
                  ? reinterpret_cast<const char*>(name)
                  : "";
  }
  FcPatternDestroy(match);
  return ok;
}

std::string RecordKey(const FontRecord& f) {
  const std::size_t len = strnlen(f.family, sizeof f.family);
  return std::string(f.family, len) + '\x1f' + std::to_string(f.weight) + '\x1f' + (f.italic ? "i" : "r");
}

// Caller holds the cache lock.
bool ResolveLocked(FontCache& c, const FontRecord& font, std::string& file, int& index) {
  const std::string key = RecordKey(font);
  if (auto it = c.files.find(key); it != c.files.end()) {
    file = it->second.first;
    index = it->second.second;
    return !file.empty();
  }
  if (!c.fontconfigStarted && !FcInit()) return false;
  c.fontconfigStarted = true;
  const std::string family(font.family, strnlen(font.family, sizeof font.family));
  std::string matched;
  bool ok = false;
  if (!family.empty()) {
    ok = MatchFont(family.c_str(), font, file, index, matched);
    // fontconfig always answers with something; only its answer for the
    // family itself counts.
    if (ok && strcasecmp(matched.c_str(), family.c_str()) != 0) ok = false;
  }
  if (!ok) ok = MatchFont(kFallbackFamily, font, file, index, matched);
  if (!ok) file.clear();
  c.files[key] = {file, index};
  return ok;
}

FT_Face FaceLocked(FontCache& c, const FontRecord& font) {
  if (c.libraryFailed) return nullptr;
  if (!c.library && FT_Init_FreeType(&c.library) != 0) {
    c.library = nullptr;
    c.libraryFailed = true;
    return nullptr;
  }
  std::string file;
  int index = 0;
  if (!ResolveLocked(c, font, file, index)) return nullptr;
  FT_Face& face = c.faces[{file, index}];
  if (!face && FT_New_Face(c.library, file.c_str(), index, &face) != 0) {
    face = nullptr;
    c.faces.erase({file, index});
    return nullptr;
  }
  const int size = font.size > 0 ? std::min(font.size, 4096) : kDefaultSize;
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)) != 0) return nullptr;
  return face;
}

// UTF-8 to code points; a byte that does not start a valid sequence is
// taken as Latin-1.
std::vector<uint32_t> CodePoints(const char* text) {
  std::vector<uint32_t> out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    const unsigned char b = *s;
    int extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? (b < 0xF0 ? 2 : -1) : b >= 0xC2 ? (b < 0xE0 ? 1 : -1) : -1;
    if (b < 0x80) extra = 0;
    uint32_t cp = b;
    bool valid = extra >= 0;
    if (extra > 0) {
      cp = b & (0x3F >> extra);
      for (int k = 1; k <= extra && valid; ++k) {
        if ((s[k] & 0xC0) != 0x80) valid = false;
        else cp = (cp << 6) | (s[k] & 0x3F);
      }
    }
    if (!valid) {
      out.push_back(b);
      ++s;
      continue;
    }
    out.push_back(cp);
    s += extra + 1;
  }
  return out;
}

// Walks the line: each glyph loaded in turn (kerning applied), at(pen) called
// with the pen position in 26.6 units before the glyph's advance. Returns
// the pen position after the last glyph.
template <class At>
FT_Pos LayOut(FT_Face face, const std::vector<uint32_t>& cps, FT_Pos pen, At&& at) {
  FT_UInt previous = 0;
  const bool kerning = FT_HAS_KERNING(face);
  for (uint32_t cp : cps) {
    const FT_UInt glyph = FT_Get_Char_Index(face, cp);
    if (kerning && previous && glyph) {
      FT_Vector delta;
      if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x;
    }
    previous = glyph;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) continue;
    at(pen);
    pen += face->glyph->advance.x;
  }
  return pen;
}

}  // namespace

const char* resolve_font_file(const FontRecord& font, int* faceIndex) {
  FontCache& c = Cache();
  const std::lock_guard<std::mutex> hold(c.lock);
  int index = 0;
  if (!ResolveLocked(c, font, c.lastFile, index)) c.lastFile.clear();
  if (faceIndex) *faceIndex = index;
  return c.lastFile.c_str();
}

int get_text_line_size(const char* text, const FontRecord& font, const Rect& box, int reserved1, int reserved2,
                       int* width, int* height) {
  (void)box, (void)reserved1, (void)reserved2;
  if (!text || !width || !height) return 0;
  FontCache& c = Cache();
  const std::lock_guard<std::mutex> hold(c.lock);
  FT_Face face = FaceLocked(c, font);
  if (!face) return 0;
  *width = int(std::ceil(LayOut(face, CodePoints(text), 0, [](FT_Pos) {}) / 64.0));
  *height = int(std::ceil((face->size->metrics.ascender - face->size->metrics.descender) / 64.0));
  return 1;
}

int draw_smooth_text(uint8_t* img, int w, int h, int rowBytes, const char* text, const FontRecord& font, int mode,
                     const Rect& box, int reserved1, int reserved2, uint32_t colour) {
  (void)reserved1, (void)reserved2;
  if (!img || !text || w <= 0 || h <= 0 || int64_t(rowBytes) < int64_t(w) * 4) return 0;
  if (mode != 1 && mode != 4) return 0;
  FontCache& c = Cache();
  const std::lock_guard<std::mutex> hold(c.lock);
  FT_Face face = FaceLocked(c, font);
  if (!face) return 0;
  const std::vector<uint32_t> cps = CodePoints(text);
  const int ascender = int(std::ceil(face->size->metrics.ascender / 64.0));
  const int clipL = std::max(box.left, 0), clipT = std::max(box.top, 0);
  const int clipR = std::min(box.right, w), clipB = std::min(box.bottom, h);
  if (clipL >= clipR || clipT >= clipB) return 1;
  const int cr = colour & 0xFF, cg = (colour >> 8) & 0xFF, cb = (colour >> 16) & 0xFF, ca = (colour >> 24) & 0xFF;
  // Premultiplied colour for mode 4.
  const int pr = (cr * ca + 127) / 255, pg = (cg * ca + 127) / 255, pb = (cb * ca + 127) / 255;
  const int baseline = box.top + ascender;
  LayOut(face, cps, FT_Pos(box.left) * 64, [&](FT_Pos pen) {
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& bm = face->glyph->bitmap;
    const int gx = int(std::floor(pen / 64.0)) + face->glyph->bitmap_left;
    const int gy = baseline - face->glyph->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const int y = gy + int(row);
      if (y < clipT || y >= clipB) continue;
      const unsigned char* coverage = bm.buffer + int64_t(row) * bm.pitch;
      uint8_t* line = img + int64_t(y) * rowBytes;
      for (unsigned col = 0; col < bm.width; ++col) {
        const int x = gx + int(col);
        if (x < clipL || x >= clipR || !coverage[col]) continue;
        const int k = (coverage[col] * ca + 127) / 255;  // 0..255
        uint8_t* p = line + int64_t(x) * 4;
        if (mode == 4) {
          const int keep = 255 - k;
          const int pc[3] = {pr, pg, pb};
          for (int ch = 0; ch < 3; ++ch)
            p[ch] = uint8_t(std::min(255, (pc[ch] * coverage[col] + 127) / 255 + (p[ch] * keep + 127) / 255));
          p[3] = uint8_t(std::min(255, k + (p[3] * keep + 127) / 255));
          continue;
        }
        // Straight alpha: result alpha ao = k + a (1 - k); colours weighted
        // by each side's share of it.
        const int a = p[3];
        const int below = a * (255 - k);  // in 255^2 units
        const int ao2 = k * 255 + below;
        if (ao2 == 0) continue;
        p[0] = uint8_t((cr * k * 255 + p[0] * below + ao2 / 2) / ao2);
        p[1] = uint8_t((cg * k * 255 + p[1] * below + ao2 / 2) / ao2);
        p[2] = uint8_t((cb * k * 255 + p[2] * below + ao2 / 2) / ao2);
        p[3] = uint8_t((ao2 + 127) / 255);
      }
    }
  });
  return 1;
}

}  // namespace tvn::imaging
