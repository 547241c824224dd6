// The engine's own linear congruential generator: the same seed yields the
// same tables and patterns on every platform. Its state is per thread.
#pragma once
#include <cstdint>

namespace tvn {

void SeedRand(uint32_t seed);
int32_t Rand();  // 0..32767
uint32_t& RandState();  // this thread's state

// A table of random bytes, fields in this order.
struct RandArray {
  uint8_t* data;
  int32_t modulus;
  int32_t seed;
  int32_t length;
};

// Walks a random byte table from a start position, wrapping to the table's
// start at its end: callers that read long runs (rows of grit cells, jitter
// along a dab row) never run past the table.
struct RandTableReader {
  const uint8_t* data;
  uint32_t length;
  uint32_t pos;
  uint8_t Next() {
    const uint8_t b = data[pos];
    if (++pos == length) pos = 0;
    return b;
  }
};

extern int32_t RandomSeed;
extern RandArray RandomBytes255;
extern RandArray RandomBytes254;

int32_t MakeRandArrayByte(RandArray* record, int32_t modulus, int32_t length);
void DeleteRandArrayBtye(RandArray* record);

}  // namespace tvn
