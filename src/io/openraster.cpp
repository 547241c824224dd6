// OpenRaster documents: a zip archive holding "mimetype" (stored first,
// uncompressed), "stack.xml" (the layer tree), one PNG a layer under data/,
// "mergedimage.png" (the flattened picture) and "Thumbnails/thumbnail.png".
//
// Loading reads and checks the whole document before the page is touched:
// every member is bounded before anything is allocated for it (stack.xml by
// a fixed limit, a layer PNG by what its own header allows for its size),
// references that would leave the archive are refused, and the PNGs are
// decoded completely. Only then is the page rebuilt at the document's size.
// Nested stacks are flattened as OpenRaster composites them: a stack that is
// not isolated (isolation "auto", full opacity, svg:src-over, visible)
// passes its children through to its parent, any other becomes one layer
// composited in isolation with the engine's own blend rule.
//
// Saving builds the archive in memory and writes it through a temporary
// file renamed into place, so a failure leaves any existing file as it was.
#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "io/openraster.h"
#include "layers/compositor.h"
#include "layers/layers.h"
#include "platform/imaging/codecs.h"
#include "platform/imaging/resample.h"
#include "platform/system/message_sink.h"
#include "tolvane.h"

namespace tvn {

// ---- Blend modes ----------------------------------------------------------------------------

namespace {

struct SvgOp {
  const char* op;
  int32_t mode;
};
// The OpenRaster blending operations and the engine modes that do the same.
// "Color" in the engine is its own formula; svg:color keeps the source's hue
// and saturation over the backdrop's lightness, which is "HSL Color".
constexpr SvgOp kSvgOps[] = {
    {"svg:src-over", 0},   {"svg:multiply", 1},    {"svg:screen", 2},      {"svg:darken", 3},
    {"svg:lighten", 4},    {"svg:difference", 5},  {"svg:overlay", 11},    {"svg:hard-light", 12},
    {"svg:soft-light", 13}, {"svg:color-dodge", 14}, {"svg:color-burn", 15}, {"svg:plus", 18},
    {"svg:hue", 23},       {"svg:saturation", 24}, {"svg:luminosity", 25}, {"svg:color", 26},
};
constexpr char kTolvanePrefix[] = "tolvane:";

// "Alpha Smooth Lum4 Gold" -> "alpha-smooth-lum4-gold".
std::string Slug(const char* name) {
  std::string s;
  for (const char* p = name; *p; ++p) {
    const char c = *p;
    if (c == ' ')
      s += '-';
    else
      s += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return s;
}

}  // namespace

std::string OpenRasterCompositeOp(int32_t mode) {
  for (const SvgOp& o : kSvgOps)
    if (o.mode == mode) return o.op;
  const char* name = BlendModeName(mode);
  if (!name) return kSvgOps[0].op;
  return kTolvanePrefix + Slug(name);
}

int32_t OpenRasterMode(const std::string& op) {
  if (op.empty()) return 0;
  for (const SvgOp& o : kSvgOps)
    if (op == o.op) return o.mode;
  if (op.compare(0, sizeof kTolvanePrefix - 1, kTolvanePrefix) == 0) {
    const std::string slug = op.substr(sizeof kTolvanePrefix - 1);
    for (int32_t m = 0; m < kBlendModeCount; ++m) {
      const char* name = BlendModeName(m);
      if (name && Slug(name) == slug) return m;
    }
  }
  return -1;
}

namespace {

// ---- Failures -------------------------------------------------------------------------------

// Why a document was refused; the entry point turns it into the last-error
// text "<Name>: <why>".
struct Refusal {
  std::string why;
};
[[noreturn]] void Refuse(const std::string& why) { throw Refusal{why}; }

void Warn(const std::string& text) { sys::show_message("OpenRaster", text.c_str()); }

struct BlockDeleter {
  void operator()(void* p) const { FreeBlock(p); }
};
using Plane = std::unique_ptr<uint16_t, BlockDeleter>;

Plane NewPagePlane(int32_t w, int32_t h) {
  Plane p(x_NewShortUndoReduce(int64_t(w) * h * 4));
  if (!p) Refuse("out of memory for a " + std::to_string(w) + "x" + std::to_string(h) + " layer");
  std::memset(p.get(), 0, size_t(int64_t(w) * h * 8));
  return p;
}

// ---- Reading the archive --------------------------------------------------------------------

constexpr uint64_t kMaxStackXmlBytes = 8u << 20;
constexpr uint64_t kMaxMimeTypeBytes = 256;
constexpr int kMaxStackDepth = 64;

class Archive {
 public:
  explicit Archive(const char* path) {
    int error = 0;
    z_ = zip_open(path, ZIP_RDONLY, &error);
    if (!z_) Refuse("not a zip archive (missing, unreadable or damaged)");
  }
  ~Archive() {
    if (z_) zip_discard(z_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool has(const std::string& name) const { return zip_name_locate(z_, name.c_str(), 0) >= 0; }

  // The member's bytes. `bound` gives the largest size the member may
  // declare once its first bytes are known (0 = refuse); nothing is
  // allocated for the member before its declared size has passed it.
  template <class Bound>
  std::vector<uint8_t> read(const std::string& name, Bound bound) const {
    const zip_int64_t index = zip_name_locate(z_, name.c_str(), 0);
    if (index < 0) Refuse(name + " is missing");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z_, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      Refuse(name + " cannot be read");
    zip_file_t* f = zip_fopen_index(z_, zip_uint64_t(index), 0);
    if (!f) Refuse(name + " cannot be read (unsupported compression or encryption)");
    struct Closer {
      zip_file_t* f;
      ~Closer() { zip_fclose(f); }
    } closer{f};
    uint8_t head[64];
    const uint64_t headWanted = std::min<uint64_t>(st.size, sizeof head);
    if (ReadFully(f, head, headWanted) != headWanted) Refuse(name + " is truncated or damaged");
    const uint64_t limit = bound(head, size_t(headWanted));
    if (limit == 0) Refuse(name + " is not a PNG the engine can decode (bad header, or a side above " +
                           std::to_string(imaging::kMaxPictureSide) + ")");
    if (st.size > limit) Refuse(name + " declares " + std::to_string(st.size) + " bytes, more than it can hold");
    std::vector<uint8_t> bytes(size_t(st.size));
    std::memcpy(bytes.data(), head, size_t(headWanted));
    const uint64_t rest = st.size - headWanted;
    if (ReadFully(f, bytes.data() + headWanted, rest) != rest) Refuse(name + " is truncated or damaged");
    // The stream must end where the directory says (and pass its checksum).
    uint8_t extra;
    if (zip_fread(f, &extra, 1) != 0) Refuse(name + " is longer than it declares or damaged");
    return bytes;
  }

 private:
  static uint64_t ReadFully(zip_file_t* f, uint8_t* out, uint64_t n) {
    uint64_t got = 0;
    while (got < n) {
      const zip_int64_t r = zip_fread(f, out + got, n - got);
      if (r <= 0) break;
      got += uint64_t(r);
    }
    return got;
  }
  zip_t* z_ = nullptr;
};

// The most bytes a PNG of the size its header states can take: every row
// filtered and stored uncompressed at 16 bits an RGBA sample (interlacing
// adds a filter byte per pass row), with the deflate and chunk framing and
// room for ancillary chunks. Absurd or missing headers give 0.
uint64_t PngMemberBound(const uint8_t* head, size_t n) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n < 24 || std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return 0;
  auto be32 = [](const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  };
  const uint64_t w = be32(head + 16), h = be32(head + 20);
  if (w < 1 || h < 1 || w > uint64_t(imaging::kMaxPictureSide) || h > uint64_t(imaging::kMaxPictureSide)) return 0;
  const uint64_t raw = h * (w * 8 + 1) + 16 * h;
  return raw + raw / 1000 + (16u << 20);
}

// ---- stack.xml ------------------------------------------------------------------------------

struct XmlNode {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlNode> children;
  const std::string* attribute(const char* name) const {
    for (const auto& a : attributes)
      if (a.first == name) return &a.second;
    return nullptr;
  }
};

struct XmlParse {
  XML_Parser parser = nullptr;
  XmlNode root;
  std::vector<XmlNode*> open;
  std::string error;
};

void StartElement(XmlParse& p, const XML_Char* tag, const XML_Char** attributes);

void XMLCALL OnStart(void* user, const XML_Char* tag, const XML_Char** attributes) {
  XmlParse& p = *static_cast<XmlParse*>(user);
  // Nothing may unwind through the parser's C frames.
  try {
    StartElement(p, tag, attributes);
  } catch (...) {
    p.error = "out of memory reading stack.xml";
    p.open.clear();
    XML_StopParser(p.parser, XML_FALSE);
  }
}

void StartElement(XmlParse& p, const XML_Char* tag, const XML_Char** attributes) {
  if (p.open.size() >= size_t(kMaxStackDepth)) {
    p.error = "stack.xml nests deeper than " + std::to_string(kMaxStackDepth) + " levels";
    XML_StopParser(p.parser, XML_FALSE);
    return;
  }
  XmlNode* node;
  if (p.open.empty()) {
    node = &p.root;
  } else {
    p.open.back()->children.emplace_back();
    node = &p.open.back()->children.back();
  }
  node->tag = tag;
  for (int i = 0; attributes[i]; i += 2) node->attributes.emplace_back(attributes[i], attributes[i + 1]);
  p.open.push_back(node);
}

void XMLCALL OnEnd(void* user, const XML_Char*) {
  XmlParse& p = *static_cast<XmlParse*>(user);
  if (!p.open.empty()) p.open.pop_back();
}

// stack.xml never needs a document type; refusing one keeps entity
// definitions (and their expansion) out of the parser altogether.
void XMLCALL OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  XmlParse& p = *static_cast<XmlParse*>(user);
  p.error = "stack.xml declares a document type";
  XML_StopParser(p.parser, XML_FALSE);
}

XmlNode ParseStackXml(const std::vector<uint8_t>& text) {
  XmlParse p;
  p.parser = XML_ParserCreate("UTF-8");
  if (!p.parser) throw std::bad_alloc();
  struct Freer {
    XML_Parser x;
    ~Freer() { XML_ParserFree(x); }
  } freer{p.parser};
  XML_SetUserData(p.parser, &p);
  XML_SetElementHandler(p.parser, OnStart, OnEnd);
  XML_SetStartDoctypeDeclHandler(p.parser, OnDoctype);
  const bool ok = XML_Parse(p.parser, reinterpret_cast<const char*>(text.data()), int(text.size()), XML_TRUE) ==
                  XML_STATUS_OK;
  if (!p.error.empty()) Refuse(p.error);
  if (!ok)
    Refuse(std::string("stack.xml is not well-formed XML (") + XML_ErrorString(XML_GetErrorCode(p.parser)) +
           ", line " + std::to_string(XML_GetCurrentLineNumber(p.parser)) + ")");
  if (p.root.tag != "image") Refuse("stack.xml has no <image> at its root");
  return std::move(p.root);
}

// Whole-string numbers; `fallback` when the attribute is absent.
double NumberAttribute(const XmlNode& n, const char* name, double fallback) {
  const std::string* v = n.attribute(name);
  if (!v) return fallback;
  char* end = nullptr;
  const double d = std::strtod(v->c_str(), &end);
  if (v->empty() || *end != '\0' || !std::isfinite(d)) Refuse(std::string("<") + n.tag + "> has a bad " + name);
  return d;
}

int32_t PositionAttribute(const XmlNode& n, const char* name) {
  const double d = NumberAttribute(n, name, 0.0);
  if (std::fabs(d) > 1e6) Refuse(std::string("<") + n.tag + "> has an absurd " + name);
  return int32_t(std::lround(d));
}

bool TrueAttribute(const XmlNode& n, const char* name) {
  const std::string* v = n.attribute(name);
  return v && *v == "true";
}

// A reference inside the archive: relative, without "..", backslashes,
// drive letters or URL schemes.
void CheckMemberPath(const std::string& src) {
  bool bad = src.empty() || src[0] == '/' || src.find('\\') != std::string::npos ||
             src.find(':') != std::string::npos || src.find('\0') != std::string::npos;
  size_t start = 0;
  while (!bad && start <= src.size()) {
    size_t slash = src.find('/', start);
    if (slash == std::string::npos) slash = src.size();
    const std::string part = src.substr(start, slash - start);
    if (part == ".." || part == "." || part.empty()) bad = true;
    start = slash + 1;
  }
  if (bad) Refuse("layer source \"" + src + "\" points outside the archive");
}

// ---- From the tree to engine layers ---------------------------------------------------------

// What an element says about itself, as the engine will store it.
struct Options {
  std::string name;
  int32_t mode = 0;
  uint16_t opacity = 256;
  bool visible = true;
  bool lockAlpha = false;
  bool selected = false;
};

Options OptionsOf(const XmlNode& n) {
  Options o;
  if (const std::string* name = n.attribute("name")) o.name = *name;
  const double opacity = NumberAttribute(n, "opacity", 1.0);
  o.opacity = uint16_t(std::lround(std::clamp(opacity, 0.0, 1.0) * 256.0));
  const std::string* visibility = n.attribute("visibility");
  o.visible = !visibility || *visibility != "hidden";
  o.lockAlpha = TrueAttribute(n, "tolvane:lock-alpha");
  o.selected = TrueAttribute(n, "selected");
  const std::string* op = n.attribute("composite-op");
  const int32_t mode = op ? OpenRasterMode(*op) : 0;
  if (mode < 0) {
    Warn("composite-op \"" + *op + "\" of \"" + o.name + "\" is not one the engine knows; the layer is Normal");
    o.mode = 0;
  } else {
    o.mode = mode;
  }
  if (TrueAttribute(n, "alpha-preserve"))
    Warn("\"" + o.name + "\" inherits the alpha below it (alpha-preserve), which the engine does not do");
  return o;
}

// One engine layer: page-sized pixels and options.
struct LoadedLayer {
  Plane pixels;
  Options options;
  bool opaque = false;  // every pixel at full alpha
};

class Loader {
 public:
  Loader(const Archive& archive, int32_t w, int32_t h) : archive_(archive), w_(w), h_(h) {}

  // The engine layers of a stack's children, bottom first.
  void Flatten(const XmlNode& stack, int32_t dx, int32_t dy, int depth, std::vector<LoadedLayer>& out) {
    // The first child is the top of the stack.
    for (auto it = stack.children.rbegin(); it != stack.children.rend(); ++it) {
      const XmlNode& n = *it;
      const int32_t x = dx + PositionAttribute(n, "x"), y = dy + PositionAttribute(n, "y");
      if (n.tag == "layer") {
        out.push_back(LoadLayer(n, x, y));
      } else if (n.tag == "stack") {
        Options o = OptionsOf(n);
        const std::string* isolation = n.attribute("isolation");
        const bool isolated = (isolation && *isolation == "isolate") || o.opacity < 256 || o.mode != 0 || !o.visible;
        if (!isolated) {
          Flatten(n, x, y, depth + 1, out);
          continue;
        }
        std::vector<LoadedLayer> children;
        Flatten(n, x, y, depth + 1, children);
        LoadedLayer group;
        group.pixels = Composite(children);
        group.options = std::move(o);
        out.push_back(std::move(group));
      } else {
        Warn("<" + n.tag + "> elements are not read; it is left out");
      }
      if (out.size() > size_t(kLayerSlots - 2)) Refuse("more layers than the page's " + std::to_string(kLayerSlots - 2) + " slots");
    }
  }

 private:
  LoadedLayer LoadLayer(const XmlNode& n, int32_t x, int32_t y) {
    LoadedLayer L;
    L.options = OptionsOf(n);
    const std::string* src = n.attribute("src");
    if (!src) Refuse("layer \"" + L.options.name + "\" has no src");
    CheckMemberPath(*src);
    const std::vector<uint8_t> png = archive_.read(*src, PngMemberBound);
    int pw = 0, ph = 0;
    std::unique_ptr<uint8_t, decltype(&std::free)> rgba(imaging::read_image_rgba_mem(png.data(), png.size(), &pw, &ph),
                                                         &std::free);
    if (!rgba) Refuse(*src + " is not a PNG the engine can decode (damaged or truncated)");
    L.pixels = NewPagePlane(w_, h_);
    // Placed at its offset, cut at the page's edges.
    const int64_t x0 = std::max<int64_t>(0, x), y0 = std::max<int64_t>(0, y);
    const int64_t x1 = std::min<int64_t>(w_, int64_t(x) + pw), y1 = std::min<int64_t>(h_, int64_t(y) + ph);
    uint16_t* px = L.pixels.get();
    for (int64_t py = y0; py < y1; ++py) {
      const uint8_t* s = rgba.get() + ((py - y) * pw + (x0 - x)) * 4;
      uint16_t* d = px + (py * w_ + x0) * 4;
      for (int64_t i = 0; i < (x1 - x0) * 4; ++i) d[i] = uint16_t(s[i] << 8);
    }
    L.opaque = x0 == 0 && y0 == 0 && x1 == w_ && y1 == h_;
    for (int64_t i = 0; L.opaque && i < int64_t(w_) * h_; ++i) L.opaque = px[i * 4 + 3] == 0xFF00;
    return L;
  }

  // The children composited in isolation (over transparency), bottom first,
  // with the page's flattening rule: hidden children take no part and a
  // visible "Layer Mask" child masks the nearest visible child below it.
  Plane Composite(const std::vector<LoadedLayer>& children) {
    Plane out = NewPagePlane(w_, h_);
    const int32_t stride = w_ * 4;
    for (size_t i = 0; i < children.size(); ++i) {
      const LoadedLayer& c = children[i];
      if (!c.options.visible) continue;
      const uint16_t* mask = nullptr;
      for (size_t j = i + 1; j < children.size(); ++j)
        if (children[j].options.visible) {
          if (children[j].options.mode == kModeLayerMask) mask = children[j].pixels.get();
          break;
        }
      MergeRGBA64(c.pixels.get(), 0, 0, w_, h_, stride, mask, out.get(), 0, 0, stride, c.options.mode,
                  mask ? kModeLayerMask : 0, c.options.opacity, 255, 0, 0);
    }
    return out;
  }

  const Archive& archive_;
  int32_t w_, h_;
};

constexpr size_t kMaxLayerElements = 2048;

size_t CountLayers(const XmlNode& n) {
  size_t count = n.tag == "layer";
  for (const XmlNode& c : n.children) count += CountLayers(c);
  return count;
}

void LoadDocument(const char* path) {
  if (!path || !*path) Refuse("no path");
  Archive archive(path);
  if (archive.has("mimetype")) {
    const std::vector<uint8_t> mime = archive.read("mimetype", [](const uint8_t*, size_t) { return kMaxMimeTypeBytes; });
    if (std::string(mime.begin(), mime.end()) != "image/openraster") Refuse("the archive is not an OpenRaster document");
  }
  const std::vector<uint8_t> xml = archive.read("stack.xml", [](const uint8_t*, size_t) { return kMaxStackXmlBytes; });
  const XmlNode image = ParseStackXml(xml);
  const double dw = NumberAttribute(image, "w", 0.0), dh = NumberAttribute(image, "h", 0.0);
  if (!(dw >= 1 && dh >= 1 && dw <= TVN_MAX_PAGE_SIDE && dh <= TVN_MAX_PAGE_SIDE))
    Refuse("the document's size is not 1.." + std::to_string(TVN_MAX_PAGE_SIDE) + " pixels a side");
  const int32_t w = int32_t(dw), h = int32_t(dh);
  const XmlNode* root = nullptr;
  for (const XmlNode& c : image.children)
    if (c.tag == "stack") {
      root = &c;
      break;
    }
  if (!root) Refuse("stack.xml has no root <stack>");

  // Isolated stacks hold their children's pixels while they composite
  // them: the tree's size is bounded before any layer is read.
  if (CountLayers(*root) > kMaxLayerElements)
    Refuse("stack.xml lists more than " + std::to_string(kMaxLayerElements) + " layers");
  std::vector<LoadedLayer> layers;
  Loader(archive, w, h).Flatten(*root, PositionAttribute(*root, "x"), PositionAttribute(*root, "y"), 0, layers);

  // Everything is read: the page is rebuilt at the document's size with the
  // host's window and brush size.
  TVN_CreateImage(HostWindow, w, h, MaxBrushSize, PageReserved);
  if (PageWidth != w || PageHeight != h) Refuse("the page cannot be made");
  // The background slot is copied, not blended, by the flattening and shown
  // opaque by the view: only a bottom layer that is opaque, Normal, shown
  // in full and visible can go there unchanged.
  const LoadedLayer* first = layers.empty() ? nullptr : &layers.front();
  int32_t slot = first && first->opaque && first->options.mode == 0 && first->options.opacity == 256 &&
                         first->options.visible && !first->options.lockAlpha
                     ? 1
                     : 2;
  int32_t selected = 0;
  for (LoadedLayer& L : layers) {
    LayerRecord& R = LayerTable[slot];
    FreeBlock(R.pixels);
    R.pixels = L.pixels.release();
    R.width = w;
    R.height = h;
    R.stride = w * 4;
    R.x0 = w;
    R.y0 = h;
    R.x1 = R.y1 = 0;
    const char* modeName = BlendModeName(L.options.mode);
    TVN_SetLayerOptions(slot, L.options.visible ? 1 : 0, L.options.lockAlpha ? 1 : 0, 100.0f,
                        modeName ? modeName : "Normal");
    R.opacity = L.options.opacity;
    TVN_SetLayerName(slot, L.options.name.c_str());
    if (L.options.selected && !selected) selected = slot;
    ++slot;
  }
  if (!selected) selected = slot - 1;
  if (selected >= 1) TVN_SetLayer(selected);
}

// ---- Writing --------------------------------------------------------------------------------

// A PNG in memory through the engine's own PNG writer (open_memstream).
struct MemoryPng {
  char* data = nullptr;
  size_t size = 0;
  ~MemoryPng() { std::free(data); }
};

template <class Row>
void EncodePng(MemoryPng& out, int32_t w, int32_t h, Row row) {
  FILE* f = open_memstream(&out.data, &out.size);
  if (!f) throw std::bad_alloc();
  bool ok = false;
  {
    std::unique_ptr<imaging::LineWriter> writer = imaging::init_write_png_lines(f, w, h, 6, imaging::Resolution{});
    if (writer) {
      std::vector<uint8_t> line(size_t(w) * 4);
      ok = true;
      for (int32_t y = 0; ok && y < h; ++y) {
        row(y, line.data());
        ok = writer->write_next_line(line.data());
      }
      ok = ok && writer->finish();
    }
  }
  ok = std::fclose(f) == 0 && ok;
  if (!ok) Refuse("a PNG could not be encoded");
}

std::string XmlEscape(const std::string& s) {
  std::string o;
  for (unsigned char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\t': o += "&#9;"; break;
      case '\n': o += "&#10;"; break;
      case '\r': o += "&#13;"; break;
      default:
        if (c >= 0x20) o += char(c);  // other control characters cannot appear in XML
    }
  }
  return o;
}

// The smallest rectangle outside which every pixel is 0 in all four
// channels (colour under transparent pixels matters to the alpha modes);
// an all-zero layer gives one pixel at the origin.
void DataBox(const LayerRecord& L, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
  x0 = L.width;
  y0 = L.height;
  x1 = y1 = 0;
  for (int32_t y = 0; y < L.height; ++y) {
    const uint16_t* row = L.pixels + int64_t(y) * L.stride;
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < L.width; ++x)
      if (row[x * 4] | row[x * 4 + 1] | row[x * 4 + 2] | row[x * 4 + 3]) {
        if (first < 0) first = x;
        last = x;
      }
    if (first < 0) continue;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last + 1);
    y0 = std::min(y0, y);
    y1 = y + 1;
  }
  if (x1 <= x0) x0 = y0 = 0, x1 = y1 = 1;
}

class ArchiveWriter {
 public:
  ArchiveWriter() {
    zip_error_t error;
    zip_error_init(&error);
    source_ = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!source_) throw std::bad_alloc();
    zip_source_keep(source_);
    zip_error_init(&error);
    z_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!z_) Refuse("the archive cannot be started");
  }
  ~ArchiveWriter() {
    if (z_) zip_discard(z_);
    zip_source_free(source_);
  }
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Adds a member; `data` must live until finish(). PNGs are already
  // deflated and are stored.
  void add(const char* name, const void* data, size_t size, bool compress) {
    zip_source_t* s = zip_source_buffer(z_, data, size, 0);
    if (!s) throw std::bad_alloc();
    const zip_int64_t index = zip_file_add(z_, name, s, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(s);
      Refuse(std::string("cannot add ") + name);
    }
    if (zip_set_file_compression(z_, zip_uint64_t(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
      Refuse(std::string("cannot add ") + name);
  }

  // Closes the archive and writes its bytes to `path` through a temporary
  // file renamed into place.
  void finish(const char* path) {
    if (zip_close(z_) != 0) Refuse(std::string("the archive cannot be built: ") + zip_strerror(z_));
    z_ = nullptr;
    if (zip_source_open(source_) != 0) Refuse("the archive cannot be read back");
    struct Closer {
      zip_source_t* s;
      ~Closer() { zip_source_close(s); }
    } closer{source_};
    imaging::FileDest dest;
    if (!dest.open(path)) Refuse(std::string("cannot create ") + path + " (folder missing or not writable)");
    std::vector<uint8_t> chunk(1 << 20);
    for (;;) {
      const zip_int64_t n = zip_source_read(source_, chunk.data(), chunk.size());
      if (n < 0) Refuse("the archive cannot be read back");
      if (n == 0) break;
      if (std::fwrite(chunk.data(), 1, size_t(n), dest.file()) != size_t(n)) Refuse(std::string("writing ") + path + " failed");
    }
    if (!dest.close()) Refuse(std::string("writing ") + path + " failed");
  }

 private:
  zip_source_t* source_ = nullptr;
  zip_t* z_ = nullptr;
};

constexpr int32_t kThumbnailSide = 256;

void SaveDocument(const char* path) {
  if (!path || !*path) Refuse("no path");
  const int32_t w = PageWidth, h = PageHeight;
  if (w <= 0 || h <= 0) Refuse("there is no page");
  ArchiveWriter zip;
  static const char kMime[] = "image/openraster";
  zip.add("mimetype", kMime, sizeof kMime - 1, false);

  std::vector<std::unique_ptr<MemoryPng>> blobs;
  std::string layersXml;  // top layer first
  int32_t count = 0;
  for (int32_t n = 1; n < kLayerSlots; ++n) {
    const LayerRecord* L = LayerAt(n);
    if (!L) continue;
    int32_t x0, y0, x1, y1;
    DataBox(*L, x0, y0, x1, y1);
    auto png = std::make_unique<MemoryPng>();
    EncodePng(*png, x1 - x0, y1 - y0, [&](int32_t y, uint8_t* out) {
      const uint16_t* s = L->pixels + int64_t(y0 + y) * L->stride + int64_t(x0) * 4;
      for (int32_t i = 0; i < (x1 - x0) * 4; ++i) out[i] = uint8_t(s[i] >> 8);
    });
    const std::string src = "data/layer" + std::to_string(count++) + ".png";
    zip.add(src.c_str(), png->data, png->size, false);
    blobs.push_back(std::move(png));
    const char* stored = TVN_GetLayerName(n);
    const std::string name = stored && *stored ? stored : n == 1 ? "Background" : "Layer " + std::to_string(n - 1);
    char opacity[32];
    std::snprintf(opacity, sizeof opacity, "%.6f", L->opacity / 256.0);
    std::string e = "    <layer name=\"" + XmlEscape(name) + "\" src=\"" + src + "\" x=\"" + std::to_string(x0) +
                    "\" y=\"" + std::to_string(y0) + "\" opacity=\"" + opacity + "\" visibility=\"" +
                    (L->visible ? "visible" : "hidden") + "\" composite-op=\"" + OpenRasterCompositeOp(L->mode) + "\"";
    if (L->lockAlpha) e += " tolvane:lock-alpha=\"true\"";
    if (L == CurrentLayer) e += " selected=\"true\"";
    e += "/>\n";
    layersXml.insert(0, e);
  }

  // The flattened page, as TVN_Merge makes it, row by row.
  std::vector<uint8_t> merged(size_t(int64_t(w) * h * 4));
  {
    std::vector<uint16_t> row(size_t(w) * 4);
    for (int32_t y = 0; y < h; ++y) {
      TVN_MergeRect(row.data(), 0, y, w, 1);
      uint8_t* out = merged.data() + int64_t(y) * w * 4;
      for (int32_t i = 0; i < w * 4; ++i) out[i] = uint8_t(row[i] >> 8);
    }
  }
  auto mergedPng = std::make_unique<MemoryPng>();
  EncodePng(*mergedPng, w, h, [&](int32_t y, uint8_t* out) { std::memcpy(out, merged.data() + int64_t(y) * w * 4, size_t(w) * 4); });

  const int32_t tw = w >= h ? std::min(w, kThumbnailSide) : std::max(1, int32_t(int64_t(w) * std::min(h, kThumbnailSide) / h));
  const int32_t th = w >= h ? std::max(1, int32_t(int64_t(h) * tw / w)) : std::min(h, kThumbnailSide);
  std::vector<uint8_t> thumb(size_t(tw) * th * 4);
  if (!imaging::resize(merged.data(), w, h, w * 4, thumb.data(), tw, th, tw * 4, 4, imaging::kFilterAreaAverage, 0))
    Refuse("the thumbnail cannot be made");
  auto thumbPng = std::make_unique<MemoryPng>();
  EncodePng(*thumbPng, tw, th, [&](int32_t y, uint8_t* out) { std::memcpy(out, thumb.data() + size_t(y) * tw * 4, size_t(tw) * 4); });
  std::vector<uint8_t>().swap(merged);

  const std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n<image version=\"0.0.5\" w=\"" + std::to_string(w) +
                          "\" h=\"" + std::to_string(h) +
                          "\" xmlns:tolvane=\"urn:tolvane:openraster\">\n  <stack>\n" + layersXml + "  </stack>\n</image>\n";
  zip.add("stack.xml", xml.data(), xml.size(), true);
  zip.add("mergedimage.png", mergedPng->data, mergedPng->size, false);
  zip.add("Thumbnails/thumbnail.png", thumbPng->data, thumbPng->size, false);
  zip.finish(path);
}

template <class F>
int32_t RunRefusable(const char* name, F&& body) {
  try {
    body();
    return 1;
  } catch (const Refusal& r) {
    TVN_SetLastError((std::string(name) + ": " + r.why).c_str());
    return 0;
  }
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_LoadOpenRaster(const char* path) {
  return Guard("LoadOpenRaster", 0, [&] { return RunRefusable("LoadOpenRaster", [&] { LoadDocument(path); }); });
}

TVN_API int32_t TVN_SaveOpenRaster(const char* path) {
  return Guard("SaveOpenRaster", 0, [&] { return RunRefusable("SaveOpenRaster", [&] { SaveDocument(path); }); });
}

}  // extern "C"
