// RFB server messages as a VNC server may send them to the benchmark's client, on a 1920 x 1080
// framebuffer. A complete message must lie inside the input and be at least its own header;
// sanitizers catch any read past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bench/rfb_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Consume messages one after another, as the client does.
  while (!bytes.empty()) {
    const qs::rfb::ServerMessage message = qs::rfb::ParseServerMessage(bytes, 1920, 1080);
    if (message.status != qs::rfb::Parse::kComplete) break;
    if (message.size == 0 || message.size > bytes.size()) std::abort();
    bytes.remove_prefix(message.size);
  }
  return 0;
}
