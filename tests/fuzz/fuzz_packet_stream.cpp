// FeedPacketStream with the receive callback, on arbitrary received bytes.
// Input: one control byte, then the stream. The control byte is the size of the reads the
// stream is cut into (0: one read). Participants 0 and 1 are open; this side is 2. Messages
// are enciphered under the key below (the seed corpus uses it too).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/run_state.h"
#include "core/codec/session_cipher.h"
#include "core/session/packet_layer.h"

namespace {

constexpr std::string_view kKey = "fuzz session key";

void Check(bool condition) {
  if (!condition) std::abort();
}

// Completes every batch at once, so that acknowledgements and resends run their full course.
class CompletingTransport final : public qs::PacketTransport {
 public:
  qs::PacketLayer* layer = nullptr;
  bool SendStreamData(std::string_view batch) override {
    Check(batch.size() >= qs::PACKET_HEADER_SIZE);
    layer->SendDone();
    return true;
  }
  bool RequestReconnect() override { return true; }
  bool PauseWorker() override { return false; }
  void ResumeWorker() override {}
  void StopTunnel() override {}
  void StopCompletionQueue() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = data[0] == 0 ? size : data[0];
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  qs::SessionCipher cipher;
  cipher.SetSessionKey(kKey);
  qs::RunState run;
  qs::PacketLayer layer(cipher, run);
  CompletingTransport transport;
  transport.layer = &layer;
  volatile unsigned sink = 0;
  layer.InitPacketLayer(
      [&](int channel, const char* bytes, size_t length) {
        Check(channel >= 0 && channel <= qs::MAX_CHANNEL);
        Check(length == 0 || bytes != nullptr);
        Check(length <= static_cast<size_t>(qs::MAX_FRAGMENTS) * qs::MAX_FRAGMENT_PAYLOAD);
        for (size_t i = 0; i < length; ++i) sink = sink + static_cast<unsigned char>(bytes[i]);
      },
      transport);
  layer.SetOwnParticipant(2);
  layer.OpenPeer(0);
  layer.OpenPeer(1);
  while (!stream.empty()) {
    const size_t n = stream.size() < chunk ? stream.size() : chunk;
    Check(layer.FeedPacketStream(stream.substr(0, n)));
    stream.remove_prefix(n);
  }
  layer.StopPacketLayer(false);
  return 0;
}
