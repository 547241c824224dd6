// The engine's linear congruential generator and the seeded byte tables.
#include "core/random.h"

#include <new>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"

namespace tvn {

static thread_local uint32_t tls_rand_state = 1;

uint32_t& RandState() { return tls_rand_state; }
void SeedRand(uint32_t seed) { tls_rand_state = seed; }
// Unsigned arithmetic wraps modulo 2^32, and the result is bits 16 to 30 of the new state. From
// state 1 the state becomes 2745024 and the call returns 41.
int32_t Rand() {
  tls_rand_state = tls_rand_state * 214013u + 2531011u;
  return int32_t((tls_rand_state >> 16) & 0x7FFF);
}

int32_t RandomSeed = 0;
RandArray RandomBytes255 = {};
RandArray RandomBytes254 = {};

// Returns the requested length even when no table was built, so callers must check record->data. A
// non-positive length or modulus still frees the old table.
int32_t MakeRandArrayByte(RandArray* record, int32_t modulus, int32_t length) {
  if (!record) return length;
  try {
    if (record->data && record->length == length && record->modulus == modulus &&
        record->seed == RandomSeed)
      return length;  // unchanged table is reused
    DeleteRandArrayBtye(record);
    if (length <= 0 || modulus <= 0) return length;
    // Restarting from RandomSeed makes the bytes repeatable, but also resets the calling thread's
    // Rand sequence.
    SeedRand(uint32_t(RandomSeed));
    uint8_t* data = x_NewCharUndoReduce(length);
    if (!data) throw std::bad_alloc();
    for (int32_t i = 0; i < length; ++i) data[i] = uint8_t(Rand() % modulus);
    record->data = data;
    record->length = length;
    record->modulus = modulus;
    record->seed = RandomSeed;
  } catch (...) {
    SetLastErrorExcpt("MakeRandArrayByte");
  }
  return length;
}

void DeleteRandArrayBtye(RandArray* record) {
  if (!record) return;
  try {
    FreeBlock(record->data);
    record->data = nullptr;
  } catch (...) {
    SetLastErrorExcpt("DeleteRandArrayBtye");
  }
}

}  // namespace tvn

using namespace tvn;

// Reseeds only the calling thread's generator. Existing tables keep their bytes until
// MakeRandArrayByte next sees that their stored seed differs.
extern "C" TVN_API void TVN_SetRandomSeed(int32_t seed) {
  Guard("SetRandomSeed", [&] {
    RandomSeed = seed;
    SeedRand(uint32_t(seed));
  });
}
