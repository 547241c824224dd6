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

// Which blend kernels the fast path uses for the floating blends. Auto picks
// the widest the processor supports; the others exist so that tests can run
// every kernel on any machine that has it (Avx2 falls back to Vector when
// the processor lacks AVX2).
enum class RenderKernel : uint8_t { Auto, Scalar, Vector, Avx2 };
void SetRenderKernel(RenderKernel kernel);
// The kernel Auto resolves to on this processor.
RenderKernel BestRenderKernel();

// Output pixels above which the rows are spread over the thread team.
constexpr int64_t kRenderParallelPixels = 8 * 1024;

}  // namespace tvn
