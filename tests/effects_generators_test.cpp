// Catalogue rows of the generators, scripted textures and external filters,
// run through TVN_IPLImageProcess on small pages. Generator rows are checked
// against the texture-script effect run by hand on the same layer with the
// values the row must pass; scripted rows against solid-colour scripts whose
// result is known exactly; bad scripts must leave the layer as it was and
// say why through the message sink.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "effects/plugins.h"
#include "fixture.h"
#include "imaging/state.h"
#include "platform/imaging/channels.h"
#include "platform/isl/isl.h"
#include "platform/isl/script_runtime.h"

using namespace tvn;

namespace {

constexpr int32_t kSlot = 2;
using Image = std::vector<uint8_t>;
using Layer16 = std::vector<uint16_t>;

struct Args {
  int32_t seed = 7;
  int32_t p[6] = {};
  int32_t p7 = 0, p8 = 0, p9 = 0;
  int32_t f[5] = {};
  int32_t red = 0, green = 0, blue = 0;
  const char* text = "";
};

std::vector<std::string> Messages;
void Sink(const char* caption, const char* text, void*) {
  Messages.push_back(std::string(caption ? caption : "") + ": " + (text ? text : ""));
}

class GeneratorRows : public PageTest {
 public:
  void SetUp() override { Start(24, 18); }
  void Start(int32_t w, int32_t h) {
    EffectPage(w, h, kSlot);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        uint16_t* p = MutPx(kSlot, x, y);
        p[0] = uint16_t(((x * 37 + y * 11) & 255) * 257);
        p[1] = uint16_t(((x * 5 + y * 29 + 60) & 255) * 257);
        p[2] = uint16_t(((200 - x * 9 + y * 3) & 255) * 257);
        p[3] = uint16_t((x + y) % 4 == 0 ? 0x8080 : 0xFFFF);
      }
    Messages.clear();
    TVN_SetMessageSink(Sink, nullptr);
  }
  void TearDown() override {
    TVN_SetMessageSink(nullptr, nullptr);
    isl::detail::set_script_time_limit_ms(30000);
    for (const std::string& f : files_) std::remove(f.c_str());
    TVN_IPLFreeSrcBuffer32();
    TVN_IPLFreeDstBuffer32();
    PageTest::TearDown();
  }

  void Process(const char* name, const Args& a) {
    TVN_IPLImageProcess(0, name, a.seed, a.p[0], a.p[1], a.p[2], a.p[3], a.p[4], a.p[5], a.p7, a.p8, a.f[0],
                        a.f[1], a.f[2], a.f[3], a.f[4], a.p9, a.red, a.green, a.blue, a.text);
  }
  Layer16 Snapshot() const {
    const LayerRecord& L = LayerTable[kSlot];
    return Layer16(L.pixels, L.pixels + int64_t(L.stride) * L.height);
  }
  void Restore(const Layer16& s) { std::memcpy(LayerTable[kSlot].pixels, s.data(), s.size() * 2); }
  Image Read8() const {
    Image img(size_t(width_) * height_ * 4);
    TVN_GetRGBA32(img.data(), width_ * 4);
    return img;
  }
  // The effect run by hand: the layer read, swapped to the library's order,
  // the effect with `values`, swapped back and loaded.
  void ByHand(int effect, const std::vector<std::pair<int, double>>& values) {
    Image img = Read8();
    imaging::rgba_to_bgra(img.data(), width_, height_, width_ * 4);
    isl::initialize();
    ASSERT_EQ(isl::add_effect(effect, 1), 1);
    for (auto [i, v] : values) isl::set_effect_value(0, i, v);
    ASSERT_EQ(isl::execute_script_on_image(img.data(), width_, height_), 1);
    isl::finish();
    imaging::rgba_to_bgra(img.data(), width_, height_, width_ * 4);
    TVN_LoadRGBA32(img.data(), width_ * 4, 1);
  }
  std::string WriteFile(const std::string& content) {
    // Names never repeat within the run: "Pattern Explorer" keeps its
    // cache across tests, keyed by the path.
    static int serial = 0;
    std::string path = ::testing::TempDir() + "gen_rows_" + std::to_string(getpid()) + "_" +
                       std::to_string(serial++) + ".tvt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    files_.push_back(path);
    return path;
  }
  std::string SolidScript(int w, int h, double r, double g, double b) {
    char code[256];
    std::snprintf(code, sizeof(code), "#!tvn-texture %d %d\nfunction texel(x, y) return %g, %g, %g end\n", w, h, r,
                  g, b);
    return WriteFile(code);
  }
  std::vector<std::string> files_;
};

// Each generator row against its effect run by hand with the values the
// row must hand over (page 24 x 18: both counts are 1).
TEST_F(GeneratorRows, GeneratorsPassTheirValues) {
  struct Case {
    const char* row;
    Args a;
    int effect;
    std::vector<std::pair<int, double>> values;
  } cases[] = {
      {"Plasma", {.seed = 9, .p = {300}, .p7 = 1, .p8 = 0, .f = {1}, .red = 250, .green = 20, .blue = 90}, 5,
       {{11, 12}, {3, 9}, {4, 150}, {12, 1}, {5, 250}, {6, 20}, {7, 90}}},
      {"Generate Perlin Noise", {.seed = 4, .p = {20, 35}, .p8 = 1}, 11,
       {{12, 0}, {3, 4}, {4, 3}, {5, 4}, {13, 0}, {6, 255}, {7, 255}, {8, 255}}},
      {"Lines", {.seed = 3, .p = {1000, 10, 500, 250, 80, 300}, .p8 = 20, .f = {1, 0}}, 1,
       {{14, 20}, {3, 3}, {4, 100}, {5, 10}, {18, 50}, {6, 90}, {7, 2}, {17, 30}, {15, 1}, {16, 0}, {8, 255},
        {9, 255}, {10, 255}}},
      {"Points", {.seed = 5, .p = {200, 40, 100}, .p8 = 3, .f = {0}}, 43,
       {{12, 2}, {3, 5}, {4, 20}, {5, 1}, {14, 10}, {13, 0}, {6, 255}, {7, 255}, {8, 255}}},
      {"Generate Noise", {.seed = 6, .p = {500, 250, 300}, .f = {0, 1}}, 21,
       {{13, 12}, {3, 6}, {4, 13}, {5, 5}, {6, 30}, {14, 0}, {7, 255}, {8, 255}, {9, 255}}},
      {"Sine Plasma", {.p = {90, 30, 100, 40}}, 24, {{13, 12}, {3, 3}, {4, 1}, {5, 25}, {6, 10}, {7, 255}, {8, 255}, {9, 255}}},
      {"Pattern", {.p = {0, 60, 100, 40, 20}, .p7 = 3, .f = {1}}, 42,
       {{10, 12}, {3, 1}, {4, 6}, {12, 10}, {5, 1}, {11, 2}, {6, 3}, {13, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const Layer16 before = Snapshot();
    Process(c.row, c.a);
    const Layer16 row = Snapshot();
    Restore(before);
    ByHand(c.effect, c.values);
    EXPECT_EQ(row, Snapshot());
    EXPECT_NE(row, before);
    Restore(before);
  }
}

// The shape counts follow the page: "Lines" on 1000 x 1000 at slider 1000
// asks for 100 x 100 lines, "Points" for 1000 x 100.
TEST_F(GeneratorRows, CountsFollowThePage) {
  Start(1000, 1000);
  struct Case {
    const char* row;
    int effect;
    int countIndex, blendIndex;
    double count;
  } cases[] = {{"Lines", 1, 4, 14, 10000}, {"Points", 43, 4, 12, 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Args a;
    a.p[0] = 1000;
    a.p[1] = 1;  // short lines, small points
    const Layer16 before = Snapshot();
    Process(c.row, a);
    const Layer16 row = Snapshot();
    Restore(before);
    std::vector<std::pair<int, double>> v = {{c.blendIndex, 12}, {3, 7}, {c.countIndex, c.count}};
    if (c.effect == 1) v.insert(v.end(), {{5, 1}, {8, 255}, {9, 255}, {10, 255}});
    else v.insert(v.end(), {{5, 0}, {6, 255}, {7, 255}, {8, 255}});
    ByHand(c.effect, v);
    EXPECT_EQ(row, Snapshot());
    Restore(before);
  }
}

// Same seed, same layer, at one thread and at four; another seed, another
// layer.
TEST_F(GeneratorRows, SeededAndThreadIndependent) {
  Start(96, 80);
  for (const char* row : {"Plasma", "Generate Perlin Noise", "Lines", "Circles", "Worms", "Trees", "Fibers",
                          "Fractal Plasma", "Blobs", "Splines", "Rectangles"}) {
    SCOPED_TRACE(row);
    Args a;
    a.p[1] = a.p[2] = a.p[3] = a.p[4] = a.p[5] = 100;
    a.p[0] = 500;
    const Layer16 before = Snapshot();
    TVN_SetThreadCount(1);
    Process(row, a);
    const Layer16 one = Snapshot();
    Restore(before);
    TVN_SetThreadCount(4);
    Process(row, a);
    EXPECT_EQ(one, Snapshot());
    Restore(before);
    a.seed = 8;
    Process(row, a);
    EXPECT_NE(one, Snapshot());
    EXPECT_NE(one, before);
    Restore(before);
  }
}

// A solid script at full scale and full opacity merged normally: every
// pixel takes the script's colour and is opaque.
TEST_F(GeneratorRows, BackgroundsTileTheScript) {
  Args a;
  a.text = nullptr;
  const std::string path = SolidScript(5, 3, 1.0, 0.0, 0.2);  // 0.2 -> 51
  a.text = path.c_str();
  a.p[0] = 1000;  // 100 %
  a.p[1] = 1000;  // opacity q(100) = 255
  for (const char* row : {"Backgrounds Material", "Backgrounds Utility"}) {
    Process(row, a);
    const Image img = Read8();
    for (size_t i = 0; i < img.size(); i += 4) {
      ASSERT_EQ(img[i], 255) << row << i;
      ASSERT_EQ(img[i + 1], 0);
      ASSERT_EQ(img[i + 2], 51);
      ASSERT_EQ(img[i + 3], 255);
    }
  }
  EXPECT_TRUE(Messages.empty());
}

// "Pattern Explorer" renders a script once and then reuses it: a second call
// with the same path does not read the file again.
TEST_F(GeneratorRows, PatternExplorerCachesTheScript) {
  const std::string path = SolidScript(4, 4, 0.0, 1.0, 0.0);
  Args a;
  a.text = path.c_str();
  a.p[3] = 500;   // no turn
  a.p[4] = 500;   // no shift
  a.p[5] = 1000;  // full size
  Process("Pattern Explorer", a);
  Image img = Read8();
  EXPECT_EQ(img[0], 0);
  EXPECT_EQ(img[1], 255);
  // The file changes, the path does not: the cached green stays.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const char red[] = "#!tvn-texture 4 4\nfunction texel(x, y) return 1, 0, 0 end\n";
  std::fwrite(red, 1, sizeof(red) - 1, f);
  std::fclose(f);
  Process("Pattern Explorer", a);
  img = Read8();
  EXPECT_EQ(img[0], 0);
  EXPECT_EQ(img[1], 255);
}

// Bad scripts: the layer stays, the reason reaches the sink.
TEST_F(GeneratorRows, BadScriptsLeaveTheLayer) {
  isl::detail::set_script_time_limit_ms(200);
  const std::string dir = ::testing::TempDir();
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing", dir + "no_such_texture_script.tvt"},
      {"unreadable (a folder)", dir},
      {"syntax error", WriteFile("#!tvn-texture 4 4\nfunction texel(x, y) return 1, 0 0 end\n")},
      {"run-time error", WriteFile("#!tvn-texture 4 4\nfunction texel(x, y) return nil + 1 end\n")},
      {"never returns", WriteFile("#!tvn-texture 4 4\nfunction texel(x, y) while true do end end\n")},
      {"not a script", WriteFile("P6\n4 4\n255\n")},
  };
  for (const Case& c : cases)
    for (const char* row : {"Backgrounds Material", "Texturize Emboss Nature", "Texturize Bump Surface",
                            "Pattern Explorer", "Displacement Bump Other"}) {
      SCOPED_TRACE(std::string(c.what) + " / " + row);
      Messages.clear();
      Args a;
      a.text = c.path.c_str();
      a.p[0] = a.p[1] = a.p[2] = a.p[3] = 500;
      a.p[5] = 1000;
      const Layer16 before = Snapshot();
      Process(row, a);
      // "Pattern Explorer" falls back to the pattern it last rendered.
      if (std::strcmp(row, "Pattern Explorer") != 0) EXPECT_EQ(before, Snapshot());
      Restore(before);
      EXPECT_EQ(Messages.size(), 1u);
    }
}

// The emboss of a flat texture shades every pixel alike, and the bump rows
// texturize; both change the layer with a good script.
TEST_F(GeneratorRows, TexturizeRowsChangeTheLayer) {
  const std::string path = WriteFile(
      "#!tvn-texture 8 8\nfunction texel(x, y) local v = fbm(x / 4, y / 4, 3, 1, 2, 2) return v, v, v end\n");
  for (const char* row : {"Texturize Emboss Material", "Texturize Bump Material"}) {
    SCOPED_TRACE(row);
    Args a;
    a.text = path.c_str();
    a.p[0] = 300, a.p[1] = 600, a.p[2] = 800, a.p[3] = 1000, a.p[4] = 500;
    const Layer16 before = Snapshot();
    Process(row, a);
    EXPECT_NE(before, Snapshot());
    Restore(before);
  }
  EXPECT_TRUE(Messages.empty());
}

// No plug-in host: nothing is found, names end at once, the row leaves the
// layer. Plug-ins a host reported come out newest first.
TEST_F(GeneratorRows, PluginsWithoutAHost) {
  EXPECT_EQ(TVN_PhotoshopPluginScan("/usr/lib"), 0);
  EXPECT_STREQ(TVN_PhotoshopPluginNextName(), "");
  const Layer16 before = Snapshot();
  Args a;
  a.text = "/tmp/filter.8bf";
  a.f[0] = 1;
  Process("Adobe Compatible Plug-ins", a);
  EXPECT_EQ(before, Snapshot());

  for (const char* name : {"A", "B", "C"}) effects::detail::AddScannedPlugin(name, "cat", "path");
  EXPECT_STREQ(TVN_PhotoshopPluginNextName(), "cat :: path :: C");
  EXPECT_STREQ(TVN_PhotoshopPluginNextName(), "cat :: path :: B");
  EXPECT_STREQ(TVN_PhotoshopPluginNextName(), "cat :: path :: A");
  EXPECT_STREQ(TVN_PhotoshopPluginNextName(), "");
}

// "Lua Filter" hands the script its variant (the call's seed), six
// sliders, two styles (p7, p8) and six flags (flag1..flag5, then p9).
TEST_F(GeneratorRows, LuaFilterMapsTheArguments) {
  const std::string path = WriteFile(
      "output_debug_string(table.concat({tostring(variantVal), tostring(sliderVal1), tostring(sliderVal6),\n"
      "  tostring(styleVal1), tostring(styleVal2), tostring(flagVal1), tostring(flagVal5), tostring(flagVal6)}, ' '))\n");
  Args a;
  a.text = path.c_str();
  a.seed = 4242;
  a.p[0] = 250, a.p[5] = 1000;
  a.p7 = 2, a.p8 = 5, a.p9 = 1;
  a.f[0] = 1, a.f[4] = 0;
  Process("Lua Filter", a);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], ": 4242 0.25 1 3 6 true false true");
}

// Every row of this family is available in the catalogue.
TEST_F(GeneratorRows, RowsAreAvailable) {
  int found = 0;
  for (int32_t i = 0; i < TVN_IPLGetEffectCount(); ++i) {
    const std::string name = TVN_IPLGetEffectName(i);
    for (const char* row : {"Lines", "Fibers", "Pattern Explorer", "Clip Fill", "Backgrounds Other",
                            "Texturize Emboss Utility", "Texturize Bump Nature", "Displacement Bump Material",
                            "Lua Filter", "Adobe Compatible Plug-ins"})
      if (name == row) {
        EXPECT_EQ(TVN_IPLIsEffectAvailable(i), 1) << row;
        ++found;
      }
  }
  EXPECT_EQ(found, 10);
}

}  // namespace
