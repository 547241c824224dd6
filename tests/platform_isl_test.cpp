// The texture-script library: script files and their header, rendering,
// Lua failures, and the numbered effects.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/vector_rows.h"
#include "platform/isl/effects.h"
#include "platform/isl/isl.h"
#include "platform/isl/noise.h"
#include "platform/isl/script_runtime.h"
#include "tolvane.h"

namespace isl = tvn::isl;

namespace {

using Pixels = std::vector<uint8_t>;
using Values = std::vector<std::pair<int, double>>;

// Copying the bytes avoids an unaligned or wrongly typed read from the header array. The value is
// taken in the machine's own byte order.
int32_t Int32At(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The row offset is computed in size_t, so the multiplication does not overflow int for large
// pictures.
const uint8_t* Px(const Pixels& img, int w, int x, int y) { return img.data() + (size_t(y) * w + x) * 4; }

// A picture whose every byte tells where it came from (no two pixels alike).
Pixels Numbered(int w, int h) {
  Pixels img(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.data() + (size_t(y) * w + x) * 4;
      // Neighbouring columns differ by 20 here and neighbouring rows by 20 in the next channel, so
      // a picture displaced by one pixel is far outside a tolerance of 1.
      p[0] = uint8_t(10 + x * 20);
      p[1] = uint8_t(10 + y * 20);
      p[2] = uint8_t(7 * x + 13 * y);
      // Alpha varies too, so tests can see whether it travels with its pixel or stays in place.
      p[3] = uint8_t(255 - x - y);
    }
  return img;
}

// Each test starts inside an open initialize/finish bracket. The helpers Render and RunEffect
// close it and open a fresh one, so no script, effect or value from an earlier run leaks into the
// next.
class IslTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(isl::initialize(), 1); }
  void TearDown() override {
    // Some tests have already closed the bracket themselves, so this call also happens when none
    // is open.
    isl::finish();
    for (const std::string& f : files_) std::remove(f.c_str());
  }

  std::string WriteFile(const std::string& content) {
    // The process id keeps test processes running side by side apart; the number of files written
    // so far keeps the files of one test apart.
    std::string path = ::testing::TempDir() + "isl_" + std::to_string(getpid()) + "_" + std::to_string(files_.size()) +
                       ".tvt";
    // Binary mode keeps the line endings and zero bytes of the test contents exactly as given.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    files_.push_back(path);
    return path;
  }

  // The engine's whole render sequence in its own bracket. Returns
  // execute_script's result; *out keeps its sentinel bytes unless it works.
  int Render(const std::string& path, Pixels* out, int* w = nullptr, int* h = nullptr) {
    // Render's order matters: load the script, set up the buffers, read the header for the size,
    // allocate the output from it, then execute. A result of -1 means the load was refused and -2
    // the header, so a failed comparison with 1 shows which step broke.
    isl::finish();
    isl::initialize();
    if (!isl::load_script_from_file(path.c_str())) return -1;
    isl::init_buffers();
    uint8_t header[isl::kHeaderBytes];
    if (!isl::read_script_header_from_file(path.c_str(), header)) return -2;
    // Width and height sit at byte offsets 16 and 20 of the header record. Four bytes per pixel of
    // that size is what execute_script fills.
    int sw = Int32At(header + 16), sh = Int32At(header + 20);
    if (w) *w = sw;
    if (h) *h = sh;
    out->assign(size_t(sw) * sh * 4, 0x5A);
    return isl::execute_script(out->data());
  }
  int RenderSource(const std::string& source, Pixels* out, int* w = nullptr, int* h = nullptr) {
    return Render(WriteFile(source), out, w, h);
  }

  // One effect in its own bracket, as the engine's effect passes run it.
  int RunEffect(int number, const Values& values, Pixels* img, int w, int h) {
    isl::finish();
    isl::initialize();
    // The effect must be added before its values, because a value goes to the last effect in the
    // chain. Here -1 means the effect was refused and -2 a value.
    if (!isl::add_effect(number, 1)) return -1;
    for (const auto& [index, value] : values)
      if (!isl::set_effect_value(0, index, value)) return -2;
    return isl::execute_script_on_image(img->data(), w, h);
  }

  // Paths that TearDown deletes. The length also numbers the next file, so entries must not be
  // removed while a test runs.
  std::vector<std::string> files_;
};

// ---- script files -------------------------------------------------------

TEST_F(IslTest, HeaderRecordCarriesTheScriptSize) {
  // The accepted first lines cover tabs as separators, a trailing space with a carriage return,
  // the smallest size 1 and the largest 8192.
  struct Case {
    const char* line;
    int w, h;
  } cases[] = {
      {"#!tvn-texture 7 5\n", 7, 5},
      {"#!tvn-texture 1 8192 \r\n", 1, 8192},
      {"#!tvn-texture\t300\t2", 300, 2},  // no code at all still has a header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    // A line ending in a newline gets code after it. The last case is written as it stands, a lone
    // first line without a newline.
    std::string path = WriteFile(line.back() == '\n' ? line + "function texel(x, y) return 0, 0, 0 end\n" : line);
    // SetUp has already opened the bracket, so this also checks that initializing again still
    // reports success.
    ASSERT_EQ(isl::initialize(), 1);
    EXPECT_NE(isl::load_script_from_file(path.c_str()), 0);
    EXPECT_NE(isl::init_buffers(), 0);
    uint8_t header[isl::kHeaderBytes];
    // Filling with 0xCD first makes a byte that the reader leaves unwritten fail the zero check at
    // the end.
    std::memset(header, 0xCD, sizeof header);
    ASSERT_NE(isl::read_script_header_from_file(path.c_str(), header), 0);
    EXPECT_EQ(Int32At(header + 16), c.w);
    EXPECT_EQ(Int32At(header + 20), c.h);
    // Comparing eight bytes includes the zero that ends the seven-letter mark.
    EXPECT_EQ(std::memcmp(header, "TVNTEX1", 8), 0);
    EXPECT_EQ(Int32At(header + 8), 64);
    // This field is the length of a row in bytes: width 7 gives 28.
    EXPECT_EQ(Int32At(header + 24), c.w * 4);
    for (int i = 28; i < isl::kHeaderBytes; ++i) EXPECT_EQ(header[i], 0) << i;
  }
}

TEST_F(IslTest, FilesThatAreNotScriptsAreRefused) {
  static const char kPng[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0";
  // The sample contains zero bytes, so its length comes from the array size; a plain C string
  // conversion would stop at the first of them.
  const std::string png(kPng, sizeof kPng - 1);
  const std::string code = "function texel(x, y) return 1, 1, 1 end\n";
  // Apart from the first two, the entries each break one rule of the first line: the exact tag at
  // the very start, then two whole numbers from 1 to 8192 and nothing else, within a limited
  // length.
  const std::string cases[] = {
      png,
      "",
      "#!tvn-texture 0 5\n" + code,
      "#!tvn-texture 5\n" + code,
      "#!tvn-texture 5 5 5\n" + code,
      "#!tvn-textures 5 5\n" + code,
      "#!tvn-texture 8193 5\n" + code,
      "#!tvn-texture -4 5\n" + code,
      "#!tvn-texture 5x 5\n" + code,
      " #!tvn-texture 5 5\n" + code,
      "-- plain Lua\n" + code,
      "#!tvn-texture 5 5" + std::string(300, ' ') + "\n" + code,  // first line too long to be one
  };
  std::string good = WriteFile("#!tvn-texture 2 2\n" + code);
  for (const std::string& content : cases) {
    SCOPED_TRACE(content.substr(0, 24));
    std::string path = WriteFile(content);
    // A working script is loaded before each bad file, so the checks below can tell an unloaded
    // script from one that was never there.
    ASSERT_NE(isl::load_script_from_file(good.c_str()), 0);
    EXPECT_EQ(isl::load_script_from_file(path.c_str()), 0);
    // The refused file also unloads the script before it.
    EXPECT_EQ(isl::init_buffers(), 0);
    // Sixteen bytes are enough for the 2 x 2 script loaded first, so the buffer would not overflow
    // if that script were still to run.
    uint8_t pixel[16] = {};
    EXPECT_EQ(isl::execute_script(pixel), 0);
    uint8_t header[isl::kHeaderBytes];
    std::memset(header, 0xCD, sizeof header);
    EXPECT_EQ(isl::read_script_header_from_file(path.c_str(), header), 0);
    // Even on refusal the size fields are overwritten with 0, so a caller that reads them sees an
    // empty picture and not the 0xCD filler.
    EXPECT_EQ(Int32At(header + 16), 0);
    EXPECT_EQ(Int32At(header + 20), 0);
  }
  // A missing file, a null path and an empty path are ordinary failures that return 0.
  EXPECT_EQ(isl::load_script_from_file("/nonexistent/dir/none.tvt"), 0);
  EXPECT_EQ(isl::load_script_from_file(nullptr), 0);
  EXPECT_EQ(isl::load_script_from_file(""), 0);
  uint8_t header[isl::kHeaderBytes];
  EXPECT_EQ(isl::read_script_header_from_file(nullptr, header), 0);
  EXPECT_EQ(isl::read_script_header_from_file(good.c_str(), nullptr), 0);
}

// ---- rendering ----------------------------------------------------------

TEST_F(IslTest, PureRedArrivesAsBlueGreenRedAlpha) {
  // The script returns red, green, blue, while memory holds blue, green, red, alpha. Leaving out
  // the fourth result gives an opaque 255.
  Pixels out;
  int w = 0, h = 0;
  ASSERT_EQ(RenderSource("#!tvn-texture 3 2\nfunction texel(x, y) return 1, 0, 0 end\n", &out, &w, &h), 1)
      << isl::last_error();
  ASSERT_EQ(out.size(), 24u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(out[i * 4 + 0], 0);
    EXPECT_EQ(out[i * 4 + 1], 0);
    EXPECT_EQ(out[i * 4 + 2], 255);
    EXPECT_EQ(out[i * 4 + 3], 255);
  }
}

TEST_F(IslTest, ChannelsAreClampedAndRoundedToNearest) {
  Pixels out;
  ASSERT_EQ(RenderSource("#!tvn-texture 1 1\nfunction texel(x, y) return 0.2, 0.5, 1.5, -0.3 end\n", &out), 1)
      << isl::last_error();
  // B = clamp(1.5) = 255; G = 127.5 rounds up to 128; R = 51; A = clamp(-0.3) = 0.
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 128);
  EXPECT_EQ(out[2], 51);
  EXPECT_EQ(out[3], 0);
}

TEST_F(IslTest, TexelSeesPixelCoordinatesAndTheSize) {
  // Coordinates start at 0 and the size is visible to the script as width and height. The divisors
  // are powers of two, so the fractions are exact: one step of x / 4 is 63.75, stored as 64.
  Pixels out;
  int w = 0;
  ASSERT_EQ(RenderSource("#!tvn-texture 3 2\nfunction texel(x, y) return x / 4, y / 4, width / 16 + height / 64 end\n",
                         &out, &w),
            1)
      << isl::last_error();
  // b = 3/16 + 2/64 = 0.21875 -> 55.78 -> 56.
  const uint8_t expect[6][3] = {{56, 0, 0}, {56, 0, 64}, {56, 0, 128}, {56, 64, 0}, {56, 64, 64}, {56, 64, 128}};
  // Entries run along the rows, so i = 4 is pixel (1, 1) with green and red both at 64.
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i * 4 + 0], expect[i][0]);
    EXPECT_EQ(out[i * 4 + 1], expect[i][1]);
    EXPECT_EQ(out[i * 4 + 2], expect[i][2]);
    EXPECT_EQ(out[i * 4 + 3], 255);
  }
}

// The script mixes the noise helpers with a table filled from math.random, so equality needs the
// script's generator to start from the same state in every render. The table is indexed with x + 1
// because it is filled from 1 while x starts at 0.
TEST_F(IslTest, RenderingIsDeterministic) {
  const std::string src =
      "#!tvn-texture 24 16\n"
      "local jitter = {}\n"
      "for i = 1, 24 do jitter[i] = math.random() end\n"
      "function texel(x, y)\n"
      "  return noise(x / 5, y / 5, 3), fbm(x / 7, y / 7, 4), 0.5 + 0.5 * perlin(x / 6, y / 6),\n"
      "         clamp(cellular(x / 4, y / 4) * jitter[x + 1], 0, 1)\n"
      "end\n";
  std::string path = WriteFile(src);
  Pixels first, second;
  // Seeding from the clock, then drawing 17 more numbers between the renders, puts the C generator
  // in a different state each time.
  std::srand(unsigned(std::time(nullptr)));
  ASSERT_EQ(Render(path, &first), 1) << isl::last_error();
  for (int i = 0; i < 17; ++i) (void)std::rand();  // the process's own generator must not matter
  ASSERT_EQ(Render(path, &second), 1) << isl::last_error();
  EXPECT_EQ(first, second);
  // ... and the picture is not flat in any channel.
  for (int c = 0; c < 4; ++c) {
    uint8_t lo = 255, hi = 0;
    // Starting at c and stepping by 4 stays within one channel.
    for (size_t i = c; i < first.size(); i += 4) lo = std::min(lo, first[i]), hi = std::max(hi, first[i]);
    // Without this check two blank pictures would pass as equal.
    EXPECT_GT(hi - lo, 20) << "channel " << c;
  }
}

// The sample points run from about -89 to 275 in x, so negative coordinates are covered. The
// period checks move a point by whole periods: with period 4, (0.25, 0.75) and (4.25, 8.75) must
// match exactly, and the perlin case also steps back by 3 to cross zero.
TEST_F(IslTest, HelperFunctionsKeepTheirRanges) {
  // The checks run inside the script: a failing assert fails the render.
  const std::string src =
      "#!tvn-texture 1 1\n"
      "for i = 1, 500 do\n"
      "  local x, y = i * 0.731 - 90, i * 0.377 + 12\n"
      "  local n = noise(x, y); assert(n >= 0 and n <= 1, 'noise')\n"
      "  local f = fbm(x, y, 5, 2); assert(f >= 0 and f <= 1, 'fbm')\n"
      "  local p = perlin(x, y); assert(p >= -1 and p <= 1, 'perlin')\n"
      "  local c = cellular(x, y); assert(c >= 0 and c < 1.5, 'cellular')\n"
      "  local r = math.random(3); assert(r == 1 or r == 2 or r == 3, 'random')\n"
      "end\n"
      "assert(perlin(3, 4) == 0, 'gradient noise vanishes on the lattice')\n"
      "assert(noise(2, 7) == noise(2, 7, 0), 'default seed')\n"
      "assert(noise(2.5, 7.5, 1) ~= noise(2.5, 7.5, 2), 'seeds differ')\n"
      "assert(clamp(5, 0, 1) == 1 and clamp(-5, 0, 1) == 0 and clamp(0.25, 0, 1) == 0.25, 'clamp')\n"
      "assert(mix(2, 4, 0.25) == 2.5, 'mix')\n"
      "assert(smoothstep(0, 1, 0.5) == 0.5 and smoothstep(0, 1, -1) == 0 and smoothstep(0, 1, 2) == 1, 'smoothstep')\n"
      "assert(noise(0.25, 0.75, 1, 4, 4) == noise(4.25, 8.75, 1, 4, 4), 'noise period')\n"
      "assert(noise(0.25, 0.75, 1) ~= noise(4.25, 8.75, 1), 'no period')\n"
      "assert(fbm(0.25, 0.75, 3, 1, 4, 2) == fbm(-3.75, 2.75, 3, 1, 4, 2), 'fbm period')\n"
      "assert(perlin(0.25, 0.75, 1, 3, 3) == perlin(3.25, -2.25, 1, 3, 3), 'perlin period')\n"
      "assert(cellular(0.25, 0.75, 1, 2, 2) == cellular(2.25, 2.75, 1, 2, 2), 'cellular period')\n"
      "assert(io == nil and os == nil and dofile == nil and loadfile == nil, 'sandbox')\n"
      "function texel(x, y) return 0, 0, 0 end\n";
  Pixels out;
  // A result of 1 means that no assert in the script failed; otherwise the error text helps to
  // find the one that did.
  EXPECT_EQ(RenderSource(src, &out), 1) << isl::last_error();
}

TEST_F(IslTest, LuaErrorsFailCleanly) {
  struct Case {
    const char* what;
    std::string code;
    // Just the syntax error is found when the file is loaded. The other scripts compile, so their
    // errors appear when execute_script runs them, even those at the top level.
    bool failsAtLoad;
  } cases[] = {
      {"syntax error", "function texel(x, y) return 1,\n", true},
      {"error at top level", "error('boom')\nfunction texel() return 1, 1, 1 end\n", false},
      {"error in one texel",
       "function texel(x, y) if x == 2 and y == 1 then error('bad pixel') end return 1, 1, 1 end\n", false},
      {"no texel", "local a = 1\n", false},
      {"texel returns a word", "function texel(x, y) return 'red' end\n", false},
      {"texel returns nothing", "function texel(x, y) end\n", false},
      {"alpha is not a number", "function texel(x, y) return 1, 1, 1, {} end\n", false},
      {"helper given a word", "function texel(x, y) return noise('a', y), 0, 0 end\n", false},
      {"memory runs out", "local t = {} for i = 1, 1e9 do t[i] = i end\nfunction texel() return 1, 1, 1 end\n",
       false},
      {"endless recursion", "local function f(n) return f(n + 1) + 1 end f(1)\n", false},
      {"unknown effect", "effect(999)\nfunction texel() return 1, 1, 1 end\n", false},
      {"effect value not a number", "effect(51, { [3] = 'x' })\nfunction texel() return 1, 1, 1 end\n", false},
      {"error object is a table", "error({})\n", false},
  };
  // The control script has the same 4 x 3 size as the failing ones and paints pure green.
  const std::string good = WriteFile("#!tvn-texture 4 3\nfunction texel(x, y) return 0, 1, 0 end\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = WriteFile("#!tvn-texture 4 3\n" + c.code);
    // 4 x 3 pixels of four bytes make the 48 bytes.
    Pixels out(48, 0x5A);
    ASSERT_EQ(isl::initialize(), 1);
    int loaded = isl::load_script_from_file(path.c_str());
    EXPECT_EQ(loaded == 0, c.failsAtLoad);
    if (loaded) {
      EXPECT_NE(isl::init_buffers(), 0);
      EXPECT_EQ(isl::execute_script(out.data()), 0);
      // In the case that fails at texel (2, 1), earlier texels have already been evaluated. None
      // of them may reach the caller's buffer, so a failed render leaves no partial picture.
      for (uint8_t b : out) ASSERT_EQ(b, 0x5A);  // the caller's buffer is untouched
    }
    // A message is required after a failed load as well as a failed run, also when the script
    // raises a table and not a string.
    EXPECT_STRNE(isl::last_error(), "");
    isl::finish();
    // The library is whole again: the next script renders.
    Pixels fine;
    // Rendering after each failure, running out of memory and endless recursion included, shows
    // that no damage carries over into a new bracket.
    ASSERT_EQ(Render(good, &fine), 1) << isl::last_error();
    EXPECT_EQ(fine[1], 255);
  }
}

TEST_F(IslTest, ScriptEffectsRunOnTheRenderedPicture) {
  // Left half red, right half blue, then turned half a turn: the halves swap.
  Pixels out;
  int w = 0;
  // The table keys are the same value numbers that set_effect_value takes: 3 is the angle and 4
  // the size in percent. The effect call stands at the top level, yet it applies to the finished
  // picture and not to single texels.
  ASSERT_EQ(RenderSource("#!tvn-texture 4 2\n"
                         "function texel(x, y) if x < 2 then return 1, 0, 0 else return 0, 0, 1 end end\n"
                         "effect(51, { [3] = 180, [4] = 100 })\n",
                         &out, &w),
            1)
      << isl::last_error();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = Px(out, w, x, y);
      // After the half turn output column 0 shows source column 3, which was blue, so the expected
      // colours are the reverse of what texel returned.
      bool blue = x < 2;
      EXPECT_EQ(p[0], blue ? 255 : 0) << x << "," << y;
      EXPECT_EQ(p[2], blue ? 0 : 255) << x << "," << y;
      EXPECT_EQ(p[3], 255);
    }
}

TEST_F(IslTest, ExampleScriptsLoadAndRender) {
  const std::string dir = std::string(TVN_TEST_DATA) + "/../../examples/textures/";
  for (const char* name : {"paper.tvt", "canvas.tvt", "noise.tvt", "paper_rough.tvt", "canvas_linen.tvt",
                           "marble.tvt", "wood.tvt", "bricks.tvt", "stone.tvt", "dots.tvt"}) {
    SCOPED_TRACE(name);
    Pixels out;
    int w = 0, h = 0;
    ASSERT_EQ(Render(dir + name, &out, &w, &h), 1) << isl::last_error();
    uint8_t lo = 255, hi = 0;
    for (size_t i = 0; i < out.size(); i += 4) {
      ASSERT_EQ(out[i + 3], 255);
      lo = std::min(lo, out[i + 1]), hi = std::max(hi, out[i + 1]);
    }
    EXPECT_GT(hi - lo, 30);
    // The textures tile: across the wrap the picture changes no more than
    // between the most different neighbouring columns inside it.
    auto columnStep = [&](int a, int b) {
      double sum = 0;
      for (int y = 0; y < h; ++y) sum += std::abs(Px(out, w, a, y)[1] - Px(out, w, b, y)[1]);
      return sum / h;
    };
    double inside = 0;
    for (int x = 0; x + 1 < w; ++x) inside = std::max(inside, columnStep(x, x + 1));
    EXPECT_LE(columnStep(w - 1, 0), inside + 1.0);
  }
  // The brush shape: a dab, opaque in the middle, clear at the corners.
  Pixels dab;
  int w = 0, h = 0;
  ASSERT_EQ(Render(dir + "brush_chalk.tvt", &dab, &w, &h), 1) << isl::last_error();
  EXPECT_GT(Px(dab, w, w / 2, h / 2)[3], 200);
  EXPECT_EQ(Px(dab, w, 0, 0)[3], 0);
}

// ---- the effect chain ---------------------------------------------------

TEST_F(IslTest, UnknownEffectsAreRefused) {
  for (int n : {0, 7, 53, 57, 60, 999, -1, INT_MAX, INT_MIN}) EXPECT_EQ(isl::add_effect(n, 1), 0) << n;
  for (int n : {1, 2, 3, 4, 5, 6, 11, 13, 16, 20, 21, 23, 24, 25, 26, 28, 37, 42, 43, 49, 50, 51, 52, 54, 55, 58, 59})
    EXPECT_EQ((isl::initialize(), isl::add_effect(n, 1)), 1) << n;  // a fresh chain each: it holds 16
}

TEST_F(IslTest, CallsCheckTheirArguments) {
  Pixels img = Numbered(3, 3), before = img;
  // A value needs an effect to belong to, so this fails while the chain is still empty.
  EXPECT_EQ(isl::set_effect_value(0, 3, 90), 0);  // no effect yet
  ASSERT_EQ(isl::add_effect(51, 1), 1);
  ASSERT_EQ(isl::set_effect_value(0, 3, 90), 1);
  // In these tests 0 is the one accepted first argument; 1 and -1 are both refused, although an
  // effect exists.
  EXPECT_EQ(isl::set_effect_value(1, 3, 90), 0);
  EXPECT_EQ(isl::set_effect_value(-1, 3, 90), 0);
  EXPECT_EQ(isl::set_effect_value(0, -1, 90), 0);
  // Valid value numbers run from 0 to kValueCount - 1.
  EXPECT_EQ(isl::set_effect_value(0, isl::kValueCount, 90), 0);
  EXPECT_EQ(isl::execute_script_on_image(nullptr, 3, 3), 0);
  EXPECT_EQ(isl::execute_script_on_image(img.data(), 0, 3), 0);
  EXPECT_EQ(isl::execute_script_on_image(img.data(), 3, -1), 0);
  // The buffer holds just 3 x 3 pixels, so the oversized width must be refused before a pixel is
  // read.
  EXPECT_EQ(isl::execute_script_on_image(img.data(), 70000, 3), 0);
  // A quarter turn is waiting in the chain, so an unchanged picture proves that the refused calls
  // did not run it.
  EXPECT_EQ(img, before);
  // Counting starts at 1 because one effect was added above.
  for (int i = 1; i < isl::kMaxEffects; ++i) ASSERT_EQ(isl::add_effect(51, 1), 1);
  EXPECT_EQ(isl::add_effect(51, 1), 0);  // the chain is full
  // Outside a bracket nothing runs.
  isl::finish();
  EXPECT_EQ(isl::add_effect(51, 1), 0);
  EXPECT_EQ(isl::set_effect_value(0, 3, 90), 0);
  EXPECT_EQ(isl::execute_script_on_image(img.data(), 3, 3), 0);
  // The script itself is valid, so the refusal below comes from the closed bracket alone.
  std::string path = WriteFile("#!tvn-texture 1 1\nfunction texel() return 1, 1, 1 end\n");
  EXPECT_EQ(isl::load_script_from_file(path.c_str()), 0);
  uint8_t px[4];
  EXPECT_EQ(isl::execute_script(px), 0);
}

TEST_F(IslTest, ChainRunsInOrderAndValuesGoToTheLastEffect) {
  const int n = 5;
  Pixels img = Numbered(n, n), expect = Numbered(n, n);
  for (int y = 0; y < n; ++y)  // a half turn
    for (int x = 0; x < n; ++x) std::memcpy(&expect[(size_t(y) * n + x) * 4], Px(img, n, n - 1 - x, n - 1 - y), 4);
  // The chain turns by 90, skips 45, turns by 90 again and tilts by nothing, 180 degrees in total.
  ASSERT_EQ(isl::add_effect(51, 1), 1);
  ASSERT_EQ(isl::set_effect_value(0, 3, 90), 1);
  ASSERT_EQ(isl::add_effect(51, 0), 1);  // skipped
  // The skipped effect still receives the values set after it. If 45 went back to the first
  // effect, the picture would not match a half turn.
  ASSERT_EQ(isl::set_effect_value(0, 3, 45), 1);
  ASSERT_EQ(isl::add_effect(51, 1), 1);
  ASSERT_EQ(isl::set_effect_value(0, 3, 30), 1);
  ASSERT_EQ(isl::set_effect_value(0, 3, 90), 1);  // replaces 30
  ASSERT_EQ(isl::add_effect(54, 1), 1);           // tilt left at 0: no change
  ASSERT_EQ(isl::execute_script_on_image(img.data(), n, n), 1);
  EXPECT_EQ(img, expect);
}

// ---- rotation -----------------------------------------------------------

TEST_F(IslTest, RotationByQuarterTurnsMovesPixelsExactly) {
  // Clockwise on screen: at 90 degrees the top row becomes the right column.
  struct Case {
    // The two functions give the source pixel for an output pixel. At 90 degrees, output (n - 1,
    // 0) reads (0, 0), so the top left corner moves to the top right.
    double angle;
    int (*sx)(int x, int y, int n);
    int (*sy)(int x, int y, int n);
  } cases[] = {
      {90, [](int, int y, int) { return y; }, [](int x, int, int n) { return n - 1 - x; }},
      {-270, [](int, int y, int) { return y; }, [](int x, int, int n) { return n - 1 - x; }},
      {270, [](int, int y, int n) { return n - 1 - y; }, [](int x, int, int) { return x; }},
      {180, [](int x, int, int n) { return n - 1 - x; }, [](int, int y, int n) { return n - 1 - y; }},
      {0, [](int x, int, int) { return x; }, [](int, int y, int) { return y; }},
      {360, [](int x, int, int) { return x; }, [](int, int y, int) { return y; }},
  };
  // The odd size turns about a pixel centre, the even one about a point between four pixels (1.5,
  // 1.5). Both must land on whole pixels.
  for (int n : {5, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "size " << n << " angle " << c.angle);
      const Pixels src = Numbered(n, n);
      Pixels img = src;
      ASSERT_EQ(RunEffect(51, {{3, c.angle}, {4, 100}}, &img, n, n), 1);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
          for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(Px(img, n, x, y)[ch], Px(src, n, c.sx(x, y, n), c.sy(x, y, n))[ch], 1)
                << x << "," << y << " channel " << ch;
    }
  }
}

TEST_F(IslTest, RotationKeepsTheSizeAndClearsUncoveredPixels) {
  // 6 x 4 turned a quarter: centre (2.5, 1.5); output (2, 1) reads source
  // (2.5 - 0.5, 1.5 + 0.5) = (2, 2); output (0, 0) reads (1, 4), outside.
  const Pixels src = Numbered(6, 4);
  Pixels img = src;
  ASSERT_EQ(RunEffect(51, {{3, 90}, {4, 100}}, &img, 6, 4), 1);
  ASSERT_EQ(img.size(), src.size());
  // Quarter turns give whole coordinates, so the pixel has to match byte for byte, without
  // blending with its neighbours.
  EXPECT_EQ(std::memcmp(Px(img, 6, 2, 1), Px(src, 6, 2, 2), 4), 0);
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(Px(img, 6, 0, 0)[ch], 0);
  // An eighth turn of an opaque square: the corners are transparent, the
  // middle stays opaque.
  Pixels square(9 * 9 * 4, 200);
  // A corner lies about 5.7 pixels from the centre (4, 4). Turned back by 45 degrees it falls on
  // an axis, where the square reaches only 4 pixels, so there is nothing to read.
  ASSERT_EQ(RunEffect(51, {{3, 45}, {4, 100}}, &square, 9, 9), 1);
  EXPECT_EQ(Px(square, 9, 0, 0)[3], 0);
  EXPECT_EQ(Px(square, 9, 8, 8)[3], 0);
  EXPECT_EQ(Px(square, 9, 4, 4)[3], 200);
  // Value 4 not given reads as 100: a zero angle keeps the picture.
  img = src;
  ASSERT_EQ(RunEffect(51, {{3, 0}}, &img, 6, 4), 1);
  EXPECT_EQ(img, src);
}

// ---- the other effects --------------------------------------------------

TEST_F(IslTest, NeutralValuesLeaveThePicture) {
  // These values should change nothing: zero strength, 100 percent zoom, or a full turn. Settings
  // that do not matter at zero strength are given real numbers, to show that they have no
  // influence.
  struct Case {
    int effect;
    Values values;
  } cases[] = {
      {6, {{3, 0}, {4, 3}, {5, 3}, {7, 1}}},
      {13, {{3, 0}, {4, 0}, {5, 4}, {6, 4}}},
      {16, {{3, 0}, {4, 5}, {6, 30}, {5, 1}}},
      {49, {{3, 4}, {4, 3}, {5, 1}, {6, 0}}},  // a one-segment pass centred on (w / 2, h / 2)
      {50, {{3, 100}, {4, 300}, {5, -200}}},
      {51, {{3, 360}, {4, 100}}},
      {52, {{3, 0}}},
      {54, {{3, 0}, {4, 0}}},
      {25, {{3, 0}}},
      {26, {{3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    // The size of 8 x 6 makes the point (4, 3) in the case of effect 49 the picture's centre.
    const Pixels src = Numbered(8, 6);
    Pixels img = src;
    ASSERT_EQ(RunEffect(c.effect, c.values, &img, 8, 6), 1);
    // The comparison is exact, so a neutral effect may not introduce rounding errors, not even for
    // a 360 degree turn.
    EXPECT_EQ(img, src);
  }
}

TEST_F(IslTest, ExactShiftsOfTheGeometricEffects) {
  struct Case {
    const char* what;
    int effect, w, h;
    Values values;
    // As in the rotation test, these map an output pixel to its source. For the tile offset,
    // output (1, 5) reads ((1 + 3) % 8, (5 + 4) % 6) = (4, 3), the old centre.
    int (*sx)(int x, int y);
    int (*sy)(int x, int y);
  } cases[] = {
      // Kaleidoscope with one segment: the picture's centre (4, 3) moves to
      // (1, 5), wrapping round: a tile offset.
      {"tile offset", 49, 8, 6, {{3, 1}, {4, 5}, {5, 1}, {6, 0}},
       [](int x, int) { return (x + 3) % 8; }, [](int, int y) { return (y + 4) % 6; }},
      // Tilt: 16 pixels over 8 rows about row 3.5 shifts row y by 2y - 7.
      {"tilt", 54, 8, 8, {{3, 16}, {4, 0}},
       [](int x, int y) { return ((x - 2 * y + 7) % 8 + 8) % 8; }, [](int, int y) { return y; }},
      // Zoom out to half about the centre of 9 x 9, repeating the picture.
      {"zoom out, repeated", 50, 9, 9, {{3, 50}, {7, 1}},
       [](int x, int) { return ((4 + 2 * (x - 4)) % 9 + 9) % 9; },
       [](int, int y) { return ((4 + 2 * (y - 4)) % 9 + 9) % 9; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The remainder of a negative number is negative in C++, so the mappings above add the size
    // and take it again. In the zoom case column 0 needs column -4, which wraps to 5.
    const Pixels src = Numbered(c.w, c.h);
    Pixels img = src;
    ASSERT_EQ(RunEffect(c.effect, c.values, &img, c.w, c.h), 1);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        EXPECT_EQ(std::memcmp(Px(img, c.w, x, y), Px(src, c.w, c.sx(x, y), c.sy(x, y)), 4), 0) << x << "," << y;
  }
}

TEST_F(IslTest, ZoomInDoublesAboutTheFixedPoint) {
  const Pixels src = Numbered(9, 9);
  Pixels img = src;
  ASSERT_EQ(RunEffect(50, {{3, 200}}, &img, 9, 9), 1);
  // At double size only outputs an even distance from (4, 4) fall exactly on source pixels, so
  // just those are compared: output 0 reads source 2, output 8 reads source 6.
  for (int j = -2; j <= 2; ++j)
    for (int k = -2; k <= 2; ++k)
      EXPECT_EQ(std::memcmp(Px(img, 9, 4 + 2 * k, 4 + 2 * j), Px(src, 9, 4 + k, 4 + j), 4), 0) << k << "," << j;
  // Zooming out without repetition leaves the border transparent.
  img = src;
  ASSERT_EQ(RunEffect(50, {{3, 50}}, &img, 9, 9), 1);
  // At half size output (0, 0) would read source (-4, -4). Without value 7 the picture does not
  // repeat, so that pixel is transparent.
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(Px(img, 9, 0, 0)[ch], 0);
  EXPECT_EQ(std::memcmp(Px(img, 9, 4, 4), Px(src, 9, 4, 4), 4), 0);
}

TEST_F(IslTest, SeamlessJoinsOppositeEdges) {
  // Steep ramps across and down: the wrap seam jumps by 240 and 220.
  const int w = 16, h = 12;
  Pixels img(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &img[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(16 * x), p[1] = uint8_t(20 * y), p[2] = 90, p[3] = 255;
    }
  ASSERT_EQ(RunEffect(52, {{3, 4}}, &img, w, h), 1);
  // The jump of 240 between first and last column must shrink to at most 40, about two and a half
  // steps of the ramp.
  for (int y = 0; y < h; ++y) EXPECT_LE(std::abs(Px(img, w, 0, y)[0] - Px(img, w, w - 1, y)[0]), 40) << y;
  for (int x = 0; x < w; ++x) EXPECT_LE(std::abs(Px(img, w, x, 0)[1] - Px(img, w, x, h - 1)[1]), 50) << x;
  // The middle, beyond the border, is the picture itself.
  EXPECT_EQ(Px(img, w, 8, 6)[0], 128);
  // Pixel (8, 6) is too far from the edges for a border of 4 to reach, so it keeps 20 x 6 = 120.
  EXPECT_EQ(Px(img, w, 8, 6)[1], 120);
}

TEST_F(IslTest, DistortionsMoveThePicture) {
  // Values as the engine's effects pass them.
  struct Case {
    int effect;
    Values values;
  } cases[] = {
      {6, {{3, 360}, {4, 1}, {5, 1}, {7, 0}}},
      {6, {{3, 360}, {4, 3}, {5, 3}, {7, 1}}},
      {13, {{3, 3}, {4, 3}, {5, 4}, {6, 4}, {7, 0}, {8, 0}, {9, 1}}},
      {16, {{3, 40}, {4, 2}, {6, 0}, {5, 1}}},
      {16, {{3, 40}, {4, 2}, {6, 45}, {5, 0}}},
      {49, {{3, 10}, {4, 8}, {5, 6}, {6, 1}}},
      {51, {{3, 30}, {4, 150}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    const Pixels src = Numbered(20, 16);
    // Two copies go through separate brackets, to show that the result depends on the values and
    // not on what ran before.
    Pixels img = src, again = src;
    ASSERT_EQ(RunEffect(c.effect, c.values, &img, 20, 16), 1);
    ASSERT_EQ(RunEffect(c.effect, c.values, &again, 20, 16), 1);
    // Together these checks rule out an effect that does nothing and one that gives a different
    // picture on each run.
    EXPECT_NE(img, src);
    EXPECT_EQ(img, again);
  }
}

TEST_F(IslTest, MaximumAndMinimumSpreadByTheRadius) {
  struct Case {
    // Effect 25 spreads the brighter value and 26 the darker, so the spot is brighter than the
    // ground for 25 and darker for 26.
    int effect, radius;
    uint8_t ground, spot;
  } cases[] = {{25, 1, 100, 200}, {26, 1, 100, 10}, {25, 2, 50, 250}, {26, 2, 180, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.effect << " r" << c.radius);
    const int n = 9;
    Pixels img(size_t(n) * n * 4, c.ground);
    // Alpha carries the pixel's number, 0 to 80, to show that the effect leaves it in place while
    // the colours spread.
    for (int i = 0; i < n * n; ++i) img[i * 4 + 3] = uint8_t(i);
    uint8_t* spot = &img[(size_t(4) * n + 4) * 4];
    spot[0] = spot[1] = spot[2] = c.spot;
    uint8_t* corner = &img[0];  // a second spot in the corner: the window is clipped there
    corner[0] = corner[1] = corner[2] = c.spot;
    ASSERT_EQ(RunEffect(c.effect, {{3, c.radius}}, &img, n, n), 1);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // The window is a square of side 2 x radius + 1. The corner spot can spread only right and
        // down. With radius 2 both squares contain (2, 2), which is harmless since the spots have
        // the same value.
        bool near = (std::abs(x - 4) <= c.radius && std::abs(y - 4) <= c.radius) || (x <= c.radius && y <= c.radius);
        const uint8_t* p = Px(img, n, x, y);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(p[ch], near ? c.spot : c.ground) << x << "," << y;
        EXPECT_EQ(p[3], uint8_t(y * n + x));
      }
  }
}

TEST_F(IslTest, EmbossLightsFlatAreasByTheElevation) {
  struct Case {
    // Elevation is in degrees, passed as value 5. The second number, value 7, selects plain relief
    // at 0 and the picture's own colours at 100.
    double elevation, colour;
    uint8_t b, g, r;
  } cases[] = {
      {90, 0, 255, 255, 255},   // light straight above a flat area: full light
      {0, 0, 0, 0, 0},          // grazing light: none
      {90, 100, 40, 90, 160},   // own colours, shaded by a flat relief: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elevation);
    Pixels img(6 * 5 * 4);
    for (size_t i = 0; i < img.size(); i += 4) img[i] = 40, img[i + 1] = 90, img[i + 2] = 160, img[i + 3] = 77;
    ASSERT_EQ(RunEffect(23, {{3, 128}, {4, 135}, {5, c.elevation}, {7, c.colour}}, &img, 6, 5), 1);
    for (size_t i = 0; i < img.size(); i += 4) {
      ASSERT_EQ(img[i], c.b);
      ASSERT_EQ(img[i + 1], c.g);
      ASSERT_EQ(img[i + 2], c.r);
      // Alpha is not lit, so it keeps 77 in all three cases.
      ASSERT_EQ(img[i + 3], 77);
    }
  }
  // A step in the picture shows as a relief line.
  Pixels step(8 * 4 * 4, 0);
  // Three bytes per pixel are set, so the right half turns white while alpha stays 0.
  for (int y = 0; y < 4; ++y)
    for (int x = 4; x < 8; ++x) std::memset(&step[(size_t(y) * 8 + x) * 4], 255, 3);
  ASSERT_EQ(RunEffect(23, {{3, 128}, {4, 0}, {5, 45}, {7, 0}}, &step, 8, 4), 1);
  // Column 3 lies next to the step at column 4 and column 0 lies in the flat part, so their shades
  // must differ.
  EXPECT_NE(Px(step, 8, 3, 1)[0], Px(step, 8, 0, 1)[0]);
  // Black and white areas get the same shade, because the relief follows changes in brightness and
  // not brightness itself. Both columns lie on the picture's edge, so the edge must not count as a
  // step either.
  EXPECT_EQ(Px(step, 8, 0, 1)[0], Px(step, 8, 7, 1)[0]);
}

// Edge: flat areas are black, a step is bright along its line only, weak
// edges under the threshold drop out; alpha stays.
TEST_F(IslTest, EdgeMarksStepsAndDropsWeakOnes) {
  Pixels step(size_t(10) * 4 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) {
      uint8_t* p = &step[(size_t(y) * 10 + x) * 4];
      p[0] = p[1] = p[2] = x < 5 ? 20 : 220;
      p[3] = 99;
    }
  Pixels img = step;
  ASSERT_EQ(RunEffect(19, {{3, 64}, {4, 0}, {5, 0}}, &img, 10, 4), 1);
  EXPECT_EQ(Px(img, 10, 1, 2)[0], 0);
  EXPECT_EQ(Px(img, 10, 8, 2)[0], 0);
  EXPECT_EQ(Px(img, 10, 4, 2)[0], 200);  // 4 x 200 / 4
  EXPECT_EQ(Px(img, 10, 4, 2)[3], 99);
  img = step;
  ASSERT_EQ(RunEffect(19, {{3, 64}, {4, 250}, {5, 0}}, &img, 10, 4), 1);
  EXPECT_EQ(Px(img, 10, 4, 2)[0], 0);
}

// Bump: flat areas keep their colour, moved by the offset; a step shows.
TEST_F(IslTest, BumpKeepsFlatColoursAndLiftsThemByTheOffset) {
  Pixels img(size_t(6) * 5 * 4);
  for (size_t i = 0; i < img.size(); i += 4) img[i] = 40, img[i + 1] = 90, img[i + 2] = 160, img[i + 3] = 5;
  ASSERT_EQ(RunEffect(27, {{3, 128}, {4, 51}, {5, 10}}, &img, 6, 5), 1);
  for (size_t i = 0; i < img.size(); i += 4) {
    ASSERT_EQ(img[i], 60);
    ASSERT_EQ(img[i + 1], 110);
    ASSERT_EQ(img[i + 2], 180);
    ASSERT_EQ(img[i + 3], 5);
  }
}

TEST_F(IslTest, ColorizeTakesHueSaturationAndLightness) {
  struct Case {
    // Hue, saturation and lightness are passed as values 3, 4 and 5. Lightness 127.5 is the middle
    // of 0 to 255 and leaves the pixel's own lightness as it is.
    double hue, sat, light;
    uint8_t b, g, r;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},          // lightness 0: black
      {0, 0, 255, 255, 255, 255},  // lightness 255: white
      // Grey 128 has lightness 128/255; full red at that lightness is
      // (1, 2 x 128/255 - 1, same) = 255, 1, 1.
      {0, 255, 127.5, 1, 1, 255},
      {0, 0, 127.5, 128, 128, 128},  // no saturation, lightness unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hue << " " << c.sat << " " << c.light);
    Pixels img(4 * 4, 128);
    // Alpha gets a value of its own, so a colour written into it by mistake is noticed.
    for (size_t i = 3; i < img.size(); i += 4) img[i] = 33;
    ASSERT_EQ(RunEffect(28, {{3, c.hue}, {4, c.sat}, {5, c.light}}, &img, 2, 2), 1);
    for (size_t i = 0; i < img.size(); i += 4) {
      EXPECT_EQ(img[i], c.b);
      EXPECT_EQ(img[i + 1], c.g);
      EXPECT_EQ(img[i + 2], c.r);
      EXPECT_EQ(img[i + 3], 33);
    }
  }
}

TEST_F(IslTest, GeneratorsDrawSeededPatternsInTheirColour) {
  struct Case {
    const char* what;
    // These are value numbers, not values: the generators keep the same settings in different
    // places. The colour takes three consecutive numbers, red first.
    int effect, seed, colour, blend, multicolour;
    Values extra;
  } cases[] = {
      {"plasma", 5, 3, 5, 11, 12, {{4, 100}}},
      {"perlin noise", 11, 3, 6, 12, 13, {{4, 3}, {5, 2}}},
      {"noise", 21, 3, 7, 13, 14, {{4, 3}, {5, 3}, {6, 50}}},
  };
  const int w = 24, h = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = [&](double seed, double blend, double multi, uint8_t ground, uint8_t alpha, double r, double g,
                   double b) {
      Pixels img(size_t(w) * h * 4, ground);
      for (size_t i = 3; i < img.size(); i += 4) img[i] = alpha;
      Values v = c.extra;
      // The settings under test are added after the effect's own extras, using the value numbers
      // from the table.
      v.insert(v.end(), {{c.seed, seed}, {c.blend, blend}, {c.multicolour, multi}, {c.colour, r}, {c.colour + 1, g},
                         {c.colour + 2, b}});
      EXPECT_EQ(RunEffect(c.effect, v, &img, w, h), 1);
      return img;
    };
    // Normal blend in red over a transparent picture: red only, opaque.
    Pixels red = run(7, 12, 0, 0, 0, 255, 0, 0);
    uint8_t lo = 255, hi = 0;
    for (size_t i = 0; i < red.size(); i += 4) {
      // Blue and green stay 0 and alpha becomes 255 although the picture started transparent, so
      // normal blending draws an opaque pattern.
      ASSERT_EQ(red[i], 0);
      ASSERT_EQ(red[i + 1], 0);
      ASSERT_EQ(red[i + 3], 255);
      lo = std::min(lo, red[i + 2]), hi = std::max(hi, red[i + 2]);
    }
    // A spread above 40 shows that there is a pattern and not one flat shade of red.
    EXPECT_GT(hi - lo, 40);
    EXPECT_EQ(run(7, 12, 0, 0, 0, 255, 0, 0), red);   // same seed, same picture
    EXPECT_NE(run(8, 12, 0, 0, 0, 255, 0, 0), red);   // another seed, another one
    EXPECT_EQ(run(7, 20, 0, 0, 0, 255, 0, 0), red);   // an unknown blend draws as normal
    // Multiplying black keeps black and the alpha.
    Pixels dark = run(7, 2, 0, 0, 91, 255, 255, 255);
    // Blend 2 multiplies: white noise over black stays black whatever the pattern, and the alpha
    // of 91 is kept.
    for (size_t i = 0; i < dark.size(); i += 4) {
      ASSERT_EQ(dark[i + 2], 0);
      ASSERT_EQ(dark[i + 3], 91);
    }
    // Multicolour: the channels differ from one another.
    Pixels multi = run(7, 12, 1, 0, 0, 255, 255, 255);
    int differing = 0;
    for (size_t i = 0; i < multi.size(); i += 4) differing += multi[i] != multi[i + 2];
    // More than a quarter of the 384 pixels, so more than 96, must have different blue and red. A
    // few chance matches between the channels are allowed.
    EXPECT_GT(differing, w * h / 4);
  }
}

TEST_F(IslTest, NoiseGrainWithoutSmoothingIsBlocky) {
  Pixels img(size_t(12) * 8 * 4, 0);
  ASSERT_EQ(RunEffect(21, {{3, 5}, {4, 4}, {5, 4}, {6, 0}, {7, 255}, {8, 255}, {9, 255}, {13, 12}}, &img, 12, 8), 1);
  // Integer division finds the first pixel of the 4 x 4 block, so (7, 5) is compared with (4, 4).
  // With value 6, the smoothing, at 0 a block has a single level.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(Px(img, 12, x, y)[0], Px(img, 12, x / 4 * 4, y / 4 * 4)[0]) << x << "," << y;
}

TEST_F(IslTest, ThreadCountDoesNotChangeResults) {
  const int w = 160, h = 90;  // large enough for the row loops to run in parallel
  const Pixels src = Numbered(w, h);
  struct Case {
    int effect;
    Values values;
  } cases[] = {
      {5, {{3, 4}, {4, 150}, {5, 255}, {6, 128}, {7, 0}, {11, 3}, {12, 1}}},
      {6, {{3, 200}, {4, 2}, {5, 2}, {7, 1}}},
      {11, {{3, 4}, {4, 3}, {5, 3}, {6, 255}, {7, 255}, {8, 255}, {12, 7}, {13, 1}}},
      {13, {{3, 5}, {4, 7}, {5, 3}, {6, 2}, {7, 4}, {8, 9}, {9, 0}}},
      {16, {{3, 55}, {4, 3}, {6, 20}, {5, 1}}},
      {21, {{3, 4}, {4, 5}, {5, 7}, {6, 60}, {7, 200}, {8, 100}, {9, 50}, {13, 8}, {14, 1}}},
      {19, {{3, 90}, {4, 20}, {5, 50}}},
      {23, {{3, 90}, {4, 135}, {5, 40}, {7, 50}}},
      {25, {{3, 3}}},
      {27, {{3, 90}, {4, 20}, {5, -7}}},
      {26, {{3, 5}}},
      {28, {{3, 40}, {4, 180}, {5, 140}}},
      {49, {{3, 70}, {4, 40}, {5, 5}, {6, 1}}},
      {50, {{3, 140}, {4, 200}, {5, -300}, {7, 1}}},
      {51, {{3, 33}, {4, 90}}},
      {52, {{3, 20}}},
      {54, {{3, 37}, {4, -21}}},
      {1, {{3, 9}, {4, 40}, {5, 60}, {18, 50}, {6, 30}, {7, 3}, {17, 40}, {15, 1}, {16, 1}, {14, 7}}},
      {2, {{3, 9}, {4, 30}, {5, 12}, {18, 50}, {7, 2}, {17, 30}, {16, 1}, {8, 200}, {9, 40}, {14, 3}}},
      {3, {{3, 9}, {4, 30}, {5, 20}, {6, 9}, {18, 50}, {7, 2}, {8, 10}, {9, 90}, {10, 250}, {14, 12}}},
      {4, {{3, 9}, {4, 12}, {5, 5}, {7, 30}, {18, 20}, {8, 3}, {16, 1}, {15, 12}}},
      {20, {{3, 9}, {4, 20}, {5, 15}, {14, 1}, {13, 10}}},
      {24, {{3, 3}, {4, 2}, {5, 30}, {6, 70}, {7, 255}, {8, 128}, {13, 12}}},
      {37, {{3, 9}, {4, 10}, {5, 60}, {6, 500}, {7, 3}, {15, 1}, {14, 12}}},
      {42, {{3, 13}, {4, 9}, {5, 2}, {6, 5}, {11, 40}, {12, 12}, {10, 12}}},
      {43, {{3, 9}, {4, 300}, {5, 2}, {14, 50}, {13, 1}, {12, 12}}},
      {55, {{3, 9}, {4, 255}, {5, 90}, {6, 20}, {11, 1}, {10, 2}}},
      {58, {{3, 9}, {4, 4}, {5, 30}, {6, 5}, {19, 40}, {8, 4}, {16, 1}, {15, 12}}},
      {59, {{3, 9}, {4, 30}, {5, 40}, {6, 1}, {7, 4}, {11, 50}, {8, 255}, {9, 255}, {10, 255}, {16, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    Pixels serial = src, parallel = src;
    TVN_SetThreadCount(1);
    ASSERT_EQ(RunEffect(c.effect, c.values, &serial, w, h), 1);
    TVN_SetThreadCount(4);
    ASSERT_EQ(RunEffect(c.effect, c.values, &parallel, w, h), 1);
    TVN_SetThreadCount(0);
    EXPECT_EQ(serial, parallel);
  }
}

TEST_F(IslTest, EffectsSurviveExtremeValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int number : {1, 2, 3, 4, 5, 6, 11, 13, 16, 19, 20, 21, 23, 24, 25, 26, 27, 28, 37, 42, 43, 49, 50, 51,
                     52, 54, 55, 58, 59})
    for (double value : {0.0, 1.0, 7.0, -3.0, 1.0e9, -1.0e9, 1.0e300, inf, -inf, nan})
      for (auto [w, h] : {std::pair{1, 1}, std::pair{5, 3}, std::pair{2, 9}}) {
        SCOPED_TRACE(testing::Message() << number << " value " << value << " size " << w << "x" << h);
        Pixels img = Numbered(w, h);
        Values all;
        for (int i = 0; i < isl::kValueCount; ++i) all.push_back({i, value});
        EXPECT_EQ(RunEffect(number, all, &img, w, h), 1);
        EXPECT_EQ(img.size(), size_t(w) * h * 4);
      }
}

}  // namespace

namespace {

struct GeneratorCase {
  int effect;
  Values values;  // value 3 is the seed
};

// One look at every seeded generator: a fair number of shapes, the
// effect's own blend index set to normal (12) or left at add (0).
const GeneratorCase kSeededGenerators[] = {
    {1, {{4, 30}, {5, 20}, {7, 2}, {15, 1}, {14, 12}, {8, 255}, {9, 255}, {10, 255}}},
    {2, {{4, 20}, {5, 6}, {15, 1}, {14, 12}, {8, 255}, {9, 0}, {10, 0}}},
    {3, {{4, 20}, {5, 8}, {6, 5}, {15, 1}, {14, 12}, {8, 0}, {9, 255}, {10, 0}}},
    {4, {{4, 6}, {5, 4}, {7, 10}, {8, 2}, {15, 12}, {9, 255}, {10, 255}, {11, 255}}},
    {5, {{4, 100}, {11, 12}, {5, 255}, {6, 255}, {7, 255}}},
    {11, {{4, 2}, {5, 2}, {12, 12}, {6, 255}, {7, 255}, {8, 255}}},
    {20, {{4, 10}, {5, 6}, {13, 12}, {7, 255}, {8, 255}, {9, 255}}},
    {21, {{4, 2}, {5, 2}, {6, 50}, {13, 12}, {7, 255}, {8, 255}, {9, 255}}},
    {37, {{4, 6}, {5, 30}, {6, 300}, {7, 2}, {14, 12}, {8, 255}, {9, 255}, {10, 255}}},
    {43, {{4, 60}, {5, 1}, {12, 12}, {6, 255}, {7, 255}, {8, 255}}},
    {55, {{10, 12}, {4, 255}, {5, 255}, {6, 255}}},
    {58, {{4, 3}, {5, 10}, {6, 3}, {19, 30}, {8, 2}, {15, 12}, {9, 255}, {10, 255}, {11, 255}}},
    {59, {{4, 40}, {5, 12}, {6, 1}, {7, 2}, {16, 12}, {8, 255}, {9, 255}, {10, 255}}},
};

Values WithSeed(Values v, double seed) {
  v.push_back({3, seed});
  return v;
}

}  // namespace

// The same seed draws the same bytes; another seed draws another picture;
// either way the generator drew something.
TEST_F(IslTest, GeneratorsFollowTheirSeed) {
  const int w = 40, h = 30;
  const Pixels src = Numbered(w, h);
  for (const GeneratorCase& c : kSeededGenerators) {
    SCOPED_TRACE(c.effect);
    Pixels a = src, b = src, other = src;
    ASSERT_EQ(RunEffect(c.effect, WithSeed(c.values, 1234), &a, w, h), 1);
    ASSERT_EQ(RunEffect(c.effect, WithSeed(c.values, 1234), &b, w, h), 1);
    ASSERT_EQ(RunEffect(c.effect, WithSeed(c.values, 1235), &other, w, h), 1);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other);
    EXPECT_NE(a, src);
  }
}

// Shape generators asked for no shapes leave the picture exactly as it was,
// whatever the blend.
TEST_F(IslTest, ShapeGeneratorsWithoutShapesChangeNothing) {
  const int w = 12, h = 9;
  const Pixels src = Numbered(w, h);
  for (auto [effect, blendIndex] : {std::pair{1, 14}, {2, 14}, {3, 14}, {4, 15}, {20, 13}, {37, 14}, {43, 12},
                                    {58, 15}, {59, 16}}) {
    SCOPED_TRACE(effect);
    Pixels img = src;
    ASSERT_EQ(RunEffect(effect, {{3, 5}, {4, 0}, {5, 10}, {blendIndex, 12}}, &img, w, h), 1);
    EXPECT_EQ(img, src);
  }
}

// Normal blend with full coverage: a filled rectangle over the whole
// picture paints it in the colour, opaque.
TEST_F(IslTest, FilledRectangleCoversWithItsColour) {
  const int w = 4, h = 3;
  Pixels img = Numbered(w, h);
  // Many big rectangles: one of them starts in the top-left pixel's square
  // only by chance, so instead size them to cover from anywhere.
  ASSERT_EQ(RunEffect(3, {{3, 1}, {4, 50}, {5, 100}, {6, 100}, {15, 1}, {14, 12}, {8, 10}, {9, 20}, {10, 30}}, &img,
                      w, h),
            1);
  // Every pixel right of and below the smallest corner drawn is covered;
  // the bottom-right pixel is covered by all of them.
  const uint8_t* p = img.data() + ((h - 1) * w + (w - 1)) * 4;
  EXPECT_EQ(p[0], 30);  // B
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 10);
  EXPECT_EQ(p[3], 255);
}

// A script built from the helpers renders the same bytes as the same texel
// function written in C++ with the library's noise functions.
TEST_F(IslTest, HelperScriptMatchesItsPlainModel) {
  const int w = 9, h = 7;
  Pixels out;
  ASSERT_EQ(RenderSource("#!tvn-texture 9 7\n"
                         "function texel(x, y)\n"
                         "  local n = fbm(x / 3, y / 3, 4, 17, 3, 0)\n"
                         "  local c = cellular(x / 2, y / 2, 5)\n"
                         "  local r, g, b = ramp(n, { {0, 0, 0, 1}, {0.5, 1, 0, 0}, {1, 1, 1, 1} })\n"
                         "  return r, mix(g, c, 0.5), clamp(b + noise(x, y, 3) * 0.1, 0, 1)\n"
                         "end\n",
                         &out),
            1);
  auto ramp = [](double t, int k) {
    const double stops[3][4] = {{0, 0, 0, 1}, {0.5, 1, 0, 0}, {1, 1, 1, 1}};
    if (t <= 0) return stops[0][k];
    for (int i = 1; i < 3; ++i)
      if (t <= stops[i][0]) {
        const double u = (t - stops[i - 1][0]) / (stops[i][0] - stops[i - 1][0]);
        return stops[i - 1][k] + (stops[i][k] - stops[i - 1][k]) * u;
      }
    return stops[2][k];
  };
  auto byte = [](double v) { return uint8_t(v <= 0 ? 0 : v >= 1 ? 255 : v * 255.0 + 0.5); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double n = isl::fbm_noise(x / 3.0, y / 3.0, 4, 17, 3, 0);
      const double c = isl::cellular_noise(x / 2.0, y / 2.0, 5);
      const double g = ramp(n, 2);
      const double b = std::clamp(ramp(n, 3) + isl::value_noise(x, y, 3) * 0.1, 0.0, 1.0);
      const uint8_t* p = out.data() + (size_t(y) * w + x) * 4;
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_EQ(p[2], byte(ramp(n, 1)));
      EXPECT_EQ(p[1], byte(g + (c - g) * 0.5));
      EXPECT_EQ(p[0], byte(b));
      EXPECT_EQ(p[3], 255);
    }
}

// A script that never returns is stopped at its time limit like any other
// failing script: 0, the buffer untouched, a reason given.
TEST_F(IslTest, EndlessScriptsStopAtTheTimeLimit) {
  isl::detail::set_script_time_limit_ms(100);
  for (const char* code : {"while true do end\nfunction texel() return 0, 0, 0 end\n",
                           "function texel(x, y) local i = 0 repeat i = i + 1 until false end\n"}) {
    SCOPED_TRACE(code);
    Pixels out;
    EXPECT_EQ(RenderSource(std::string("#!tvn-texture 3 3\n") + code, &out), 0);
    EXPECT_EQ(out, Pixels(3 * 3 * 4, 0x5A));
    EXPECT_NE(std::string(isl::last_error()).find("longer than its limit"), std::string::npos) << isl::last_error();
  }
  isl::detail::set_script_time_limit_ms(30000);
  Pixels out;
  EXPECT_EQ(RenderSource("#!tvn-texture 3 3\nfunction texel() return 1, 1, 1 end\n", &out), 1);
}

// Ramps refuse what is not a list of stops.
TEST_F(IslTest, RampArgumentsAreChecked) {
  for (const char* call : {"ramp(0.5, {})", "ramp(0.5, { 1 })", "ramp(0.5, { {0, 1, 1} })", "ramp(0.5)"}) {
    SCOPED_TRACE(call);
    Pixels out;
    EXPECT_EQ(RenderSource(std::string("#!tvn-texture 1 1\nfunction texel() return ") + call + " end\n", &out), 0);
  }
}

// Splines with counts and widths far past what can show on the picture: the
// count is held to its cap (one a hundred pixels, at least 100) and the
// stroke radius to the diagonal plus one, so both give the bytes of the
// largest values that still count. A stroke that wide covers the picture,
// and with one colour and the normal blend the picture is that colour.
TEST_F(IslTest, SplinesHoldTheirCountAndWidthToThePicture) {
  const int w = 20, h = 15;  // diagonal 25: radius held to 26, width to 52
  auto run = [&](double count, double width, double multicolour = 0) {
    Pixels img(size_t(w) * h * 4, 0);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 7);
    EXPECT_EQ(RunEffect(4,
                        {{3, 7}, {4, count}, {5, 6}, {7, 8}, {8, width}, {9, 200}, {10, 100}, {11, 50}, {15, 12},
                         {16, multicolour}},
                        &img, w, h),
              1);
    return img;
  };
  // Each spline in a colour of its own: the hundredth still shows.
  EXPECT_EQ(run(1e9, 3, 1), run(100, 3, 1));
  EXPECT_NE(run(99, 3, 1), run(100, 3, 1));
  EXPECT_EQ(run(1e9, 1e7), run(100, 52));
  const Pixels covered = run(1e9, 1e7);
  for (size_t i = 0; i < covered.size(); i += 4) {
    EXPECT_EQ(covered[i], 50) << i / 4;
    EXPECT_EQ(covered[i + 1], 100) << i / 4;
    EXPECT_EQ(covered[i + 2], 200) << i / 4;
    EXPECT_EQ(covered[i + 3], 255) << i / 4;
  }
}

// The bilinear sum of the geometric effects three ways: the vector sum of
// four taps (SSE2, and AVX2 through sample_pictures), and the plain loop,
// on a table of positions inside, on the edges and outside the picture
// under every edge rule; and a grey plane gets the bytes of channel 0.
TEST_F(IslTest, BilinearSumsAgreeOnEveryPath) {
  const int w = 7, h = 5;
  Pixels pic(size_t(w) * h * 4), plane(size_t(w) * h);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = uint8_t((i * 97 + 13) % 256);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = pic[i * 4];
  const double spots[] = {0.0, 0.25, 0.5, 1.999, 3.5, 4.0, 5.75, 6.0, 6.5, -0.5, -1.25, 7.2, 1e13, -0.0};
  const isl::Edge edges[] = {isl::Edge::kTransparent, isl::Edge::kClamp, isl::Edge::kWrap, isl::Edge::kMirror};
  for (isl::Edge e : edges)
    for (double sx : spots)
      for (double sy : spots) {
        SCOPED_TRACE(std::to_string(sx) + ", " + std::to_string(sy) + " edge " + std::to_string(int(e)));
        const isl::BilinearTaps taps(w, h, sx, sy, e);
        uint8_t plain[4], vector[4], avx2[4], grey = 0;
        taps.sample_plain(pic.data(), plain);
        taps.sample(pic.data(), vector);
        const uint8_t* src[2] = {pic.data(), plane.data()};
        uint8_t* out[2] = {avx2, &grey};
        const int channels[2] = {4, 1};
        isl::sample_pictures(taps, isl::Pictures{src, out, 2, channels}, 0, tvn::vec::UseAvx2());
        EXPECT_EQ(std::memcmp(plain, vector, 4), 0);
        EXPECT_EQ(std::memcmp(plain, avx2, 4), 0);
        EXPECT_EQ(grey, plain[0]);
      }
}
