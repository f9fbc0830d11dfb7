// Storage for forwarded data blocks, recycled: a data write lands in the storage of a block every
// recipient already received, so forwarding a write neither allocates nor zero-fills its bytes.
#pragma once

#include <cstddef>
#include <memory>

#include "core/base/byte_order.h"

namespace qs::relay {

// A string of `size` bytes with unspecified contents, from the calling thread's spare storage
// when it has some.
Bytes TakeBlockStorage(size_t size);

// Shares `bytes` as a read-only block; its storage goes back to the spare storage of the thread
// that drops the last reference. Each thread keeps a few spare blocks at most.
std::shared_ptr<const Bytes> ShareBlock(Bytes bytes);

}  // namespace qs::relay
