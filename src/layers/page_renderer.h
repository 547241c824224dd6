// The page view: what the host shows of the page. TVN_Render composites a
// page rectangle row by row with per-mode row loops (and vector blend
// kernels where the processor has them); RenderReference draws the same
// picture pixel by pixel in the plainest way and is what the fast path is
// tested against: the two must agree to the last bit.
#pragma once
#include <cstdint>

namespace tvn {

// Same arguments and output as TVN_Render, without its guard, on one thread.
void RenderReference(uint8_t* dst, int32_t dstStride, int32_t x, int32_t y, int32_t w, int32_t h);

// Which blend kernels the fast paths (this view and the rectangle
// compositor) use for the floating blends. Auto picks
// the widest the processor supports; the others exist so that tests can run
// every kernel on any machine that has it (Avx2 falls back to Vector when
// the processor lacks AVX2 or FMA).
enum class RenderKernel : uint8_t { Auto, Scalar, Vector, Avx2 };
void SetRenderKernel(RenderKernel kernel);
// The kernel Auto resolves to on this processor.
RenderKernel BestRenderKernel();

// Pieces of the vector kernels (Vector or Avx2) that the Avx2 build makes
// its own way, in groups of four, for entries 0 .. n - 1 (n a multiple of
// four): x / 65535, x / 65280, blend::Unit(x) and blend::TruncU32(x) (as a
// double). They must be the division's and the rule's to the last bit;
// tests hold them to it.
void KernelPieces(RenderKernel kernel, const double* x, int32_t n, double* byAlphaScale, double* byColourScale,
                  double* unit, double* truncated);

// The floating blends of the fast path, offered to the rectangle
// compositor: entry j < n is the reshaped source (colour c0, c1, c2 and
// coverage e) of the pixel at index idx[j], to be laid with one working
// mode over the 16-bit destination R, G, B, A at v[4 * idx[j] ..]. The
// result, straight colour and alpha held to 0..1 exactly as the rule's
// BlendFloat gives them, goes to f[4 * idx[j] ..] in the same order;
// kind[idx[j]] is overwritten. v must be 16-byte and f 32-byte aligned.
// The five source arrays need room for n + 3 entries (the last group of
// four is padded with repeats of the last entry). Uses the kernel chosen
// with SetRenderKernel.
struct BlendBatch {
  int32_t n = 0;
  int32_t *idx = nullptr, *c0 = nullptr, *c1 = nullptr, *c2 = nullptr, *e = nullptr;
  uint32_t* v = nullptr;
  double* f = nullptr;
  uint8_t* kind = nullptr;
};
void BlendBatchOver16(int32_t workingMode, BlendBatch& batch);

// The working mode (the one that picks the colour formula) of a layer mode
// when no same-mode rule applies.
int32_t WorkingModeOf(int32_t mode);

// Output pixels above which the rows are spread over the thread team.
constexpr int64_t kRenderParallelPixels = 8 * 1024;

}  // namespace tvn
