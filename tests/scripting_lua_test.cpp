// Lua filter runtime: the globals a script sees, each function's scale,
// coordinate truncation and clamping, single-buffer mode, flush and merge,
// and the failure paths with their messages. Scripts report values through
// output_debug_string, which the test's message sink captures; expected
// numbers are formatted the same way ("%.17g") from the formulas by hand.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brush/brush_state.h"
#include "core/pixel_formats.h"
#include "fixture.h"
#include "imaging/state.h"
#include "layers/compositor.h"
#include "scripting/lua_filter.h"
#include "scripting/paint_recorder.h"

namespace {

namespace fs = std::filesystem;

// Seventeen significant digits identify a double uniquely, so equal strings mean equal values.
// That is why the expected formulas must use the same operations as the runtime, down to
// multiplying by a constant instead of dividing.
std::string Fmt(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// Values joined by blanks, as the scripts' out() writes them.
std::string Join(std::initializer_list<std::string> parts) {
  std::string s;
  // The blank goes in only once s holds something, so there is no leading blank. An empty first
  // part would therefore lose its separator.
  for (const std::string& p : parts) s += (s.empty() ? "" : " ") + p;
  return s;
}

// Prepended to the scripts on their first line (so line numbers in error
// messages stay those of the script): out(...) sends its arguments as one
// debugger line.
const char kOut[] =
    "local function out(...) local t = {} for i = 1, select('#', ...) do local v = select(i, ...) "
    "t[i] = type(v) == 'number' and string.format('%.17g', v) or tostring(v) end "
    "output_debug_string(table.concat(t, ' ')) end ";

// One call of the message sink, either a line of debugger text or a message box. Script errors
// arrive as boxes too.
struct Message {
  // Set from a null caption, not an empty one: message_box(12, nil) arrives with the caption ""
  // and still counts as a box.
  bool debug;
  std::string caption, text;
};

// Arguments of one filter run in the raw integer form the entry point takes. A test sets just the
// ones it cares about and RunFile spreads them out.
struct RunArgs {
  int32_t variant = 0;
  // In thousandths: 250 reaches the script as 0.25.
  int32_t sliders[6] = {0, 0, 0, 0, 0, 0};
  // Counted from 0 here and from 1 in the script, so 4 is seen as 5.
  int32_t styles[2] = {0, 0};
  // Passed as 32-bit values so that tests can set bits above the low byte: 0x100 reads as false,
  // 0x201 as true.
  int32_t flags[6] = {0, 0, 0, 0, 0, 0};
};

// Fixture for running one script on a small page. Layer 2 is current and has the page's size, both
// byte buffers start zeroed, and what the script sends out is collected in messages_. Tests set up
// pixels, call Run or Single, and then look at Dst, Src and the layer.
class LuaFilterTest : public PageTest {
 protected:
  // In order of arrival, debugger lines and boxes mixed. Run empties it first; RunFile does not,
  // so tests that call RunFile directly and count messages clear it themselves where needed.
  std::vector<Message> messages_;
  fs::path dir_;

  static void Sink(const char* caption, const char* text, void* user) {
    // user is the fixture registered in SetUp. A null caption marks debugger text and is stored as
    // an empty string, since a std::string cannot be built from null.
    static_cast<LuaFilterTest*>(user)->messages_.push_back({caption == nullptr, caption ? caption : "", text});
  }

  void SetUp() override {
    PageTest::SetUp();
    ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
    TVN_SetLayer(2);
    AllocateBuffers();
    TVN_SetMessageSink(&LuaFilterTest::Sink, this);
    // Short, so that Lua's chunk names in error messages (at most 60
    // characters) hold the whole path; one process runs one test at a time.
    dir_ = fs::path(::testing::TempDir()) / ("tvnlua" + std::to_string(getpid()));
    // The process id is the same for tests run in one process, so a folder left by an earlier test
    // would be found again here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Paint scripts would land under it; without a "scripts" folder they
    // cannot be created.
    TVN_SetStartDir((dir_.string() + "/").c_str());
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture, and googletest destroys the fixture after its
    // test. A message sent later would go through a dangling pointer.
    TVN_SetMessageSink(nullptr, nullptr);
    // The limit is global and would otherwise carry over into the next test.
    tvn::fault::LuaMemoryLimit = 0;
    fs::remove_all(dir_);
    PageTest::TearDown();
  }

  // Gives Src and Dst fresh zeroed blocks of four bytes per page pixel. It can be called again
  // within a test to restore a buffer the test has emptied; pointers from Src() and Dst() taken
  // before that are then stale.
  void AllocateBuffers() {
    const int64_t bytes = tvn::PagePixels() * 4;
    for (tvn::SizedBuffer* b : {&tvn::SrcBuffer32, &tvn::DstBuffer32}) {
      // The old block has to go before its pointer is overwritten, or it would leak.
      tvn::FreeBlock(b->data);
      *b = {tvn::x_NewCharUndoReduce(bytes), bytes};
      ASSERT_NE(b->data, nullptr);
      std::memset(b->data, 0, size_t(bytes));
    }
  }

  // Address of a pixel's four bytes, rows following each other without padding. On a page 16 wide,
  // (3, 2) is at byte (2 * 16 + 3) * 4 = 140. Coordinates are not checked, so they must lie on the
  // page.
  uint8_t* Src(int32_t x, int32_t y) { return tvn::SrcBuffer32.data + (int64_t(y) * width_ + x) * 4; }
  uint8_t* Dst(int32_t x, int32_t y) { return tvn::DstBuffer32.data + (int64_t(y) * width_ + x) * 4; }
  static void SetBytes(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
  }
  // Returns a copy, so it can be kept as the state before a run. The length comes from the page
  // and not from the buffer's own size field; the buffer must be allocated.
  std::vector<uint8_t> Bytes(const tvn::SizedBuffer& b) const {
    return {b.data, b.data + tvn::PagePixels() * 4};
  }
  // Copies layer 2 whichever layer is current, four 16-bit values per pixel: 16 * 8 * 4 = 512 for
  // the test page.
  std::vector<uint16_t> LayerValues() const {
    const LayerRecord& L = tvn::LayerTable[2];
    return {L.pixels, L.pixels + int64_t(L.width) * L.height * 4};
  }
  // Sets colour and alpha alike. Tests use 0x1234 because a reload from bytes leaves the low half
  // zero, so a layer that was loaded by mistake cannot still compare equal.
  void FillLayer(uint16_t v) {
    LayerRecord& L = tvn::LayerTable[2];
    std::fill_n(L.pixels, int64_t(L.width) * L.height * 4, v);
  }
  // Src filled with one pixel, and the layer with its 16-bit widening.
  void FillSource(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Only Src is written here. Tests that check the layer fill it separately with FillLayer.
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) SetBytes(Src(x, y), r, g, b, a);
  }

  fs::path Write(const std::string& code, const std::string& file = "filter.lua") {
    const fs::path p = dir_ / file;
    // The temporary stream is closed at the end of this statement, so the script is completely on
    // disk before it is run. Binary mode keeps the line ends as given. A second call with the same
    // name replaces the script.
    std::ofstream(p, std::ios::binary) << code;
    return p;
  }
  void RunFile(const fs::path& p, const RunArgs& a = {}) {
    // Runs the script as it stands, without the out() prefix, and leaves messages_ alone. The
    // order is variant, six sliders, two styles, six flags.
    TVN_LuaFilterRun(p.c_str(), a.variant, a.sliders[0], a.sliders[1], a.sliders[2], a.sliders[3], a.sliders[4],
                     a.sliders[5], a.styles[0], a.styles[1], a.flags[0], a.flags[1], a.flags[2], a.flags[3],
                     a.flags[4], a.flags[5]);
  }
  // Runs a script (with out() available) and returns what it sent to the
  // debugger, one entry per call.
  std::vector<std::string> Run(const std::string& code, const RunArgs& a = {}) {
    // Dropping the earlier messages makes the result, and a later call of Boxes(), belong to this
    // run alone. A script error does not fail the test here; callers that expect one look at
    // Boxes().
    messages_.clear();
    RunFile(Write(kOut + code), a);
    std::vector<std::string> out;
    for (const Message& m : messages_)
      if (m.debug) out.push_back(m.text);
    return out;
  }
  // The message boxes of the last run.
  std::vector<Message> Boxes() const {
    std::vector<Message> v;
    for (const Message& m : messages_)
      if (!m.debug) v.push_back(m);
    return v;
  }
  // For scripts that must succeed and report exactly one line. Scripts with nothing to report end
  // in a bare out(), which sends one empty line and so proves that they ran to their end. The
  // checks are not fatal, so an empty result is returned if nothing arrived.
  std::string Single(const std::string& code, const RunArgs& a = {}) {
    const std::vector<std::string> out = Run(code, a);
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0].text);
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? "" : out[0];
  }
};

// ---- Globals and registration ----------------------------------------------

TEST_F(LuaFilterTest, GlobalsHoldThePageAndTheArguments) {
  RunArgs a;
  a.variant = 7;
  const int32_t sliders[6] = {250, 1000, 0, -5, 1, 999};
  const int32_t flags[6] = {0x100, 1, 0xFF, 0, 2, 0x201};  // only the low byte counts
  std::copy(sliders, sliders + 6, a.sliders);
  std::copy(flags, flags + 6, a.flags);
  a.styles[0] = 0;
  a.styles[1] = 4;
  // Name and printed value, in the order the script reports them. The bounds are inclusive, hence
  // 15 and 7 on a 16 by 8 page. Fractional sliders are computed as a product with 0.001, because a
  // division by 1000 may differ in the last digit.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"width", "16"},
      {"height", "8"},
      {"bound_x0", "0"},
      {"bound_y0", "0"},
      {"bound_x1", "15"},
      {"bound_y1", "7"},
      {"variantVal", "7"},
      {"sliderVal1", "0.25"},
      {"sliderVal2", "1"},
      {"sliderVal3", "0"},
      {"sliderVal4", Fmt(-5 * 0.001)},
      {"sliderVal5", Fmt(1 * 0.001)},
      {"sliderVal6", Fmt(999 * 0.001)},
      {"flagVal1", "false"},
      {"flagVal2", "true"},
      {"flagVal3", "true"},
      {"flagVal4", "false"},
      {"flagVal5", "true"},
      {"flagVal6", "true"},
      {"styleVal1", "1"},
      {"styleVal2", "5"},
  };
  // Builds a single loop that looks each name up in _G, giving lines such as "width 16" which are
  // compared with the table by position.
  std::string code = "for _, n in ipairs({";
  for (const auto& e : expected) code += "'" + e.first + "',";
  code += "}) do out(n, _G[n]) end";
  const std::vector<std::string> out = Run(code, a);
  ASSERT_EQ(out.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out[i], expected[i].first + " " + expected[i].second);
}

TEST_F(LuaFilterTest, MergeNumbersAreTheBlendModes) {
  // The position in this list is the expected number: NORMAL is 0, MULTIPLY 1, and SILHOUETTE, the
  // last of the 31, is 30. A name inserted in the middle shifts those after it.
  const char* names[] = {"NORMAL",     "MULTIPLY",  "SCREEN",     "DARKEN",     "LIGHTEN",    "DIFFERENCE",
                         "NEGATION",   "EXCLUSION", "AND",        "OR",         "XOR",        "OVERLAY",
                         "HARD_LIGHT", "SOFT_LIGHT", "DODGE",     "BURN",       "REFLECT",    "GLOW",
                         "ADD",        "SUBTRACT",  "COLOR",      "HARD_COLOR", "COLORIZE",   "HSL_HUE",
                         "HSL_SAT",    "HSL_LUM",   "HSL_COLOR",  "TEXTURIZE",  "TEXTURIZE2", "TEXTURIZE3",
                         "SILHOUETTE"};
  std::string code = "out(";
  for (const char* n : names) {
    code += "MERGE_";
    code += n;
    // Compares pointers, not text, to find the last entry, which closes the call instead of adding
    // a comma.
    code += n == names[30] ? ")" : ",";
  }
  std::string expected;
  for (int i = 0; i < 31; ++i) {
    if (i) expected += ' ';
    expected += std::to_string(i);
  }
  EXPECT_EQ(Single(code), expected);
}

TEST_F(LuaFilterTest, EveryFunctionAndStandardLibraryIsThere) {
  const char* names[] = {
      "get_value", "set_value", "get_rgb", "set_rgb", "get_alpha", "set_alpha", "get_rgba", "set_rgba",
      "get_hsv", "set_hsv", "get_hsl", "set_hsl", "get_lab", "set_lab", "get_cmyk", "set_cmyk", "get_mask",
      "set_mask", "get_color", "get_color1", "get_color2", "get_color3", "get_color4", "flush", "merge",
      "single_buffer", "progress", "message_box", "is_escape", "bit_not", "bit_and", "bit_or", "bit_xor",
      "bit_shfr", "bit_shfl", "paint_open", "paint_close", "paint_stroke_start", "paint_stroke_pos",
      "paint_stroke_stop", "paint_select_brush", "paint_brush_size", "paint_brush_density",
      "paint_brush_opacity", "paint_brush_color", "paint_set_color_banks", "paint_line", "paint_spline",
      "paint_dab", "paint_filter", "paint_buffer_from_layer", "paint_buffer_to_layer", "paint_buffer_copy",
      "paint_buffer_clear", "paint_buffer_merge_layer", "paint_buffer_from_mask", "paint_buffer_to_mask",
      "paint_flip_horizontal", "paint_flip_vertical", "paint_clear_page", "paint_fill_page", "paint_set_page",
      "paint_mask_on", "paint_mask_clear", "paint_mask_invert", "paint_create_from_mask",
      "paint_alpha_create_from_mask", "paint_mask_create_from_image", "paint_mask_create_from_image_luma",
      "paint_mask_create_from_alpha", "paint_flood_fill", "paint_rectangle", "paint_ellipse", "paint_text",
      "paint_gradient", "paint_mask_ellipse", "paint_mask_rectangle", "paint_mask_wand", "paint_copy",
      "paint_paste", "paint_warp", "paint_rotate_brush", "output_debug_string"};
  // Collects the absent names instead of stopping at the first, so a failure lists them together.
  // Nothing after the colon means that each name was found with the right type.
  std::string code = "local missing = {} for _, n in ipairs({";
  for (const char* n : names) code += std::string("'") + n + "',";
  code +=
      "}) do if type(_G[n]) ~= 'function' then missing[#missing + 1] = n end end "
      "for _, n in ipairs({'string', 'table', 'math', 'io', 'os', 'debug', 'package'}) do "
      "if type(_G[n]) ~= 'table' then missing[#missing + 1] = n end end "
      "out('missing:' .. table.concat(missing, ','))";
  EXPECT_EQ(Single(code), "missing:");
}

// ---- Reading ---------------------------------------------------------------

TEST_F(LuaFilterTest, ReadsPresentBytesOver255) {
  // These bytes give 0.2, 0.4 and 1 for colour and about 0.502 for alpha. As the last argument of
  // out(), a getter passes on each of its results, so one line holds the whole pixel.
  SetBytes(Src(3, 2), 51, 102, 255, 128);
  const std::vector<std::string> out =
      Run("out(get_rgb(3, 2)) out(get_value(3, 2)) out(get_alpha(3, 2)) out(get_rgba(3, 2))");
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], Join({Fmt(51 / 255.0), Fmt(102 / 255.0), "1"}));
  // The mean is formed by multiplying with the rounded third, not by dividing by 3, to match to
  // the last digit.
  EXPECT_EQ(out[1], Fmt((51 / 255.0 + 102 / 255.0 + 255 / 255.0) * 0.3333333333333333));
  EXPECT_EQ(out[2], Fmt(128 / 255.0));
  EXPECT_EQ(out[3], Join({Fmt(51 / 255.0), Fmt(102 / 255.0), "1", Fmt(128 / 255.0)}));
}

struct CoordinateCase {
  // Both coordinates are Lua expressions pasted into the script, so strings, nil and tables can be
  // tried as well as numbers.
  const char* x;
  const char* y;
  bool inside;
  // The pixel expected to be hit; read only when inside is true.
  int32_t column = 0, row = 0;
};

// Every pixel of Src is (10x, 10y, 7, 200); the script reads the pixel at
// (X, Y) and writes white there.
TEST_F(LuaFilterTest, CoordinatesTruncateTowardZeroAndOffPageIsIgnored) {
  // Truncation makes -0.5 column 0 and thus on the page, while -1 is off it. Numeric strings
  // convert, and nil, tables and booleans count as 0. The value 2^32 + 1 would become column 1 if
  // it wrapped to 32 bits, so it shows that large values are rejected and not wrapped.
  const CoordinateCase cases[] = {
      {"-0.5", "0", true, 0, 0},     {"15.9", "7.99", true, 15, 7}, {"0.99", "-0.99", true, 0, 0},
      {"'3'", "'2'", true, 3, 2},    {"nil", "nil", true, 0, 0},    {"{}", "true", true, 0, 0},
      {"16", "0", false},            {"-1", "0", false},            {"0", "8", false},
      {"0", "-1", false},            {"0/0", "0", false},           {"1e300", "0", false},
      {"-1e300", "3", false},        {"math.huge", "0", false},     {"2^31", "1", false},
      {"2^32 + 1", "1", false},      {"1", "-2^31 - 1", false},
  };
  for (const CoordinateCase& c : cases) {
    SCOPED_TRACE(std::string(c.x) + ", " + c.y);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) SetBytes(Src(x, y), uint8_t(x * 10), uint8_t(y * 10), 7, 200);
    const std::vector<uint8_t> before = Bytes(tvn::SrcBuffer32);
    const std::string at = std::string(c.x) + ", " + c.y;
    // The read comes first, so it sees the pixel before the write in the same script.
    const std::string read = Single("out(get_rgba(" + at + ")) set_rgba(" + at + ", 1, 1, 1, 1)");
    std::vector<uint8_t> expected = before;
    if (c.inside) {
      EXPECT_EQ(read, Join({Fmt(c.column * 10 / 255.0), Fmt(c.row * 10 / 255.0), Fmt(7 / 255.0),
                            Fmt(200 / 255.0)}));
      std::fill_n(expected.begin() + (c.row * width_ + c.column) * 4, 4, 255);
    } else {
      EXPECT_EQ(read, "0 0 0 0");
    }
    // Dst starts each run as a copy of Src. For a coordinate off the page the whole buffer must
    // still equal that copy; otherwise exactly four bytes differ.
    EXPECT_EQ(Bytes(tvn::DstBuffer32), expected);
  }
}

// ---- Writing ---------------------------------------------------------------

struct ByteCase {
  // A Lua expression, pasted in as the value argument.
  const char* v;
  uint8_t byte;
};

TEST_F(LuaFilterTest, WrittenChannelsAreTruncatedAndClamped) {
  // The value is scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 127, 0.0039 gives 0.99
  // and so 0, 0.004 gives 1.02 and so 1. Infinity clamps to 255, while NaN and values that are not
  // numbers become 0.
  const ByteCase cases[] = {{"1.5", 255},  {"-0.2", 0},    {"0.5", 127},    {"1", 255},     {"0.999", 254},
                            {"0.0039", 0}, {"0.004", 1},   {"1e300", 255},  {"-1e300", 0},  {"0/0", 0},
                            {"nil", 0},    {"'0.5'", 127}, {"{}", 0},       {"math.huge", 255}};
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.v);
    FillSource(9, 9, 9, 9);
    Single(std::string("set_alpha(1, 1, ") + c.v + ") out()");
    EXPECT_EQ(Dst(1, 1)[3], c.byte);
    EXPECT_EQ(Dst(1, 1)[0], 9);  // colour untouched
  }
}

TEST_F(LuaFilterTest, ChannelWritersTouchTheirChannelsOnly) {
  // Channels a call does not name keep the filled value: 77 in alpha for the colour writers, 11,
  // 22, 33 for set_alpha. Examples of the cut: 0.25 * 255 = 63.75 gives 63, and 0.3 * 255 = 76.5
  // gives 76.
  struct Case {
    const char* call;
    uint8_t r, g, b, a;
  } cases[] = {
      {"set_rgb(2, 3, 1.5, -0.2, 0.5)", 255, 0, 127, 77},
      {"set_value(2, 3, 0.25)", 63, 63, 63, 77},
      {"set_alpha(2, 3, 0.5)", 11, 22, 33, 127},
      {"set_rgba(2, 3, 0.1, 0.2, 0.3, 0.4)", 25, 51, 76, 102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    FillSource(11, 22, 33, 77);
    Single(std::string(c.call) + " out()");
    const uint8_t* p = Dst(2, 3);
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // the macro's arguments.
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{c.r, c.g, c.b, c.a}));
    EXPECT_EQ(Src(2, 3)[0], 11);  // the read image is not written
  }
}

// ---- Colour spaces ---------------------------------------------------------

TEST_F(LuaFilterTest, ColourSpaceReads) {
  SetBytes(Src(0, 0), 100, 100, 100, 255);
  SetBytes(Src(1, 0), 255, 0, 0, 255);
  // Columns -5 and 99 and row 99 are off the page, where the colour reads as black: no hue and
  // value 0 in HSV, full key in CMYK. Lab is compared with a tolerance, as its floating-point
  // conversion need not end in exact zeros.
  const std::vector<std::string> out = Run(
      "out(get_hsv(0, 0)) out(get_hsv(-5, 0)) out(get_cmyk(99, 0)) out(get_hsl(1, 0)) out(get_hsv(1, 0)) "
      "local L, a, b = get_lab(0, 99) out(math.abs(L) < 1e-9, math.abs(a) < 1e-9, math.abs(b) < 1e-9)");
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0], Join({"-1", "0", Fmt(100 * 0.00392156862745098)}));  // grey: no hue
  EXPECT_EQ(out[1], "-1 0 0");
  EXPECT_EQ(out[2], "0 0 0 1");
  EXPECT_EQ(out[3], "0 1 0.5");
  EXPECT_EQ(out[4], "0 1 1");
  EXPECT_EQ(out[5], "true true true");
}

TEST_F(LuaFilterTest, ColourSpaceWritesClampWhereTheyShould) {
  struct Case {
    const char* call;
    uint8_t r, g, b;
  } cases[] = {
      // h clamped to 359, s to 1: sector 5, q = 1 - (359/60 - 5) -> 4.25 -> 4.
      {"set_hsv(0, 0, 400, 2, 1)", 255, 0, 4},
      {"set_hsv(0, 0, -30, 1, 1)", 255, 0, 0},
      {"set_hsv(0, 0, 0, 0, 0.5)", 127, 127, 127},
      {"set_hsv(0, 0, 0/0, 0/0, 0/0)", 0, 0, 0},
      // v1 = 0, v2 = 1; the hues 479 -> 119, 359 and 239.
      {"set_hsl(0, 0, 500, 1, 0.5)", 255, 0, 4},
      {"set_hsl(0, 0, 120, 1, 0.5)", 0, 255, 0},
      {"set_hsl(0, 0, 0, -1, 2)", 255, 255, 255},
      {"set_lab(0, 0, 0, 0, 0)", 0, 0, 0},
      // CMYK is not clamped: c = -1 gives (1 - -1) * 255 = 510, low byte 254.
      {"set_cmyk(0, 0, 0.5, 0, 0, 0)", 127, 255, 255},
      {"set_cmyk(0, 0, -1, 0, 0, 0)", 254, 255, 255},
      {"set_cmyk(0, 0, 0, 0, 0, 1)", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Alpha 44 must survive each of the colour writers.
    FillSource(1, 2, 3, 44);
    Single(std::string(c.call) + " out()");
    const uint8_t* p = Dst(0, 0);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{c.r, c.g, c.b, 44}));
  }
}

TEST_F(LuaFilterTest, AbsurdColourInputsStayDefined) {
  FillSource(1, 2, 3, 44);
  Single(
      "for _, v in ipairs({1e300, -1e300, 0/0, math.huge, -math.huge}) do "
      "set_lab(0, 0, v, v, v) set_lab(1, 0, 50, v, -v) set_cmyk(2, 0, v, v, v, v) "
      "set_hsl(3, 0, v, v, v) set_hsv(4, 0, v, v, v) end out()");
  // No colour bytes are expected for such input, only that alpha is untouched. Single adds that
  // the script raised no error and reached its end.
  EXPECT_EQ(Dst(0, 0)[3], 44);
}

// ---- Mask and colours ------------------------------------------------------

TEST_F(LuaFilterTest, MaskReadsTheMaskPlaneInEitherMode) {
  ASSERT_NE(tvn::MaskPlane, nullptr);
  // Pixel (1, 2) at half scale. The later read at (1.7, 2.2) truncates to the same pixel.
  tvn::MaskPlane[2 * width_ + 1] = 0x8000;
  // Read from the plane whatever the buffer mode and the mask switch.
  const std::vector<std::string> out =
      Run("out(get_mask(1, 2)) single_buffer(true) out(get_mask(1.7, 2.2), get_mask(16, 0), get_mask(0, -1))");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], Fmt(32768 / 65535.0));
  EXPECT_EQ(out[1], Join({Fmt(32768 / 65535.0), "0", "0"}));
}

TEST_F(LuaFilterTest, MaskWritesKeepTheLow16BitsUnclamped) {
  // The value is scaled by 65535, truncated, and cut to 16 bits. 2 gives 131070, which is 0x1FFFE,
  // so 65534 remains; -0.5 gives -32767, which wraps to 32769; -1 gives -65535, which wraps to 1.
  struct Case {
    const char* m;
    uint16_t value;
  } cases[] = {{"1", 65535}, {"0.5", 32767}, {"2", 65534}, {"-0.5", 32769}, {"0", 0},
               {"1e300", 0}, {"0/0", 0},     {"nil", 0},   {"'1'", 65535},  {"-1", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m);
    std::fill_n(tvn::MaskPlane, tvn::PagePixels(), 1234);
    std::vector<uint16_t> expected(tvn::MaskPlane, tvn::MaskPlane + tvn::PagePixels());
    // Pixel (5, 0). The rest must stay 1234, which also catches a write at (16, 0) that slipped
    // through as index 16, the first pixel of the next row.
    expected[5] = c.value;
    // The writes off the page change nothing.
    Single(std::string("set_mask(5, 0, ") + c.m + ") set_mask(-1, 0, 1) set_mask(16, 0, 1) set_mask(0, 8, 1) out()");
    EXPECT_EQ(std::vector<uint16_t>(tvn::MaskPlane, tvn::MaskPlane + tvn::PagePixels()), expected);
  }
  // A later failure keeps the written mask.
  Run("set_mask(0, 0, 1) error('x')");
  // set_mask writes straight into the plane and not into a working copy, so an error has nothing
  // to roll back.
  EXPECT_EQ(tvn::MaskPlane[0], 65535);
}

TEST_F(LuaFilterTest, ColourFunctionsReadTheHighBytes) {
  // As TVN_SetColor16 and TVN_SetColorBanks store them.
  const uint16_t color[4] = {0x80FF, 0xFF00, 0x00FF, 0xFFFF};
  std::copy(color, color + 4, tvn::ColorBanks.Color);
  for (int i = 0; i < 4; ++i) {
    // The low byte 0x7F must not show in the result: bank 0 reads as 10 / 255. Bank i here belongs
    // to get_color(i + 1) in the script.
    tvn::ColorBanks.R[i] = uint16_t((10 + i) << 8 | 0x7F);
    tvn::ColorBanks.G[i] = uint16_t((20 + i) << 8);
    tvn::ColorBanks.B[i] = uint16_t((30 + i) << 8);
  }
  const std::vector<std::string> out =
      Run("out(get_color()) out(get_color1()) out(get_color2()) out(get_color3()) out(get_color4())");
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], Join({Fmt(128 / 255.0), "1", "0"}));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(out[1 + i], Join({Fmt((10 + i) / 255.0), Fmt((20 + i) / 255.0), Fmt((30 + i) / 255.0)}));
}

// ---- Single-buffer mode ------------------------------------------------------

TEST_F(LuaFilterTest, SingleBufferFollowsLuaTruth) {
  // In Lua only nil and false are false, so 0 and the empty string turn the mode on. A missing
  // argument counts as nil.
  struct Case {
    const char* arg;
    bool on;
  } cases[] = {{"true", true}, {"0", true},  {"{}", true},  {"''", true},
               {"false", false}, {"", false}, {"nil", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    FillSource(10, 20, 30, 40);
    // Writes white and reads the same pixel back. With the mode on, reads come from Dst and see
    // the white at once; with it off they come from Src and see the old colour.
    const std::string read = Single(std::string("single_buffer(") + c.arg + ") set_rgb(1, 1, 1, 1, 1) out(get_rgb(1, 1))");
    if (c.on) {
      EXPECT_EQ(read, "1 1 1");
      EXPECT_EQ(Src(1, 1)[0], 255);  // the end of the run copies Dst back
    } else {
      EXPECT_EQ(read, Join({Fmt(10 / 255.0), Fmt(20 / 255.0), Fmt(30 / 255.0)}));
      EXPECT_EQ(Src(1, 1)[0], 10);
    }
  }
}

TEST_F(LuaFilterTest, SingleBufferModeStartsOffAndCanBeLeft) {
  FillSource(10, 20, 30, 40);
  Run("single_buffer(true) out()");
  // A new run starts in two-buffer mode.
  EXPECT_EQ(Single("set_rgb(0, 0, 0, 0, 0) out(get_rgb(0, 0))"), Join({Fmt(10 / 255.0), Fmt(20 / 255.0), Fmt(30 / 255.0)}));
  // Turned on and off again: no copy back at the end.
  FillSource(10, 20, 30, 40);
  // The mode in force when the script ends decides about the copy back, not whether it was ever
  // on.
  Single("single_buffer(1) single_buffer(false) set_rgb(0, 0, 0, 0, 0) out()");
  EXPECT_EQ(Src(0, 0)[0], 10);
}

TEST_F(LuaFilterTest, SingleBufferCopiesBackAfterAFailureToo) {
  FillSource(10, 20, 30, 40);
  FillLayer(0x1234);
  Run("single_buffer(true) set_rgb(3, 3, 1, 1, 1) error('late')");
  ASSERT_EQ(Boxes().size(), 1u);
  // The failed run still copies Dst to Src, but the load into the layer is skipped, so the layer
  // keeps its full 16-bit values.
  EXPECT_EQ(Src(3, 3)[0], 255);
  EXPECT_EQ(LayerValues(), std::vector<uint16_t>(size_t(width_) * height_ * 4, 0x1234));
}

// ---- Loading into the layer, flush and merge ----------------------------------

TEST_F(LuaFilterTest, ASuccessfulRunReloadsTheLayerThroughTheMask) {
  FillLayer(0x1234);
  // The byte 0x12 equals the high half of the layer's 0x1234. A loaded pixel therefore differs
  // from a kept one just in its low half: 0x1200 against 0x1234.
  FillSource(0x12, 0x12, 0x12, 0x12);
  TVN_EnableMask(1);
  std::fill_n(tvn::MaskPlane, tvn::PagePixels(), 0xFFFF);
  tvn::MaskPlane[0] = 0;  // protected pixel keeps its 16-bit value
  Single("out()");
  const uint16_t* p = Px(2, 0, 0);
  EXPECT_EQ((std::vector<uint16_t>{p[0], p[1], p[2], p[3]}), std::vector<uint16_t>(4, 0x1234));
  p = Px(2, 5, 3);
  EXPECT_EQ((std::vector<uint16_t>{p[0], p[1], p[2], p[3]}), std::vector<uint16_t>(4, 0x1200));
}

TEST_F(LuaFilterTest, FlushLoadsNowAndSurvivesALaterError) {
  FillLayer(0x1234);
  FillSource(10, 20, 30, 255);
  const std::vector<std::string> out = Run("set_rgb(2, 0, 1, 0, 0) flush() out(get_rgb(2, 0)) error('stop')");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "1 0 0");  // Src was refreshed from Dst
  ASSERT_EQ(Boxes().size(), 1u);
  // Bytes go into the high half of the 16-bit values, so 255 becomes 0xFF00 and, in the pixel
  // below, 10 becomes 0x0A00. As the script fails after flush(), these values can only come from
  // the flush.
  const uint16_t* p = Px(2, 2, 0);
  EXPECT_EQ((std::vector<uint16_t>{p[0], p[1], p[2], p[3]}), (std::vector<uint16_t>{0xFF00, 0, 0, 0xFF00}));
  p = Px(2, 7, 7);
  EXPECT_EQ((std::vector<uint16_t>{p[0], p[1], p[2], p[3]}), (std::vector<uint16_t>{0x0A00, 0x1400, 0x1E00, 0xFF00}));
}

struct MergeCase {
  // Mode and opacity are Lua expressions; modeNumber and opacity256 are the integers they must
  // turn into.
  const char* mode;
  const char* opacity;
  uint8_t lockAlpha;
  int32_t modeNumber;
  int32_t opacity256;
};

// merge folds mask and texture into Dst's alpha, composites Dst over the
// layer with trunc(mode) and trunc(opacity * 255), and refreshes Src from the
// layer. The compositor itself is another module's: the expectation replays
// it on copies with the numbers the script should have produced.
TEST_F(LuaFilterTest, MergeCompositesDstOverTheLayer) {
  // Mode 2 + 0.9 is cut to 2. Opacity is scaled by 255 and cut: 0.5 gives 127, 0.9999 gives 254,
  // and -0.001 gives -0.255, which becomes 0.
  const MergeCase cases[] = {
      {"MERGE_MULTIPLY", "0.5", 0, 1, 127},
      {"MERGE_NORMAL", "1", 1, 0, 255},
      {"MERGE_SCREEN + 0.9", "0.9999", 0, 2, 254},
      {"MERGE_DARKEN", "-0.001", 0, 3, 0},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        uint16_t* p = MutPx(2, x, y);
        // Colours vary over the page and have low bytes that are not zero, so that lost precision
        // would show. Column 0 has alpha 0, which covers merging onto transparent pixels.
        p[0] = uint16_t(0x1000 * (x % 8) + 0x123);
        p[1] = uint16_t(0x2000 * (y % 4) + 0x456);
        p[2] = 0x8000;
        p[3] = uint16_t(x == 0 ? 0 : 0xC000 + 0x100 * y);
        SetBytes(Src(x, y), uint8_t(x * 16), uint8_t(y * 30), 200, uint8_t(x * 17));
      }
    tvn::LayerTable[2].lockAlpha = c.lockAlpha;
    TVN_EnableMask(1);
    // Every third pixel is fully masked and the others fall off slowly. With 128 pixels the
    // smallest of those is 65535 - 127 * 200 = 40135, so nothing wraps.
    for (int64_t i = 0; i < tvn::PagePixels(); ++i) tvn::MaskPlane[i] = uint16_t(i % 3 == 0 ? 0 : 0xFFFF - i * 200);

    // Starts from Src because the run copies Src to Dst before the script, and this script writes
    // no pixel ahead of the merge. The replay has to be done before Run, which changes the layer
    // it starts from.
    std::vector<uint8_t> dst = Bytes(tvn::SrcBuffer32);
    TVN_AdjustRGBA32ByMaskAndTexture(dst.data(), width_, height_);
    std::vector<uint16_t> layer = LayerValues();
    tvn::MergeRGBA32ToLayer(dst.data(), layer.data(), c.modeNumber, 0, c.opacity256, c.lockAlpha);

    // The run fails after the merge so that the final load does not hide it.
    Run(std::string("merge(") + c.mode + ", " + c.opacity + ") out() error('after merge')");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(LayerValues(), layer);
    EXPECT_EQ(Bytes(tvn::DstBuffer32), dst);
    // Src is refreshed from the merged layer by taking the high byte of each value: 0x1234 becomes
    // 0x12.
    std::vector<uint8_t> high(layer.size());
    for (size_t i = 0; i < layer.size(); ++i) high[i] = uint8_t(layer[i] >> 8);
    EXPECT_EQ(Bytes(tvn::SrcBuffer32), high);
  }
}

TEST_F(LuaFilterTest, MergeLeavesALayerOfAnotherSizeAlone) {
  // A 4 by 4 layer under a 16 by 8 page: a merge that went by the page size would run past the end
  // of its pixels.
  ASSERT_EQ(TVN_CreateLayer(3, 4, 4), 1);
  TVN_SetLayer(3);
  FillSource(1, 2, 3, 255);
  // The run fails afterwards so that its final load does not write the layer.
  Run("merge(MERGE_NORMAL, 1) error('after merge')");
  EXPECT_EQ(Boxes().size(), 1u);
  for (int i = 0; i < 4 * 4 * 4; ++i) EXPECT_EQ(tvn::LayerTable[3].pixels[i], 0);
}

// ---- Helpers ------------------------------------------------------------------

TEST_F(LuaFilterTest, BitFunctionsUse32BitSignedIntegers) {
  // Operands are truncated and then wrapped to 32 bits, unlike coordinates: -2.9 becomes -2, whose
  // complement is 1, and 2^32 + 5 becomes 5. Shift counts use their low five bits, so 33 shifts by
  // 1 and -1 by 31. The right shift keeps the sign. NaN, infinity and values that are not numbers
  // count as 0.
  const std::pair<const char*, const char*> cases[] = {
      {"bit_not(0)", "-1"},
      {"bit_not(5.9)", "-6"},
      {"bit_not(-2.9)", "1"},
      {"bit_and(-1, 255)", "255"},
      {"bit_and(4294967295, 255)", "255"},
      {"bit_and(-2.7, -1)", "-2"},
      {"bit_or(1, 2)", "3"},
      {"bit_or(2^31, 0)", "-2147483648"},
      {"bit_xor(5, 3)", "6"},
      {"bit_xor(2^32 + 5, 1)", "4"},
      {"bit_shfr(-8, 1)", "-4"},
      {"bit_shfr(-1, 31)", "-1"},
      {"bit_shfr(256, 33)", "128"},
      {"bit_shfr(256, -1)", "0"},
      {"bit_shfl(1, 31)", "-2147483648"},
      {"bit_shfl(3, 32)", "3"},
      {"bit_shfl(3, 33)", "6"},
      {"bit_shfl(1, -1)", "-2147483648"},
      {"bit_shfl(2^30 + 1, 2)", "4"},
      {"bit_and(nil, {})", "0"},
      {"bit_or(0/0, math.huge)", "0"},
      {"bit_and('12', 10)", "8"},
  };
  std::string code;
  for (const auto& c : cases) code += std::string("out(") + c.first + ") ";
  const std::vector<std::string> out = Run(code);
  ASSERT_EQ(out.size(), std::size(cases));
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], cases[i].second) << cases[i].first;
}

TEST_F(LuaFilterTest, EscapeIsReportedOncePerPress) {
  EXPECT_EQ(Single("out(is_escape())"), "0");
  // The key is posted before the run starts, so a run must not discard a pending press. The first
  // is_escape() takes it and the second finds none.
  TVN_PostEscapeKey();
  EXPECT_EQ(Single("out(is_escape(), is_escape())"), "1 0");
}

TEST_F(LuaFilterTest, MessageBoxesAndDebugTextReachTheSink) {
  Run("message_box('hello', 'Title') message_box(12, nil) progress(1, {}, nil) output_debug_string('abc\\n') "
      "output_debug_string({})");
  // Five calls but four messages, as progress sends nothing to the sink. Output of a table is
  // still sent, as an empty text.
  ASSERT_EQ(messages_.size(), 4u);
  EXPECT_FALSE(messages_[0].debug);
  EXPECT_EQ(messages_[0].caption, "Title");
  EXPECT_EQ(messages_[0].text, "hello");
  EXPECT_EQ(messages_[1].caption, "");
  EXPECT_EQ(messages_[1].text, "12");
  EXPECT_TRUE(messages_[2].debug);
  EXPECT_EQ(messages_[2].text, "abc\n");
  EXPECT_TRUE(messages_[3].debug);
  EXPECT_EQ(messages_[3].text, "");
}

TEST_F(LuaFilterTest, WithoutASinkMessagesGoToStandardError) {
  TVN_SetMessageSink(nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  // A box is written with its caption in brackets and a line end, debugger text exactly as given,
  // which is why the error follows "dbg" on the same line. Level 0 keeps error() from adding a
  // position.
  RunFile(Write("message_box('text', 'caption') output_debug_string('dbg') error('bad', 0)"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[caption] text\ndbg[Lua Script Error] bad\n");
}

// ---- Failures -------------------------------------------------------------------

struct FailureCase {
  const char* code;      // null: the file does not exist
  const char* expected;  // "%s" stands for the script path
};

TEST_F(LuaFilterTest, FailuresShowOneMessageAndLeaveTheLayer) {
  // Lua adds the script position to string and number errors unless the level is 0. An error value
  // that is neither, such as a table or nil, is shown as an empty text.
  const FailureCase cases[] = {
      {nullptr, "cannot open %s: No such file or directory"},
      {"x = = 1", "%s:1: unexpected symbol near '='"},
      {"set_rgb(0, 0, 1, 1, 1)\nlocal a = nil\nlocal b = a.x", "%s:3: attempt to index local 'a' (a nil value)"},
      {"error('boom')", "%s:1: boom"},
      {"error('plain', 0)", "plain"},
      {"error(42)", "%s:1: 42"},
      {"error(1.5, 0)", "1.5"},
      {"error({})", ""},
      {"error()", ""},
      {"local function f() return f() + 1 end f()", "%s:1: stack overflow"},
      {"string.rep()", "%s:1: bad argument #1 to 'rep' (string expected, got no value)"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.code ? c.code : "(missing)");
    FillLayer(0x1234);
    FillSource(1, 2, 3, 4);
    const fs::path p = c.code ? Write(c.code) : dir_ / "missing.lua";
    messages_.clear();
    // Called without the out() prefix, so the file holds exactly the code in the table.
    RunFile(p);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].caption, "Lua Script Error");
    std::string expected = c.expected;
    if (const size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, p.string());
    // Lua may append details to this message, so only its beginning is compared.
    if (std::string(c.expected).find("stack overflow") != std::string::npos)
      EXPECT_EQ(messages_[0].text.rfind(expected, 0), 0u) << messages_[0].text;
    else
      EXPECT_EQ(messages_[0].text, expected);
    EXPECT_EQ(LayerValues(), std::vector<uint16_t>(size_t(width_) * height_ * 4, 0x1234));
    // Dst received the copy of Src before the script ran.
    EXPECT_EQ(Dst(0, 0)[0], c.code && std::string(c.code).rfind("set_rgb", 0) == 0 ? 255 : 1);
    EXPECT_EQ(tvn::PaintScriptFile, nullptr);
  }
  // The engine is still usable.
  EXPECT_EQ(Single("set_rgb(0, 0, 1, 1, 1) out('ok')"), "ok");
  EXPECT_EQ(Px(2, 0, 0)[0], 0xFF00);
}

TEST_F(LuaFilterTest, FunctionsNeverRaiseOnBadArguments) {
  FillLayer(0x1234);
  FillSource(1, 2, 3, 4);
  // The names are gathered first and called afterwards. unpack(args, 1, 6) passes six arguments
  // even from the empty table, the absent ones as nil.
  const std::vector<std::string> out = Run(
      "local names = {} for k, v in pairs(_G) do "
      "if type(v) == 'function' and (k:match('^get_') or k:match('^set_') or k:match('^bit_') or "
      "k == 'flush' or k == 'merge' or k == 'single_buffer' or k == 'progress' or k == 'is_escape' or "
      "k == 'message_box') then names[#names + 1] = k end end "
      "local bad = {{}, {nil, nil, nil}, {{}, {}, {}, {}, {}, {}}, {'x', 'y', 'z', 'w', 'v', 'u'}, "
      "{1e300, -1e300, 0/0, math.huge, -math.huge, 1e300}, {true, false, print, coroutine.create(function() end)}} "
      "for _, n in ipairs(names) do for _, args in ipairs(bad) do _G[n](unpack(args, 1, 6)) end end "
      "out('survived', #names)");
  ASSERT_EQ(out.size(), 1u) << (Boxes().empty() ? "" : Boxes().back().text);
  // The count guards against the name patterns silently matching less: 14 getters, 9 setters, 6
  // bit functions and 6 named ones. It has to be raised when a function with one of these prefixes
  // is added.
  EXPECT_EQ(out[0], "survived 35");
  // message_box is among the functions called, so boxes are expected; just the error caption must
  // not appear.
  for (const Message& m : Boxes()) EXPECT_NE(m.caption, "Lua Script Error") << m.text;
}

TEST_F(LuaFilterTest, OutOfMemoryAnywhereIsAScriptError) {
  // Limits that fail in the state's creation, in the set-up of the libraries
  // and globals, and in the script (inside the engine's own conversions of
  // numbers to text as well).
  for (int64_t limit : {int64_t(512), int64_t(8 * 1024), int64_t(64 * 1024), int64_t(1024 * 1024)}) {
    SCOPED_TRACE(limit);
    FillLayer(0x1234);
    tvn::fault::LuaMemoryLimit = limit;
    messages_.clear();
    // keep holds on to each table, so the collector cannot free them and even the largest limit is
    // reached long before the loop ends.
    RunFile(Write("local keep = {} for i = 1, 1e9 do keep[i] = {i} message_box(i + 0.5) "
                  "paint_open(i) output_debug_string(i) end"));
    // Lifted before the checks, because a failing ASSERT leaves the test at once.
    tvn::fault::LuaMemoryLimit = 0;
    ASSERT_FALSE(messages_.empty());
    // With the larger limits the script may send messages of its own first, so the error is looked
    // for at the end.
    EXPECT_EQ(messages_.back().caption, "Lua Script Error");
    EXPECT_EQ(messages_.back().text, "not enough memory");
    EXPECT_EQ(LayerValues(), std::vector<uint16_t>(size_t(width_) * height_ * 4, 0x1234));
    EXPECT_EQ(tvn::PaintScriptFile, nullptr);
  }
  EXPECT_EQ(Single("out('ok')"), "ok");
}

TEST_F(LuaFilterTest, MissingBuffersOrPathDoNothing) {
  FillLayer(0x1234);
  // If this script ran in any of the three attempts below, its box would be in messages_.
  const fs::path p = Write("set_rgb(0, 0, 1, 1, 1) message_box('ran', 'ran')");
  TVN_LuaFilterRun(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  tvn::FreeBlock(tvn::DstBuffer32.data);
  // The freed pointer must be cleared, since AllocateBuffers frees whatever block it finds there.
  tvn::DstBuffer32 = {};
  RunFile(p);
  // Restores Dst, so that the next run lacks Src alone.
  AllocateBuffers();
  tvn::FreeBlock(tvn::SrcBuffer32.data);
  tvn::SrcBuffer32 = {};
  RunFile(p);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(LayerValues(), std::vector<uint16_t>(size_t(width_) * height_ * 4, 0x1234));
}

TEST_F(LuaFilterTest, RunsWithoutACurrentLayer) {
  TVN_DeleteLayer(2);
  // With no layer to load or merge into, flush() still refreshes Src from Dst, which is why the
  // read returns the white just written.
  EXPECT_EQ(Single("set_rgb(0, 0, 1, 1, 1) flush() merge(MERGE_NORMAL, 1) out(get_rgb(0, 0))"), "1 1 1");
}

TEST_F(LuaFilterTest, ScriptsStartFromAFreshState) {
  // A global set by one run must not be visible to the next.
  Single("leftover = 5 out()");
  EXPECT_EQ(Single("out(leftover)"), "nil");
}

TEST_F(LuaFilterTest, AFirstHashLineIsSkipped) {
  messages_.clear();
  // Uses RunFile because Run would put the out() prefix ahead of the hash, which must be the first
  // character of the file.
  RunFile(Write("#!/usr/bin/env lua\noutput_debug_string('ran')"));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "ran");
}

}  // namespace
