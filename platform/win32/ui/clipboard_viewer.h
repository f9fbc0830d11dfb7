// ClipboardViewer: a window's place in the system's clipboard viewer chain, through which it
// learns of every clipboard change. Joining makes the system send a change notification at
// once; the chain's messages are passed on to the next window as the chain requires.
// Threading: the window's thread. Lifetime: leaves the chain when destroyed, which must happen
// while the window still exists (or the window calls Leave on WM_DESTROY).
#pragma once

#include <windows.h>

#include <functional>

namespace qs {

class ClipboardViewer {
 public:
  ClipboardViewer() = default;
  ~ClipboardViewer() { Leave(); }
  ClipboardViewer(const ClipboardViewer&) = delete;
  ClipboardViewer& operator=(const ClipboardViewer&) = delete;

  void Join(HWND window);
  void Leave();
  // WM_DRAWCLIPBOARD (calls `changed`, then passes it on) and WM_CHANGECBCHAIN; false for any
  // other message.
  bool Handle(UINT message, WPARAM wparam, LPARAM lparam, const std::function<void()>& changed);

 private:
  HWND window_ = nullptr;
  HWND next_ = nullptr;  // the next window in the chain, if any
};

}  // namespace qs
