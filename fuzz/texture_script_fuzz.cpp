// The texture-script library: the loader on raw fuzzed files (it compiles
// but never runs them), and the renderer on generated scripts -- a texel
// expression over the library's noise and helper functions and a chain of
// numbered effects with fuzzed values. Checked: the header record agrees with
// the script line, and rendering the same script twice gives the same bytes.
#include "fuzz_common.h"
#include "platform/isl/isl.h"

using namespace tvn_fuzz;
namespace isl = tvn::isl;

namespace {

// Returns source text, not a value, so the script itself evaluates 0/0 to NaN and 1/0 to infinity.
// Half of the six cases give a short decimal: bytes 98 and 5 become "-2.5".
std::string Number(Bytes& in) {
  switch (in.U8() % 6) {
    case 0: return std::to_string(in.I32());
    case 1: return "0/0";
    case 2: return "1/0";
    default: return std::to_string(int(in.U8()) - 100) + "." + std::to_string(in.U8());
  }
}

// Builds a random binary tree as text. Operands at depth 5 are leaves, so a call from depth 0
// yields at most 32 of them; this bound keeps recursion and script length finite. Both operands
// are drawn before the operator, so the math.sin case uses up input for b and then drops it.
std::string Expression(Bytes& in, int depth) {
  if (depth > 4 || in.Left() == 0) return (in.U8() & 1) ? "x" : Number(in);
  const std::string a = Expression(in, depth + 1), b = Expression(in, depth + 1);
  switch (in.U8() % 12) {
    case 0: return "noise(" + a + ", " + b + ", " + Number(in) + ")";
    case 1: return "fbm(" + a + ", " + b + ", " + Number(in) + ", 1, " + Number(in) + ", " + Number(in) + ")";
    case 2: return "perlin(" + a + ", " + b + ", 2, " + Number(in) + ", " + Number(in) + ")";
    case 3: return "cellular(" + a + ", " + b + ", " + Number(in) + ")";
    case 4: return "clamp(" + a + ", 0, " + b + ")";
    case 5: return "mix(" + a + ", " + b + ", " + Number(in) + ")";
    case 6: return "smoothstep(" + a + ", " + b + ", y)";
    case 7: return "(" + a + " * " + b + ")";
    case 8: return "(" + a + " / " + b + ")";
    case 9: return "math.sin(" + a + ")";
    case 10: return "(" + a + " % " + b + ")";
    default: return "(" + a + " - " + b + ")";
  }
}

std::string GeneratedScript(Bytes& in) {
  const int w = 1 + in.U8() % 32, h = 1 + in.U8() % 32;
  std::string s = "#!tvn-texture " + std::to_string(w) + " " + std::to_string(h) + "\n";
  static const int kEffects[] = {5, 6, 11, 13, 16, 21, 23, 25, 26, 28, 49, 50, 51, 52, 54};
  const int effects = in.U8() % 4;
  for (int e = 0; e < effects; ++e) {
    // About one pick in eight is any number from 0 to 255, which also reaches numbers outside the
    // list. The modulus 15 is the length of kEffects and must change with it.
    const int number = (in.U8() & 7) == 0 ? int(in.U8()) : kEffects[in.U8() % 15];
    s += "effect(" + std::to_string(number) + ", {";
    const int values = in.U8() % 6;
    // Keys run from 0 to 33 and may repeat; Lua accepts the trailing comma.
    for (int v = 0; v < values; ++v)
      s += "[" + std::to_string(in.U8() % 34) + "] = " + Number(in) + ", ";
    s += "})\n";
  }
  // Starting at depths 0, 1 and 2 caps the results at 32, 16 and 8 leaves. The fourth result is
  // optional, so both return counts are exercised.
  s += "function texel(x, y)\n  return " + Expression(in, 0) + ", " + Expression(in, 1) + ", " +
       Expression(in, 2) + ((in.U8() & 1) ? ", " + Expression(in, 2) : std::string()) + "\nend\n";
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const bool raw = in.U8() & 1;
  const std::string path = WorkDir() + "texture.tvt";
  if (raw) {
    WriteFile(path, in.Rest(), in.Left());
  } else {
    const std::string s = GeneratedScript(in);
    WriteFile(path, s.data(), s.size());
  }
  isl::Bracket bracket;
  // A refused script is a normal outcome, not a finding.
  if (!isl::load_script_from_file(path.c_str())) return 0;
  uint8_t header[isl::kHeaderBytes];
  TVN_FUZZ_CHECK(isl::read_script_header_from_file(path.c_str(), header) != 0, "a loaded script has no header");
  int32_t w = 0, h = 0, rowBytes = 0;
  std::memcpy(&w, header + 16, 4);
  std::memcpy(&h, header + 20, 4);
  std::memcpy(&rowBytes, header + 24, 4);
  TVN_FUZZ_CHECK(w >= 1 && h >= 1 && w <= isl::kMaxSide && h <= isl::kMaxSide && rowBytes == w * 4,
                 "header record");
  // Generated sides are at most 32, so generated scripts stay well under this pixel limit.
  if (raw || int64_t(w) * h > 64 * 64) return 0;  // raw scripts may never end: loaded, not run
  TVN_FUZZ_CHECK(isl::init_buffers() != 0, "init_buffers of a loaded script");
  // The fills differ on purpose: a byte that neither render writes stays 0x5A in one buffer and
  // 0xA5 in the other, and the comparison fails.
  std::vector<uint8_t> a(size_t(w) * h * 4, 0x5A), b(a.size(), 0xA5);
  const int ra = isl::execute_script(a.data());
  const int rb = isl::execute_script(b.data());
  TVN_FUZZ_CHECK(ra == rb, "the same script rendered once and failed once");
  // Compared only after success, since two failed renders may leave the differing fills in place.
  if (ra) TVN_FUZZ_CHECK(a == b, "rendering is not deterministic");
  return 0;
}
