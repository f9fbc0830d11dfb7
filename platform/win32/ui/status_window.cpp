/*
 * Runs the status box as a modeless dialog with its own message loop on a thread owned by
 * StatusWindow. ShowStatus starts that thread on demand and waits on created_ until the window
 * exists. It then copies the text into text_ and sends it, with the optional cancel Event, to the
 * window. HideStatus posts a close and joins the thread. WM_NCDESTROY posts the quit that ends the
 * loop, whether the window closed through HideStatus or through its Cancel button. lock_
 * serialises both entry points.
 */
#include "platform/win32/ui/status_window.h"

#include <algorithm>
#include <cstring>

#include "core/ui/dialog_layouts.h"
#include "platform/win32/base/dialog.h"
#include "platform/win32/ui/dialog_builder.h"

namespace qs {

namespace {

// The modeless dialog on the status thread.
class StatusDialog : public LayoutDialog {
 public:
  StatusDialog(const LocalizedTexts& texts, HINSTANCE resources)
      : LayoutDialog(StatusWindowLayout(), resources) {
    this->texts().localized = &texts;
  }

  bool Create() { return CreateLayoutModeless(nullptr); }

 protected:
  bool OnLayoutReady() override { return false; }

  void OnCommand(int id, int /*notification*/, HWND /*control*/) override {
    const bool cancel_shown = IsWindowVisible(Item(STATUS_CANCEL)) != FALSE;
    // IDCANCEL, which IsDialogMessage makes from Escape, acts only while a Cancel button is on
    // show.
    if (id == STATUS_CANCEL || (id == IDCANCEL && cancel_shown)) {
      // The connection manager reports the connection as failed when its wait is cancelled.
      if (cancel_ != nullptr) cancel_->Set();
      Close(0);
    }
  }

  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    switch (message) {
      case STATUS_SET_TEXT:
        SetDlgItemTextA(hwnd(), STATUS_TEXT, reinterpret_cast<const char*>(wparam));
        // The Event belongs to the caller; a null pointer hides Cancel again.
        cancel_ = reinterpret_cast<Event*>(lparam);
        ShowWindow(Item(STATUS_CANCEL), cancel_ != nullptr ? SW_SHOW : SW_HIDE);
        return TRUE;
      case STATUS_CLOSE:
        Close(0);
        return TRUE;
      // The quit message ends the loop in RunWindow, and with it the thread.
      case WM_NCDESTROY:
        PostQuitMessage(0);
        return FALSE;
      default:
        return FALSE;
    }
  }

 private:
  Event* cancel_ = nullptr;
};

}  // namespace

StatusWindow::StatusWindow(const LocalizedTexts& texts, HINSTANCE resources)
    : texts_(texts), resources_(resources) {}

StatusWindow::~StatusWindow() { HideStatus(); }

void StatusWindow::RunWindow() {
  StatusDialog dialog(texts_, resources_);
  const bool made = dialog.Create();
  window_ = made ? dialog.hwnd() : nullptr;
  // This is set even when creation fails, so ShowStatus never waits forever. window_ then stays
  // null, and the next ShowStatus joins this thread and starts a new one.
  created_.Set();
  if (!made) return;
  // SW_SHOWNOACTIVATE leaves the keyboard focus with the caller's window.
  ShowWindow(dialog.hwnd(), SW_SHOWNOACTIVATE);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (dialog.hwnd() != nullptr && IsDialogMessageA(dialog.hwnd(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  window_ = nullptr;
}

void StatusWindow::ForgetWindowLocked() {
  // After a STATUS_CLOSE or a Cancel, the join returns once the loop has seen its quit message.
  if (thread_.joinable()) thread_.join();
  window_ = nullptr;
}

void StatusWindow::ShowStatus(std::string_view text, Event* cancel) {
  std::lock_guard<std::mutex> hold(lock_);
  // A window closed by its Cancel button leaves a thread that ends by itself.
  if (thread_.joinable() && !IsWindow(window_.load())) ForgetWindowLocked();
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { RunWindow(); });
    created_.Wait();
  }
  // A 2000-character text keeps its first 1023 characters, with the NUL at text_[1023].
  const size_t length = std::min(text.size(), STATUS_TEXT_CAPACITY - 1);
  std::memcpy(text_, text.data(), length);
  text_[length] = '\0';
  if (HWND window = window_.load()) {
    // SendMessageA waits for the status thread to handle it, so text_ is read before the lock is
    // released and a later call overwrites it.
    SendMessageA(window, STATUS_SET_TEXT, reinterpret_cast<WPARAM>(text_),
                 reinterpret_cast<LPARAM>(cancel));
  }
}

void StatusWindow::HideStatus() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!thread_.joinable()) return;
  if (HWND window = window_.load()) PostMessageA(window, STATUS_CLOSE, 0, 0);
  ForgetWindowLocked();
}

}  // namespace qs
