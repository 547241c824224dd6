// Every entry point of tolvane.h as data, for the sweeps that call them all:
// the table itself is generated from the header at build time
// (scripts/gen_entry_points.py), so a new entry point is swept as soon as it
// is declared.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "tolvane.h"

namespace tvn_sweep {

enum class Kind { I32, U32, F32, F64, Str, Ptr, Sink, Fn };

struct Param {
  Kind kind;
  const char* name;
};

constexpr int kMaxParams = 24;

// One call's arguments, by position; only the field of each position's kind
// is read.
struct Args {
  int32_t i32[kMaxParams] = {};
  uint32_t u32[kMaxParams] = {};
  float f32[kMaxParams] = {};
  double f64[kMaxParams] = {};
  const char* str[kMaxParams] = {};
  void* ptr[kMaxParams] = {};
  TVN_MessageSink sink = nullptr;
};

// What a call returned: pointers kept so that strings can be read back and
// blocks freed.
struct Result {
  bool isPointer = false;
  bool isString = false;
  const void* pointer = nullptr;
  int64_t integer = 0;

  template <class T>
  static Result Of(T v) {
    Result r;
    if constexpr (std::is_pointer_v<T>) {
      r.isPointer = true;
      r.isString = std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>;
      r.pointer = v;
    } else if constexpr (std::is_floating_point_v<T>) {
      r.integer = v == v ? 1 : 0;
    } else {
      r.integer = int64_t(v);
    }
    return r;
  }
};

struct Entry {
  const char* name;
  std::vector<Param> params;
  Result (*call)(const Args&);
};

// A deterministic picture of `bytes` bytes for the sweeps and fuzzers.
inline std::vector<uint8_t> Picture(uint32_t seed, size_t bytes) {
  std::vector<uint8_t> px(bytes);
  uint32_t s = seed;
  for (auto& b : px) {
    s = s * 1664525u + 1013904223u;
    b = uint8_t(s >> 24);
  }
  return px;
}

// The arguments that say how big the caller's buffer is: a valid call gives a
// buffer that holds what they describe, so they are only made huge with
// every pointer null.
inline const std::set<std::string>& SizingNames() {
  static const std::set<std::string> names = {"width", "height", "w", "h", "rowBytes", "dstRowBytes",
                                              "srcRowBytes", "dstStride", "rowPixels", "count", "bytes",
                                              "capacity", "length"};
  return names;
}

// Arguments beyond the names above that say where in the caller's buffer a
// call reads or writes: a rectangle's position in a source of rowPixels a
// row, the page rectangle whose top-left is the image's first pixel.
inline bool PlacesInCallerBuffer(const std::string& entry, const std::string& param) {
  static const std::map<std::string, std::set<std::string>> table = {
      {"TVN_RGBA64RectToRGBA24", {"x", "y"}},
      {"TVN_RGBA64RectToRGBA32", {"x", "y"}},
      {"TVN_ApplyMaskToAlphaRect_RGBA32", {"x0", "y0"}},
  };
  auto it = table.find(entry);
  return it != table.end() && it->second.count(param);
}

inline bool HasPointer(const Entry& e) {
  for (const auto& p : e.params)
    if (p.kind == Kind::Ptr) return true;
  return false;
}

inline bool IsSizing(const Entry& e, const std::string& param) {
  return HasPointer(e) && (SizingNames().count(param) || PlacesInCallerBuffer(e.name, param));
}

inline const std::vector<Entry>& AllEntryPoints() {
  static const std::vector<Entry> entries = {
#include "entry_points.inc"
  };
  return entries;
}

}  // namespace tvn_sweep
