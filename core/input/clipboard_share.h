// ClipboardShare: clipboard text in both directions. Each side offers its clipboard's text when
// it changed (the customer from its capture loop after the change notification, the support
// side on the notification itself), unless it equals the last text exchanged or reaches 65,000
// bytes; text from the peer becomes the last text exchanged and the local clipboard's, so it
// does not come back.
// Threading: the last text is guarded by its own lock; AcceptPeerClipboardText runs on the
// receive thread, the offers on the capture or main thread, NoteLocalChange on the window's.
// Lifetime: one per process (the last text survives role swaps); the run state, sender and
// clipboard port must outlive it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/run_state.h"
#include "core/input/system_clipboard_port.h"
#include "core/session/dispatch_ports.h"
#include "core/session/peer_message_sender.h"

namespace qs {

// Texts this long or longer are never sent.
constexpr size_t CLIPBOARD_TEXT_LIMIT = 65000;

class ClipboardShare final : public ClipboardPort {
 public:
  ClipboardShare(RunState& run, PeerMessageSender& sender, SystemClipboardPort& clipboard);
  ClipboardShare(const ClipboardShare&) = delete;
  ClipboardShare& operator=(const ClipboardShare&) = delete;

  // ClipboardPort: text from the peer (either direction).
  void AcceptPeerClipboardText(std::string_view text) override;

  // Customer: the clipboard's change notification (gClipboardChanged).
  void NoteLocalChange() { changed_ = true; }
  // Customer, each screen step of the capture loop: offers the text after a change
  // notification. True when text was sent.
  bool OfferCustomerChange();
  // Support: the change notification. Nothing during playback or a quick transfer. True when
  // text was sent.
  bool OfferSupportChange();

  std::string LastText() const;  // gLastClipboardText

 private:
  // Reads the clipboard and sends it as `type` when it is new and short enough.
  bool OfferIfNew(int32_t type);

  RunState& run_;
  PeerMessageSender& sender_;
  SystemClipboardPort& clipboard_;
  std::atomic<bool> changed_{false};
  mutable std::mutex lock_;  // last_text_
  std::string last_text_;
};

}  // namespace qs
