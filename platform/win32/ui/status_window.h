// The status window: a small captionless, always-on-top box with an icon and one line of text
// telling what the session client or the reconnect wait is doing, and a Cancel button while the
// caller offers a cancel event.
// Threading: ShowStatus and HideStatus may be called from any thread; a lock serialises them.
// The window lives on a thread of its own, so it keeps painting while the caller blocks.
// Lifetime: the window comes with the first ShowStatus and goes with HideStatus or its Cancel
// button; each window gets a new thread. The destructor hides the window.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/event.h"
#include "core/ui/localized_texts.h"

namespace qs {

// Private messages of the status window: set the text (wParam: NUL-terminated text, lParam:
// the cancel Event* or 0), and close.
constexpr UINT STATUS_SET_TEXT = 6026;
constexpr UINT STATUS_CLOSE = 6027;
constexpr size_t STATUS_TEXT_CAPACITY = 1024;

class StatusWindow {
 public:
  StatusWindow(const LocalizedTexts& texts, HINSTANCE resources);
  ~StatusWindow();
  StatusWindow(const StatusWindow&) = delete;
  StatusWindow& operator=(const StatusWindow&) = delete;

  // Shows the window if needed and sets its text (cut to 1023 characters); with `cancel` it
  // shows a Cancel button that signals the event and closes the window.
  void ShowStatus(std::string_view text, Event* cancel);
  // Closes the window, if any, and waits for its thread.
  void HideStatus();

  // The window, or null (for tests and the gallery).
  HWND window() const { return window_.load(); }

 private:
  void RunWindow();
  void ForgetWindowLocked();

  const LocalizedTexts& texts_;
  const HINSTANCE resources_;
  std::mutex lock_;  // the status lock: serialises ShowStatus and HideStatus
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  Event created_;
  char text_[STATUS_TEXT_CAPACITY] = {};
};

}  // namespace qs
