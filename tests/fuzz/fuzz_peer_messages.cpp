// The receive callback and both peer message dispatchers with their readers, on arbitrary bytes.
// Input: one control byte, then the delivered bytes.
//   bit 0: the role (customer / support)     bits 1-2: channel 0, 5, 6 or 3
//   bit 3: playback                          bit 4: key offer not yet answered
//   bit 5: session halted                    bit 6: prefix a matching Length field
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/app/settings_block.h"
#include "core/codec/key_exchange.h"
#include "core/codec/session_cipher.h"
#include "core/session/dispatcher.h"
#include "tests/support/fakes/fake_dispatch_ports.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// An empty view counts as inside whatever its pointer, since nothing is read through it; otherwise
// every byte of `part` must lie within `whole`.
bool Inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() &&
                          part.data() + part.size() <= whole.data() + whole.size());
}

// Every reader on the message, whatever its type: each must stay inside the bytes.
void ReadEverything(const qs::PeerMessageView& m) {
  // Each reader runs whatever the message type. A reader that returns true must give views
  // pointing into these bytes and values within their fields' bounds.
  const std::string_view whole = m.Bytes();
  std::string_view part;
  int32_t number = 0;
  int16_t x = 0, y = 0;
  qs::ScreenFormat format;
  if (qs::ReadScreenFormat(m, format)) {
    // A successful screen format read implies the message reached the support-side minimum length,
    // and that its key offer and colour count fit their fields.
    Check(qs::MinimumLength(qs::MSG_SCREEN_FORMAT, qs::ROLE_SUPPORT) <= m.Length());
    Check(format.OfferedKey().size() <= qs::KEY_OFFER_FIELD_SIZE);
    Check(format.ValidColourCount() <= qs::SYSTEM_COLOURS_MAX);
  }
  qs::ReadCursorPosition(m, x, y);
  qs::ReadCursorShape(m, number);
  if (qs::ReadCursorImage(m, number, part)) Check(Inside(part, whole));
  if (qs::ReadClipboardText(m, part)) Check(Inside(part, whole));
  if (qs::ReadInputEvent(m, part)) Check(Inside(part, whole));
  if (qs::ReadPeerSecret(m, part)) {
    Check(Inside(part, whole) && part.size() <= qs::PEER_SECRET_CIPHER_FIELD_SIZE);
  }
  qs::ViewRect rect;
  qs::ReadViewRect(m, rect);
  qs::QuickOffer offer;
  if (qs::ReadQuickOffer(m, offer)) {
    // "Shorter than the field size plus one" means each may fill its field exactly.
    Check(offer.Names.size() < qs::QUICK_NAMES_FIELD_SIZE + 1);
    Check(offer.Sizes.size() < qs::QUICK_SIZES_FIELD_SIZE + 1);
  }
  if (qs::ReadQuickData(m, number, part)) Check(Inside(part, whole));
  qs::ReadQuickAccept(m, number);
  // Each tile record must lie inside the message and be at least one record header long.
  qs::WalkTileRecords(m, [&](std::string_view record) {
    Check(Inside(record, whole) && record.size() >= qs::TILE_RECORD_HEADER_SIZE);
  });
}

// Client owns the dispatcher and everything it is built on. The dispatcher is declared last so it
// is destroyed before the members it was given.
struct Client {
  Client() {
    qs::DispatchPorts all = ports.All();
    all.settings = &settings;
    qs::DispatchTimings timings;
    // A zero view-rect delay and a 1 ms wait slice keep each input from stalling the fuzzer.
    timings.view_rect_delay = std::chrono::milliseconds(0);
    timings.wait_slice = std::chrono::milliseconds(1);
    dispatcher = std::make_unique<qs::PeerDispatcher>(run, sender, keys, all,
                                                      timings);
  }
  qs::RunState run;
  qs::testing::RecordingPeerSender link;
  qs::PeerMessageSender sender{link, run};
  qs::SessionCipher cipher;
  qs::KeyExchange keys{cipher};
  qs::testing::FakePorts ports;
  qs::SettingsStore settings;
  std::unique_ptr<qs::PeerDispatcher> dispatcher;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The client is static, so the dispatcher's state carries over from one input to the next. For
  // that reason the run flags are reset below on every input.
  static Client client;
  if (size == 0) return 0;
  const uint8_t control = data[0];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // With bit 6 set, the delivered bytes start with a 4-byte length equal to the rest: 10 input
  // bytes become 14 bytes starting with 10.
  if (control & 0x40) {
    std::string length(4, '\0');
    qs::StoreI32(length.data(), static_cast<int32_t>(bytes.size()));
    bytes = length + bytes;
  }
  static const int kChannels[] = {0, 5, 6, 3};
  // Bits 1-2 select the channel, e.g. control 0x04 gives (0x04 >> 1) & 3 = 2, which is channel 6.
  const int channel = kChannels[(control >> 1) & 3];

  qs::RunState& run = client.run;
  for (std::atomic<bool>* flag :
       {&run.gLeaveRole, &run.gSwitchRequested, &run.gSwitchInProgress, &run.gRestartSameRole,
        &run.gPeerEnded, &run.gShuttingDown, &run.gHiColor, &run.gWindowsOnly}) {
    *flag = false;
  }
  run.gRole = (control & 1) ? qs::ROLE_SUPPORT : qs::ROLE_CUSTOMER;
  run.gPlaybackMode = (control & 0x08) != 0;
  // Bit 4 set means the key offer is still unanswered, so gPeerSecretDone is its inverse.
  run.gPeerSecretDone = (control & 0x10) == 0;
  run.gHalted = (control & 0x20) != 0;
  run.ViewerReadyEvent.Set();  // the viewer is up: a screen format does not wait

  client.dispatcher->OnPeerData(channel, bytes.data(), bytes.size());
  // The readers see the bytes after the first four, whether or not bit 6 added a length field
  // there.
  if (bytes.size() >= 4) ReadEverything(qs::PeerMessageView(std::string_view(bytes).substr(4)));

  // Whatever the dispatcher answered is a well-formed peer message.
  for (const auto& sent : client.link.Take()) {
    qs::PeerMessageView m("");
    // The only reply this target allows is a peer secret message on channel 0 that parses back
    // with FromWire.
    Check(sent.channel == 0 && qs::PeerMessageView::FromWire(sent.bytes, m));
    Check(m.Type() == qs::MSG_PEER_SECRET);
  }
  // Port calls are discarded so they do not pile up across inputs in the static client.
  client.ports.Take();
  return 0;
}
