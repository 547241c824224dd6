// Deterministic noise functions shared by the script helpers and the
// generator effects. Everything derives from an integer hash of the lattice
// point and the seed: no tables, no global state, no clock.
#pragma once
#include <cstdint>

namespace tvn::isl {

// Well-mixed 32-bit hash of a lattice point and a seed.
uint32_t hash_point(int64_t x, int64_t y, uint32_t seed);

// Value noise in 0..1: random values at integer lattice points, blended with
// a quintic fade. periodX / periodY above 0 repeat the lattice with that
// period (so a picture spanning whole periods tiles without seams).
double value_noise(double x, double y, uint32_t seed, int periodX = 0, int periodY = 0);

// Gradient (Perlin-style) noise in -1..1, zero at lattice points; periods as
// for value_noise.
double gradient_noise(double x, double y, uint32_t seed, int periodX = 0, int periodY = 0);

// Sum of `octaves` (held to 1..16) layers of value noise, each twice the
// frequency and half the weight of the one before, scaled back to 0..1.
// Periods as for value_noise, for the first layer (each further layer
// repeats after twice as many of its cells, so the sum keeps the period).
double fbm_noise(double x, double y, int octaves, uint32_t seed, int periodX = 0, int periodY = 0);

// Distance from (x, y) to the nearest of the feature points, one placed at
// random in every unit cell; periods as for value_noise.
double cellular_noise(double x, double y, uint32_t seed, int periodX = 0, int periodY = 0);

// A small deterministic generator (splitmix64) for effects that draw random
// numbers in sequence.
struct SeededRandom {
  uint64_t state;
  explicit SeededRandom(uint64_t seed) : state(seed) {}
  uint64_t next();
  double unit();  // 0 <= u < 1
};

}  // namespace tvn::isl
