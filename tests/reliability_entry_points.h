// Every entry point of tolvane.h as data, for the sweeps that call them all:
// the table itself is generated from the header at build time
// (scripts/gen_entry_points.py), so a new entry point is swept as soon as it
// is declared.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tolvane.h"

namespace tvn_sweep {

enum class Kind { I32, U32, F32, F64, Str, Ptr, Sink };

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

inline const std::vector<Entry>& AllEntryPoints() {
  static const std::vector<Entry> entries = {
#include "entry_points.inc"
  };
  return entries;
}

}  // namespace tvn_sweep
