// Filters that read rows of the source after writing rows of the destination
// must not run over one shared image: they run from a copy of the source.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace tvn::imaging {

// When the rows of src (h rows of rowLen bytes at srcRowBytes) share any byte
// with the rows of dst, copies them into `copy` and points src and
// srcRowBytes at it. False only when that copy cannot be allocated.
inline bool DetachOverlappingSource(const uint8_t*& src, int& srcRowBytes, const uint8_t* dst, int dstRowBytes,
                                    int64_t rowLen, int h, std::unique_ptr<uint8_t[]>& copy) {
  const int64_t srcBytes = int64_t(srcRowBytes) * (h - 1) + rowLen;
  const int64_t dstBytes = int64_t(dstRowBytes) * (h - 1) + rowLen;
  const auto s0 = reinterpret_cast<std::uintptr_t>(src), d0 = reinterpret_cast<std::uintptr_t>(dst);
  if (!(s0 < d0 + uint64_t(dstBytes) && d0 < s0 + uint64_t(srcBytes))) return true;
  copy.reset(new (std::nothrow) uint8_t[std::size_t(rowLen * h)]);
  if (!copy) return false;
  for (int y = 0; y < h; ++y)
    std::memcpy(copy.get() + rowLen * y, src + int64_t(srcRowBytes) * y, std::size_t(rowLen));
  src = copy.get();
  srcRowBytes = int(rowLen);
  return true;
}

}  // namespace tvn::imaging
