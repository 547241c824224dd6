// zlib behind the compressed layer blocks. Sizes are 64-bit on our side and
// fed to zlib in pieces that fit its 32-bit counters.
#include "platform/imaging/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tvn::imaging {

namespace {
constexpr int64_t kPiece = int64_t(UINT_MAX);

// Tops up the stream's input and output windows from what is left.
void Feed(z_stream& zs, const uint8_t* src, int64_t srcLen, int64_t& inUsed, uint8_t* dst, int64_t dstCap,
          int64_t& outUsed) {
  if (zs.avail_in == 0 && inUsed < srcLen) {
    const int64_t n = std::min(srcLen - inUsed, kPiece);
    zs.next_in = const_cast<Bytef*>(src + inUsed);
    zs.avail_in = uInt(n);
    inUsed += n;
  }
  if (zs.avail_out == 0 && outUsed < dstCap) {
    const int64_t n = std::min(dstCap - outUsed, kPiece);
    zs.next_out = dst + outUsed;
    zs.avail_out = uInt(n);
    outUsed += n;
  }
}
}  // namespace

int64_t zdeflate(const uint8_t* src, int64_t srcLen, uint8_t* dst, int64_t dstCap, int level) {
  if (!dst || dstCap <= 0 || srcLen < 0 || (!src && srcLen > 0)) return 0;
  level = std::clamp(level, -1, 9);
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK) return 0;
  int64_t inUsed = 0, outUsed = 0;
  int rc = Z_OK;
  for (;;) {
    Feed(zs, src, srcLen, inUsed, dst, dstCap, outUsed);
    const int flush = (inUsed == srcLen) ? Z_FINISH : Z_NO_FLUSH;
    rc = deflate(&zs, flush);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    // Output window full with nothing left to offer: the result does not fit.
    if (zs.avail_out == 0 && outUsed >= dstCap) break;
  }
  const int64_t produced = int64_t(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END ? produced : 0;
}

int64_t zinflate(const uint8_t* src, int64_t srcLen, uint8_t* dst, int64_t dstCap, int option) {
  (void)option;
  if (!src || srcLen <= 0 || !dst || dstCap <= 0) return 0;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return 0;
  int64_t inUsed = 0, outUsed = 0;
  int rc = Z_OK;
  for (;;) {
    Feed(zs, src, srcLen, inUsed, dst, dstCap, outUsed);
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;  // corrupt data, bad checksum, no memory
    // Input exhausted with room left for output, yet no end of stream:
    // truncated.
    if (zs.avail_in == 0 && inUsed >= srcLen && zs.avail_out > 0) { rc = Z_DATA_ERROR; break; }
    // Output full before the end of the stream: the result does not fit.
    if (zs.avail_out == 0 && outUsed >= dstCap) { rc = Z_BUF_ERROR; break; }
  }
  const int64_t produced = int64_t(zs.total_out);
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? produced : 0;
}

}  // namespace tvn::imaging
