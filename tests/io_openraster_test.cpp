// OpenRaster documents: a page saved and loaded back keeps every layer's
// pixels, options, name and blend mode; nested stacks, offsets and hidden
// layers of another program's stack.xml land where OpenRaster puts them; and
// damaged or hostile archives are refused with the page and the files left
// as they were. The fixture archives are built here with libzip.
#include <dirent.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "file_helpers.h"
#include "io/openraster.h"
#include "layers/blend_mode_names.h"
#include "layers/compositor.h"
#include "platform/imaging/codecs.h"

namespace {

using tvn::test::LoadFile;

// An RGBA32 picture as PNG bytes, through the engine's writer.
std::vector<uint8_t> Png(const std::vector<uint8_t>& rgba, int w, int h, const std::string& dir) {
  const std::string path = dir + "/fixture.png";
  EXPECT_EQ(tvn::imaging::write_png(path.c_str(), rgba.data(), w, h, w * 4, 6, 0, 0), 1);
  return LoadFile(path);
}

std::vector<uint8_t> Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
  return px;
}

// A zip of the named members (in order); `stored` keeps them uncompressed.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members,
              bool stored = false) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& m : members) {
    zip_source_t* s = zip_source_buffer(z, m.second.data(), m.second.size(), 0);
    const zip_int64_t i = zip_file_add(z, m.first.c_str(), s, ZIP_FL_OVERWRITE);
    ASSERT_GE(i, 0);
    zip_set_file_compression(z, zip_uint64_t(i), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.' || std::strlen(e->d_name) > 2) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

class OpenRasterTest : public tvn::test::FolderPageTest {
 protected:
  OpenRasterTest() : FolderPageTest(40, 30) {}
  std::vector<std::string> warnings_;

  static void Sink(const char* caption, const char* text, void* user) {
    static_cast<OpenRasterTest*>(user)->warnings_.push_back(std::string(caption ? caption : "") + ": " + text);
  }
  void SetUp() override {
    FolderPageTest::SetUp();
    TVN_SetMessageSink(&Sink, this);
    TVN_SetLastError("");
  }
  void TearDown() override {
    TVN_SetMessageSink(nullptr, nullptr);
    for (int32_t n = 0; n < TVN_LAYER_SLOTS; ++n) TVN_SetLayerName(n, nullptr);
    FolderPageTest::TearDown();
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }

  // A document of `layers` (bottom first) given as stack.xml children.
  std::string Document(const std::string& stackXml, int w, int h,
                       std::vector<std::pair<std::string, std::vector<uint8_t>>> members, const char* name = "doc.ora") {
    const std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n<image version=\"0.0.5\" w=\"" + std::to_string(w) +
                            "\" h=\"" + std::to_string(h) + "\">" + stackXml + "</image>";
    members.insert(members.begin(), {"stack.xml", Bytes(xml)});
    members.insert(members.begin(), {"mimetype", Bytes("image/openraster")});
    const std::string path = Path(name);
    WriteZip(path, members);
    return path;
  }
};

// Every engine mode on its own layer, with options and names of all kinds;
// the page comes back slot for slot.
TEST_F(OpenRasterTest, RoundTripKeepsEveryLayerModeAndOption) {
  TVN_CreateLayer(1, width_, height_);
  TVN_SetLayerOptions(1, 1, 0, 100.0f, "Normal");
  // Layer PNGs hold 8 bits a channel: 8-bit values (v << 8) come back exactly.
  TVN_ClearLayer(1, 255, 250, 240, 255);
  TVN_SetLayerName(1, "Paper");
  int32_t slot = 2;
  for (int32_t mode = 0; mode < tvn::kBlendModeCount; ++mode) {
    const char* name = tvn::BlendModeName(mode);
    if (!name) continue;
    ASSERT_EQ(TVN_CreateLayer(slot, width_, height_), 1);
    TVN_SetLayerOptions(slot, mode % 5 != 0, mode % 7 == 0, float(20 + mode), name);
    TVN_SetLayerName(slot, (std::string(name) + " & <\"layer\">").c_str());
    // A block of its own colour, with colour under transparent pixels too.
    for (int32_t y = mode % 10; y < mode % 10 + 12; ++y)
      for (int32_t x = mode % 13; x < mode % 13 + 20; ++x) {
        uint16_t* p = MutPx(slot, x, y);
        p[0] = uint16_t((mode * 3) << 8), p[1] = uint16_t((x * 6) << 8), p[2] = uint16_t((y * 8) << 8);
        p[3] = uint16_t(((x + y + mode) % 4 == 0 ? 0 : 255 - x) << 8);
      }
    ++slot;
  }
  const int32_t top = slot - 1;
  TVN_SetLayer(17);
  const std::string path = Path("all.ora");
  ASSERT_EQ(TVN_SaveOpenRaster(path.c_str()), 1) << TVN_GetLastError();

  // mimetype first, stored, at the offset file-type probes read it from.
  const std::vector<uint8_t> file = LoadFile(path);
  ASSERT_GT(file.size(), 54u);
  EXPECT_EQ(std::string(file.begin() + 30, file.begin() + 38), "mimetype");
  EXPECT_EQ(std::string(file.begin() + 38, file.begin() + 54), "image/openraster");
  EXPECT_EQ(file[8], 0);  // compression method: stored

  std::vector<LayerRecord> before(tvn::LayerTable, tvn::LayerTable + TVN_LAYER_SLOTS);
  std::vector<std::vector<uint16_t>> pixels(TVN_LAYER_SLOTS);
  std::vector<std::string> names(TVN_LAYER_SLOTS);
  for (int32_t n = 1; n <= top; ++n) {
    pixels[n].assign(tvn::LayerTable[n].pixels, tvn::LayerTable[n].pixels + width_ * height_ * 4);
    names[n] = TVN_GetLayerName(n);
  }
  CreatePage(8, 8);  // the load replaces whatever page there is
  ASSERT_EQ(TVN_LoadOpenRaster(path.c_str()), 1) << TVN_GetLastError();
  EXPECT_TRUE(warnings_.empty());
  ASSERT_EQ(tvn::PageWidth, 40);
  ASSERT_EQ(tvn::PageHeight, 30);
  EXPECT_EQ(TVN_GetLayerNum(), 17);
  EXPECT_EQ(TVN_GetLayerCount(), top);
  for (int32_t n = 1; n <= top; ++n) {
    const LayerRecord& L = tvn::LayerTable[n];
    SCOPED_TRACE(before[n].modeName);
    ASSERT_NE(L.pixels, nullptr);
    EXPECT_EQ(L.mode, before[n].mode);
    EXPECT_STREQ(L.modeName, before[n].modeName);
    EXPECT_EQ(L.opacity, before[n].opacity);
    EXPECT_EQ(L.visible, before[n].visible);
    EXPECT_EQ(L.lockAlpha, before[n].lockAlpha);
    EXPECT_EQ(names[n], TVN_GetLayerName(n));
    EXPECT_TRUE(std::equal(pixels[n].begin(), pixels[n].end(), L.pixels));
  }
  EXPECT_EQ(tvn::LayerTable[top + 1].pixels, nullptr);
}

// Each composite-op maps to one mode and back; ops of other programs the
// engine lacks load as Normal with a warning.
TEST_F(OpenRasterTest, CompositeOpsMapBothWays) {
  for (int32_t mode = 0; mode < tvn::kBlendModeCount; ++mode) {
    if (!tvn::BlendModeName(mode)) continue;
    EXPECT_EQ(tvn::OpenRasterMode(tvn::OpenRasterCompositeOp(mode)), mode) << tvn::OpenRasterCompositeOp(mode);
  }
  const std::pair<const char*, const char*> kSvg[] = {
      {"svg:src-over", "Normal"},     {"svg:multiply", "Multiply"},     {"svg:screen", "Screen"},
      {"svg:overlay", "Overlay"},     {"svg:darken", "Darken"},         {"svg:lighten", "Lighten"},
      {"svg:color-dodge", "Dodge"},   {"svg:color-burn", "Burn"},       {"svg:hard-light", "Hard Light"},
      {"svg:soft-light", "Soft Light"}, {"svg:difference", "Difference"}, {"svg:color", "HSL Color"},
      {"svg:luminosity", "HSL Lum"},  {"svg:hue", "HSL Hue"},           {"svg:saturation", "HSL Sat"},
      {"svg:plus", "Add"}};
  for (const auto& [op, name] : kSvg) {
    EXPECT_EQ(tvn::OpenRasterMode(op), tvn::BlendModeNumber(name)) << op;
    EXPECT_EQ(tvn::OpenRasterCompositeOp(tvn::BlendModeNumber(name)), op);
  }
  EXPECT_EQ(tvn::OpenRasterCompositeOp(tvn::BlendModeNumber("Alpha Smooth Lum4 Gold")),
            "tolvane:alpha-smooth-lum4-gold");
  EXPECT_EQ(tvn::OpenRasterMode("svg:dst-in"), -1);
  EXPECT_EQ(tvn::OpenRasterMode("tolvane:no-such-mode"), -1);

  const std::string path =
      Document("<stack><layer name=\"odd\" src=\"data/a.png\" composite-op=\"krita:vivid-light\"/></stack>", 4, 4,
               {{"data/a.png", Png(Solid(4, 4, 10, 20, 30, 128), 4, 4, dir_)}});
  ASSERT_EQ(TVN_LoadOpenRaster(path.c_str()), 1) << TVN_GetLastError();
  EXPECT_EQ(tvn::LayerTable[2].mode, 0);
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find("krita:vivid-light"), std::string::npos);
}

// Another program's tree: a pass-through stack with an offset, an isolated
// stack at half opacity, hidden layers, and an opaque bottom layer that
// becomes the background.
TEST_F(OpenRasterTest, NestedStacksOffsetsAndHiddenLayers) {
  const std::string xml =
      "<stack>"
      "  <layer name=\"top\" src=\"data/top.png\" x=\"-2\" y=\"3\" composite-op=\"svg:multiply\" selected=\"true\"/>"
      "  <stack name=\"group\" opacity=\"0.5\">"
      "    <layer name=\"g-hidden\" src=\"data/red.png\" visibility=\"hidden\"/>"
      "    <layer name=\"g2\" src=\"data/blue.png\" x=\"1\"/>"
      "    <layer name=\"g1\" src=\"data/red.png\"/>"
      "  </stack>"
      "  <stack x=\"5\" y=\"6\">"
      "    <layer name=\"inner\" src=\"data/small.png\" x=\"1\" y=\"1\" visibility=\"hidden\" opacity=\"0.25\"/>"
      "  </stack>"
      "  <layer name=\"paper\" src=\"data/paper.png\"/>"
      "</stack>";
  const std::string path =
      Document(xml, 12, 10,
               {{"data/top.png", Png(Solid(4, 4, 200, 100, 50, 255), 4, 4, dir_)},
                {"data/red.png", Png(Solid(6, 6, 255, 0, 0, 255), 6, 6, dir_)},
                {"data/blue.png", Png(Solid(6, 6, 0, 0, 255, 128), 6, 6, dir_)},
                {"data/small.png", Png(Solid(3, 2, 9, 8, 7, 255), 3, 2, dir_)},
                {"data/paper.png", Png(Solid(12, 10, 250, 240, 230, 255), 12, 10, dir_)}});
  ASSERT_EQ(TVN_LoadOpenRaster(path.c_str()), 1) << TVN_GetLastError();
  ASSERT_EQ(tvn::PageWidth, 12);
  ASSERT_EQ(tvn::PageHeight, 10);
  // paper -> 1 (background), inner -> 2, group -> 3, top -> 4.
  EXPECT_STREQ(TVN_GetLayerName(1), "paper");
  EXPECT_STREQ(TVN_GetLayerName(2), "inner");
  EXPECT_STREQ(TVN_GetLayerName(3), "group");
  EXPECT_STREQ(TVN_GetLayerName(4), "top");
  EXPECT_EQ(TVN_GetLayerCount(), 4);
  EXPECT_EQ(TVN_GetLayerNum(), 4);

  // The pass-through stack's offset adds to its child's; hidden stays hidden.
  const LayerRecord& inner = tvn::LayerTable[2];
  EXPECT_EQ(inner.visible, 0);
  EXPECT_EQ(inner.opacity, 64);
  EXPECT_EQ(Px(2, 5, 6)[3], 0);
  EXPECT_EQ(Px(2, 6, 7)[0], 9 << 8);
  EXPECT_EQ(Px(2, 8, 8)[3], 0xFF00);
  EXPECT_EQ(Px(2, 9, 8)[3], 0);

  // The isolated stack: its visible children composited over transparency,
  // the stack's opacity on the one layer.
  const LayerRecord& group = tvn::LayerTable[3];
  EXPECT_EQ(group.opacity, 128);
  EXPECT_EQ(group.mode, 0);
  std::vector<uint16_t> red(12 * 10 * 4, 0), blue(12 * 10 * 4, 0), expect(12 * 10 * 4, 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      uint16_t* r = &red[(y * 12 + x) * 4];
      r[0] = 0xFF00, r[3] = 0xFF00;
      uint16_t* b = &blue[(y * 12 + x + 1) * 4];
      b[2] = 0xFF00, b[3] = 128 << 8;
    }
  tvn::MergeRGBA64(red.data(), 0, 0, 12, 10, 48, nullptr, expect.data(), 0, 0, 48, 0, 0, 256, 255, 0, 0);
  tvn::MergeRGBA64(blue.data(), 0, 0, 12, 10, 48, nullptr, expect.data(), 0, 0, 48, 0, 0, 256, 255, 0, 0);
  EXPECT_TRUE(std::equal(expect.begin(), expect.end(), group.pixels));

  // Offsets cut at the page's edges.
  const LayerRecord& top = tvn::LayerTable[4];
  EXPECT_EQ(top.mode, 1);
  EXPECT_EQ(Px(4, 0, 3)[0], 200 << 8);
  EXPECT_EQ(Px(4, 1, 6)[3], 0xFF00);
  EXPECT_EQ(Px(4, 2, 3)[3], 0);
  EXPECT_EQ(Px(4, 0, 2)[3], 0);
  EXPECT_EQ(Px(1, 11, 9)[0], 250 << 8);
}

// An isolated stack large enough for the thread team composites to the
// same layer at one thread and at four.
TEST_F(OpenRasterTest, IsolatedStackIsTheSameAtAnyThreadCount) {
  std::vector<uint8_t> a(300 * 300 * 4), b(300 * 300 * 4);
  for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 7 + i / 1200), b[i] = uint8_t(i * 13 + i / 900);
  const std::string path = Document(
      "<stack><stack composite-op=\"svg:screen\"><layer src=\"data/b.png\" composite-op=\"svg:soft-light\" "
      "opacity=\"0.7\"/><layer src=\"data/a.png\"/></stack></stack>",
      300, 300, {{"data/a.png", Png(a, 300, 300, dir_)}, {"data/b.png", Png(b, 300, 300, dir_)}});
  std::vector<std::vector<uint16_t>> results;
  for (int threads : {1, 4}) {
    TVN_SetThreadCount(threads);
    ASSERT_EQ(TVN_LoadOpenRaster(path.c_str()), 1) << TVN_GetLastError();
    const LayerRecord& L = tvn::LayerTable[2];
    EXPECT_EQ(L.mode, tvn::BlendModeNumber("Screen"));
    results.emplace_back(L.pixels, L.pixels + 300 * 300 * 4);
  }
  EXPECT_EQ(results[0], results[1]);
}

// A bottom layer that is not opaque over the whole page does not become the
// background (the flattening would copy it, the view would show it opaque).
TEST_F(OpenRasterTest, TranslucentBottomLayerStaysAboveTheBackground) {
  const std::string path = Document("<stack><layer src=\"data/a.png\" x=\"1\"/></stack>", 4, 4,
                                    {{"data/a.png", Png(Solid(4, 4, 1, 2, 3, 255), 4, 4, dir_)}});
  ASSERT_EQ(TVN_LoadOpenRaster(path.c_str()), 1) << TVN_GetLastError();
  EXPECT_EQ(tvn::LayerTable[1].pixels, nullptr);
  ASSERT_NE(tvn::LayerTable[2].pixels, nullptr);
  EXPECT_EQ(Px(2, 0, 0)[3], 0);
  EXPECT_EQ(TVN_GetLayerNum(), 2);
}

// Damaged and hostile archives: refused with a reason, the page untouched.
TEST_F(OpenRasterTest, CorruptArchivesAreRefusedAndThePageKept) {
  const std::vector<uint8_t> good = Png(Solid(4, 4, 1, 2, 3, 255), 4, 4, dir_);
  std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  // A PNG header for 4 x 4 pixels followed by 64 MB of zeros: tiny packed,
  // far more than such a picture can take unpacked.
  std::vector<uint8_t> bomb = good;
  bomb.resize(64u << 20, 0);
  const std::string layer = "<stack><layer src=\"data/a.png\"/></stack>";
  struct Case {
    const char* what;
    std::string path;
    const char* reason;
  };
  const std::string notZip = Path("plain.ora");
  tvn::test::SaveFile(notZip, good);
  const std::string noStack = Path("nostack.ora");
  WriteZip(noStack, {{"mimetype", Bytes("image/openraster")}, {"data/a.png", good}});
  const std::string wrongMime = Path("odt.ora");
  WriteZip(wrongMime, {{"mimetype", Bytes("application/vnd.oasis.opendocument.text")}, {"stack.xml", Bytes("<image/>")}});
  const Case cases[] = {
      {"not a zip", notZip, "not a zip archive"},
      {"no such file", Path("missing.ora"), "not a zip archive"},
      {"missing stack.xml", noStack, "stack.xml is missing"},
      {"another mimetype", wrongMime, "not an OpenRaster document"},
      {"layer missing", Document(layer, 4, 4, {}, "nolayer.ora"), "data/a.png is missing"},
      {"layer truncated", Document(layer, 4, 4, {{"data/a.png", truncated}}, "trunc.ora"), "data/a.png is not a PNG"},
      {"layer not a PNG", Document(layer, 4, 4, {{"data/a.png", Bytes("GIF89a...")}}, "gif.ora"), "not a PNG"},
      {"zip bomb", Document(layer, 4, 4, {{"data/a.png", bomb}}, "bomb.ora"), "more than it can hold"},
      {"parent path", Document("<stack><layer src=\"../a.png\"/></stack>", 4, 4, {{"../a.png", good}}, "up.ora"),
       "points outside the archive"},
      {"inner parent path", Document("<stack><layer src=\"data/../../a.png\"/></stack>", 4, 4, {}, "up2.ora"),
       "points outside the archive"},
      {"absolute path", Document("<stack><layer src=\"/etc/passwd\"/></stack>", 4, 4, {}, "abs.ora"),
       "points outside the archive"},
      {"page too large", Document(layer, 20000, 4, {{"data/a.png", good}}, "huge.ora"), "pixels a side"},
      {"bad XML", Document("<stack><layer src=\"data/a.png\"></stack>", 4, 4, {{"data/a.png", good}}, "xml.ora"),
       "not well-formed"},
      {"more layers than slots", Document("<stack>" + Repeat("<layer src=\"data/a.png\"/>", 271) + "</stack>", 4, 4, {{"data/a.png", good}}, "many.ora"),
       "more layers than the page's 270 slots"},
      {"a huge tree", Document("<stack><stack opacity=\"0.5\">" + Repeat("<layer src=\"data/a.png\"/>", 2049) + "</stack></stack>", 4, 4,
                               {{"data/a.png", good}}, "tree.ora"),
       "more than 2048 layers"},
      {"entity definitions",
       Path("dtd.ora"), "document type"},
  };
  {
    const std::string xml =
        "<?xml version='1.0'?><!DOCTYPE image [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
        "<image w=\"4\" h=\"4\"><stack><layer name=\"&b;\" src=\"data/a.png\"/></stack></image>";
    WriteZip(Path("dtd.ora"), {{"mimetype", Bytes("image/openraster")}, {"stack.xml", Bytes(xml)}, {"data/a.png", good}});
  }
  TVN_CreateLayer(2, width_, height_);
  TVN_SetLayerOptions(2, 1, 0, 50.0f, "Screen");
  TVN_ClearLayer(2, 10, 20, 30, 40);
  TVN_SetLayer(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVN_SetLastError("");
    EXPECT_EQ(TVN_LoadOpenRaster(c.path.c_str()), 0);
    const std::string error = TVN_GetLastError();
    EXPECT_EQ(error.rfind("LoadOpenRaster: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(tvn::PageWidth, 40);
    ASSERT_NE(tvn::LayerTable[2].pixels, nullptr);
    EXPECT_EQ(tvn::LayerTable[2].mode, 2);
    EXPECT_EQ(Px(2, 39, 29)[0], 10 << 8);
    EXPECT_EQ(TVN_GetLayerNum(), 2);
  }
  EXPECT_EQ(TVN_LoadOpenRaster(nullptr), 0);
}

// A member whose directory entries understate what it unpacks to: the
// read stops at the stated size and the document is refused, however much
// more the stream would give.
TEST_F(OpenRasterTest, MemberLongerThanItsDirectorySaysIsRefused) {
  std::vector<uint8_t> png = Png(Solid(4, 4, 1, 2, 3, 255), 4, 4, dir_);
  const uint32_t stated = uint32_t(png.size());
  png.resize(png.size() + (8u << 20), 0);  // 8 MB more than the header will say
  const std::string path = Document("<stack><layer src=\"data/a.png\"/></stack>", 4, 4, {{"data/a.png", png}}, "lying.ora");
  std::vector<uint8_t> zip = LoadFile(path);
  const std::string name = "data/a.png";
  int patched = 0;
  for (size_t i = 0; i + 46 + name.size() <= zip.size(); ++i) {
    const bool local = zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 3 && zip[i + 3] == 4;
    const bool central = zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2;
    const size_t nameAt = local ? i + 30 : i + 46, sizeAt = local ? i + 22 : i + 24;
    if ((local || central) && std::memcmp(&zip[nameAt], name.data(), name.size()) == 0) {
      for (int b = 0; b < 4; ++b) zip[sizeAt + b] = uint8_t(stated >> (8 * b));
      ++patched;
    }
  }
  ASSERT_EQ(patched, 2);
  tvn::test::SaveFile(path, zip);
  EXPECT_EQ(TVN_LoadOpenRaster(path.c_str()), 0);
  EXPECT_EQ(std::string(TVN_GetLastError()), "LoadOpenRaster: data/a.png is longer than it declares or damaged");
  EXPECT_EQ(tvn::PageWidth, 40);
}

// A save that cannot complete replaces nothing and leaves no stray file.
TEST_F(OpenRasterTest, FailedSaveWritesNothing) {
  TVN_CreateLayer(1, width_, height_);
  TVN_SetLayerOptions(1, 1, 0, 100.0f, "Normal");
  EXPECT_EQ(TVN_SaveOpenRaster(Path("no-such-folder/doc.ora").c_str()), 0);
  EXPECT_EQ(std::string(TVN_GetLastError()).rfind("SaveOpenRaster: cannot create", 0), 0u) << TVN_GetLastError();
  ASSERT_EQ(mkdir(Path("taken.ora").c_str(), 0755), 0);
  EXPECT_EQ(TVN_SaveOpenRaster(Path("taken.ora").c_str()), 0);
  const std::vector<std::string> files = Files(dir_);
  EXPECT_EQ(files.size(), 1u);  // the folder in the way, nothing else
  EXPECT_EQ(TVN_SaveOpenRaster(nullptr), 0);

  // A good save next to it, loaded back, gives the merged picture too.
  ASSERT_EQ(TVN_SaveOpenRaster(Path("ok.ora").c_str()), 1) << TVN_GetLastError();
  int error = 0;
  zip_t* z = zip_open(Path("ok.ora").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(zip_get_name(z, 0, 0), std::string("mimetype"));
  for (const char* m : {"stack.xml", "data/layer0.png", "mergedimage.png", "Thumbnails/thumbnail.png"})
    EXPECT_GE(zip_name_locate(z, m, 0), 0) << m;
  zip_discard(z);
}

// Names: bounded, cut at a character boundary, following swaps.
TEST_F(OpenRasterTest, LayerNamesFollowTheirLayers) {
  TVN_CreateLayer(2, width_, height_);
  TVN_CreateLayer(3, width_, height_);
  TVN_SetLayerName(2, "ink");
  TVN_SetLayerName(3, "wash");
  TVN_SwapLayers(2, 3);
  EXPECT_STREQ(TVN_GetLayerName(2), "wash");
  EXPECT_STREQ(TVN_GetLayerName(3), "ink");
  std::string longName(254, 'a');
  longName += "\xC3\xA9";  // the two bytes of an accented letter at 254..255
  TVN_SetLayerName(2, longName.c_str());
  EXPECT_EQ(std::string(TVN_GetLayerName(2)), std::string(254, 'a'));
  EXPECT_STREQ(TVN_GetLayerName(-1), "");
  TVN_SetLayerName(2, "old");
  CreatePage(8, 8);  // a new page has no names
  EXPECT_STREQ(TVN_GetLayerName(2), "");
  TVN_CreateLayer(2, 8, 8);
  TVN_CreateLayer(3, 8, 8);
  EXPECT_STREQ(TVN_GetLayerName(272), "");
  int32_t visible = -1, lock = -1, opacity = -1;
  char mode[50];
  TVN_SetLayerOptions(3, 1, 1, 50.0f, "Multiply");
  EXPECT_EQ(TVN_GetLayerOptions(3, &visible, &lock, &opacity, mode), 1);
  EXPECT_EQ(visible, 1);
  EXPECT_EQ(lock, 1);
  EXPECT_EQ(opacity, 128);
  EXPECT_STREQ(mode, "Multiply");
  EXPECT_EQ(TVN_GetLayerOptions(5, &visible, nullptr, nullptr, nullptr), 0);
}

}  // namespace
