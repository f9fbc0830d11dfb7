#include "relay/core/block_pool.h"

#include <vector>

namespace qs::relay {

namespace {

// Enough for the blocks of a few hundred busy sessions (some 4 MB a thread); storage past it is
// freed.
constexpr size_t kSparePerThread = 256;
// Larger storage (an unusually large write) is not worth keeping.
constexpr size_t kLargestKept = 64 * 1024;

std::vector<Bytes>& Spare() {
  thread_local std::vector<Bytes> spare;
  return spare;
}

struct ReturnToSpare {
  void operator()(const Bytes* block) const {
    std::unique_ptr<Bytes> owned(const_cast<Bytes*>(block));
    std::vector<Bytes>& spare = Spare();
    if (spare.size() < kSparePerThread && owned->capacity() <= kLargestKept) {
      spare.push_back(std::move(*owned));
    }
  }
};

}  // namespace

Bytes TakeBlockStorage(size_t size) {
  std::vector<Bytes>& spare = Spare();
  if (spare.empty()) return Bytes(size, '\0');
  Bytes storage = std::move(spare.back());
  spare.pop_back();
  storage.resize(size);  // only bytes past the old size are filled
  return storage;
}

std::shared_ptr<const Bytes> ShareBlock(Bytes bytes) {
  return std::shared_ptr<const Bytes>(new Bytes(std::move(bytes)), ReturnToSpare{});
}

}  // namespace qs::relay
