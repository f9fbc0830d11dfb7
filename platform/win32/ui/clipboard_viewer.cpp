/*
 * Keeps one window in the clipboard viewer chain: Join records the next viewer from
 * SetClipboardViewer, Leave unlinks with ChangeClipboardChain, and Handle calls back on changes
 * and forwards chain messages.
 */
#include "platform/win32/ui/clipboard_viewer.h"

namespace qs {

void ClipboardViewer::Join(HWND window) {
  Leave();
  window_ = window;
  next_ = SetClipboardViewer(window);
}

void ClipboardViewer::Leave() {
  if (window_ == nullptr) return;
  ChangeClipboardChain(window_, next_);
  window_ = nullptr;
  next_ = nullptr;
}

bool ClipboardViewer::Handle(UINT message, WPARAM wparam, LPARAM lparam,
                             const std::function<void()>& changed) {
  switch (message) {
    case WM_DRAWCLIPBOARD:
      if (window_ != nullptr && changed) changed();
      if (next_ != nullptr) SendMessageW(next_, message, wparam, lparam);
      return true;
    case WM_CHANGECBCHAIN: {
      const HWND removed = reinterpret_cast<HWND>(wparam);
      // When the removed window is our next one, its successor in lparam becomes next; otherwise
      // the notice goes on down the chain.
      if (removed == next_) {
        next_ = reinterpret_cast<HWND>(lparam);
      } else if (next_ != nullptr) {
        SendMessageW(next_, message, wparam, lparam);
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace qs
