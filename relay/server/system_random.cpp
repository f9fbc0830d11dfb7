#include "relay/server/system_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace qs::relay {

void SystemRandom::Fill(uint8_t* out, size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no secure randomness: never hand out guessable keys
    }
    out += got;
    n -= static_cast<size_t>(got);
  }
}

}  // namespace qs::relay
