#include "core/input/clipboard_share.h"

namespace qs {

ClipboardShare::ClipboardShare(RunState& run, PeerMessageSender& sender,
                               SystemClipboardPort& clipboard)
    : run_(run), sender_(sender), clipboard_(clipboard) {}

void ClipboardShare::AcceptPeerClipboardText(std::string_view text) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    last_text_ = text;
  }
  // A clipboard that cannot be opened drops the text; it stays the last text exchanged.
  clipboard_.WriteClipboardText(text);
}

bool ClipboardShare::OfferCustomerChange() {
  if (!changed_.exchange(false)) return false;
  return OfferIfNew(MSG_CLIPBOARD_TO_SUPPORT);
}

bool ClipboardShare::OfferSupportChange() {
  if (run_.gPlaybackMode || run_.gQuickActive) return false;
  return OfferIfNew(MSG_CLIPBOARD_TO_CUSTOMER);
}

bool ClipboardShare::OfferIfNew(int32_t type) {
  const std::string text = clipboard_.ReadClipboardText();
  if (text.size() >= CLIPBOARD_TEXT_LIMIT) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (text == last_text_) return false;
    last_text_ = text;
  }
  Bytes& message = ScratchMessageBuffer();
  BuildClipboardText(message, type, text);
  return type == MSG_CLIPBOARD_TO_CUSTOMER ? sender_.SendToCustomer(message)
                                           : sender_.SendToPeer(message);
}

std::string ClipboardShare::LastText() const {
  std::lock_guard<std::mutex> hold(lock_);
  return last_text_;
}

}  // namespace qs
