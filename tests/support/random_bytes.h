// Arbitrary bytes for data tests and benchmarks, the same for the same size and seed on every
// platform and compiler (std::mt19937's output is fixed by the standard): a failing case can be
// run again with the very bytes that failed it. A plain function: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "core/base/byte_order.h"

namespace qs::test {

// `n` bytes: the low byte of each draw of a std::mt19937 seeded with `seed`.
inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 draw(seed);
  Bytes bytes(n, '\0');
  for (char& byte : bytes) byte = static_cast<char>(draw());
  return bytes;
}

}  // namespace qs::test
