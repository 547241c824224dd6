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

extern int32_t RandomSeed;
extern RandArray RandomBytes255;
extern RandArray RandomBytes254;

int32_t MakeRandArrayByte(RandArray* record, int32_t modulus, int32_t length);
void DeleteRandArrayBtye(RandArray* record);

}  // namespace tvn
