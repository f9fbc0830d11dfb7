// Kept apart from the socket library headers: <linux/tcp.h> has the full tcp_info, whose glibc
// twin in <netinet/tcp.h> stops before the byte counters.
#include "relay/server/tcp_progress.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace qs::relay {

std::optional<uint64_t> TcpBytesAcked(int fd) {
  struct tcp_info info {};
  socklen_t length = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  if (length < offsetof(struct tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
    return std::nullopt;
  }
  return info.tcpi_bytes_acked;
}

}  // namespace qs::relay
