// Row loops that the 24-bit paths spend their time in, each with a plain
// loop and an AVX2 loop chosen at run time. Both loops compute every byte
// exactly as the plain one does (the same integer rules; the same single
// float products and sums, never fused), so which one runs never shows in
// a result.
#pragma once
#include <cstdint>

namespace tvn::vec {

// Test hook: true makes every row below take its plain loop.
void SetPlainLoops(bool on);
bool UseAvx2();

// n RGB24 pixels into 16-bit RGBA layer pixels at full coverage: each byte
// shifted into the high byte of its value, the layer's alpha kept.
void LoadRGB24Row(uint16_t* d, const uint8_t* s, int64_t n);
// n 16-bit RGBA pixels to RGB24, the high byte of each colour value.
void ReadRGB24Row(uint8_t* d, const uint16_t* s, int64_t n);
// n pixels of 3 or 4 bytes to their luma (77 r + 150 g + 29 b + 128) >> 8.
void LumaRow(const uint8_t* p, int bpp, uint8_t* out, int64_t n);
// Three planes interleaved into n RGB24 pixels.
void InterleaveRow3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, int64_t n);
// n RGB24 pixels scaled by one factor each: out = uint8_t(in * k[i] + 0.5f),
// k in 0..1.
void ScaleRGB24Row(const uint8_t* in, const float* k, uint8_t* out, int64_t n);

}  // namespace tvn::vec
