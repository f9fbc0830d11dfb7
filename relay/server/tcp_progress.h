// How far a TCP peer has acknowledged what was sent on a socket.
#pragma once

#include <cstdint>
#include <optional>

namespace qs::relay {

// The bytes the peer's TCP has acknowledged on `fd` since the connection opened (the kernel's
// tcpi_bytes_acked); still readable after the connection was reset. None when not available.
std::optional<uint64_t> TcpBytesAcked(int fd);

}  // namespace qs::relay
