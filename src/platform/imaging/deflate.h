// The lossless byte compressor behind the compressed layer blocks: zlib
// streams (header, deflate data, Adler-32 trailer).
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Compresses srcLen bytes into dst (capacity dstCap) at `level`, clamped to
// zlib's -1 (default) .. 9. Returns the compressed length, or 0 on failure,
// including an output that does not fit.
int64_t zdeflate(const uint8_t* src, int64_t srcLen, uint8_t* dst, int64_t dstCap, int level);

// Decompresses one zlib stream of srcLen bytes into dst (capacity dstCap).
// Returns the decompressed length, or 0 when the input is corrupt or
// truncated (no complete stream with a valid checksum) or the output does
// not fit. `option` is kept for call-site parity and has no effect.
int64_t zinflate(const uint8_t* src, int64_t srcLen, uint8_t* dst, int64_t dstCap, int option);

}  // namespace tvn::imaging
