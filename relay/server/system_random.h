// The kernel's cryptographically secure generator, for session keys, serials and IDs.
#pragma once

#include "relay/core/random_source.h"

namespace qs::relay {

// Thread-safe and stateless; getrandom(2) blocks only before the kernel pool is initialised.
class SystemRandom : public RandomSource {
 public:
  void Fill(uint8_t* out, size_t n) override;
};

}  // namespace qs::relay
