// Source of session keys, serials and session IDs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qs::relay {

// Implementations must be cryptographically secure (the server reads the kernel's generator) and
// safe to call from any thread that holds the Relay's lock.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void Fill(uint8_t* out, size_t n) = 0;
};

// A uniform value in [0, bound), bound > 0, without modulo bias.
inline uint32_t RandomBelow(RandomSource& random, uint32_t bound) {
  const uint32_t reject_from = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    uint8_t b[4];
    random.Fill(b, sizeof b);
    const uint32_t v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    if (v < reject_from) return v % bound;
  }
}

}  // namespace qs::relay
