// FakeClientPlatform: a whole platform for the client assembly out of the port fakes, with
// role windows driven by a scripted local user. Sockets and HTTP are given by the test (the
// real POSIX ones against the relay on loopback, or scripted ones).
// Threading: the ports are thread-safe as their fakes state; the role windows run on the
// assembly's main thread, and the test talks to them through FakeRoleUser and the logs.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app/client_platform.h"
#include "core/net/emulated_completion_backend.h"
#include "tests/support/fakes/fake_input.h"
#include "tests/support/fakes/fake_screen.h"
#include "tests/support/fakes/fake_ui.h"
#include "tests/support/fakes/fake_update.h"
#include "tests/support/fakes/fake_viewer.h"

namespace qs::test {

// The local user in front of the fake role windows. The test queues actions, which the window
// of the running role performs on the main thread at its next pump, or closes the window.
class FakeRoleUser {
 public:
  void OnCustomerBar(std::function<void(CustomerCommands&)> action) {
    std::lock_guard<std::mutex> hold(lock_);
    customer_actions_.push_back(std::move(action));
  }
  void OnViewer(std::function<void(SupportCommands&)> action) {
    std::lock_guard<std::mutex> hold(lock_);
    viewer_actions_.push_back(std::move(action));
  }
  // The window of the running role is closed at its next pump (each call closes one window).
  void CloseWindow() { ++closes_; }

  // ---- For the windows ----
  bool TakeClose() {
    int pending = closes_.load();
    while (pending > 0) {
      if (closes_.compare_exchange_weak(pending, pending - 1)) return true;
    }
    return false;
  }
  template <class Commands>
  void RunActions(Commands& commands) {
    std::deque<std::function<void(Commands&)>> actions;
    {
      std::lock_guard<std::mutex> hold(lock_);
      actions.swap(Queue<Commands>());
    }
    for (auto& action : actions) action(commands);
  }

 private:
  template <class Commands>
  std::deque<std::function<void(Commands&)>>& Queue();

  std::mutex lock_;
  std::deque<std::function<void(CustomerCommands&)>> customer_actions_;
  std::deque<std::function<void(SupportCommands&)>> viewer_actions_;
  std::atomic<int> closes_{0};
};

template <>
inline std::deque<std::function<void(CustomerCommands&)>>& FakeRoleUser::Queue() {
  return customer_actions_;
}
template <>
inline std::deque<std::function<void(SupportCommands&)>>& FakeRoleUser::Queue() {
  return viewer_actions_;
}

// What the role windows showed, as lines: "bar:halted=H,control=C", "indicator:on|off",
// "bar:closed", "viewer:open", "viewer:playback-ended", "viewer:closed". Thread-safe.
class WindowLog {
 public:
  void Add(std::string line) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

class FakeCustomerBar : public CustomerBarPort {
 public:
  FakeCustomerBar(FakeRoleUser& user, CustomerCommands& commands, WindowLog& log)
      : user_(user), commands_(commands), log_(log) {}
  ~FakeCustomerBar() override { log_.Add("bar:closed"); }
  void UpdateCustomerStatus(bool halted, bool control_enabled) override {
    log_.Add(std::string("bar:halted=") + (halted ? "1" : "0") +
             ",control=" + (control_enabled ? "1" : "0"));
  }
  void ShowInputLockedIndicator() override { log_.Add("indicator:on"); }
  void RemoveInputLockedIndicator() override { log_.Add("indicator:off"); }
  bool PumpMessages(std::chrono::milliseconds wait) override {
    std::this_thread::sleep_for(wait);
    if (user_.TakeClose()) return false;
    user_.RunActions(commands_);
    return true;
  }

 private:
  FakeRoleUser& user_;
  CustomerCommands& commands_;
  WindowLog& log_;
};

class FakeViewerFrame : public ViewerFramePort {
 public:
  FakeViewerFrame(FakeRoleUser& user, SupportCommands& commands, WindowLog& log,
                  FakeViewerWindow& window)
      : user_(user), commands_(commands), log_(log), window_(window) {
    log_.Add("viewer:open");
    commands_.ViewerPainted();
  }
  ~FakeViewerFrame() override { log_.Add("viewer:closed"); }
  void ShowStatus(std::string_view text, bool attention) override {
    window_.ShowStatus(text, attention);
  }
  void DataArrived() override { window_.DataArrived(); }
  void PointerMoved(int16_t x, int16_t y) override { window_.PointerMoved(x, y); }
  void TileShown(const TileRect& rect) override { window_.TileShown(rect); }
  void FormatChanged(int width, int height) override { window_.FormatChanged(width, height); }
  std::optional<ViewRect> VisibleRect() override { return window_.VisibleRect(); }
  bool PumpMessages(std::chrono::milliseconds wait) override {
    std::this_thread::sleep_for(wait);
    if (user_.TakeClose()) return false;
    user_.RunActions(commands_);
    return true;
  }
  void PlaybackEnded() override { log_.Add("viewer:playback-ended"); }

 private:
  FakeRoleUser& user_;
  SupportCommands& commands_;
  WindowLog& log_;
  FakeViewerWindow& window_;
};

class FakeClientPlatform : public ClientPlatform {
 public:
  FakeClientPlatform(SocketPort& sockets, HttpClient& http, int screen_width = 400,
                     int screen_height = 300)
      : screen(screen_width, screen_height), sockets_(sockets), http_(http) {}

  // Knobs: the bar cover and the lock key are offered only when set.
  void OfferBarCover(bool offer) { offer_bar_cover_ = offer; }
  void OfferHotKeys(bool offer) { offer_hot_keys_ = offer; }
  // Knob: the system's completion queue cannot be made (the session client then cannot start).
  void FailCompletionBackend(bool fail) { fail_completion_backend_ = fail; }
  // Joins reported: "SESSION as customer|support".
  std::vector<std::string> Joins() const {
    std::lock_guard<std::mutex> hold(lock_);
    return joins_;
  }

  FakeRoleUser user;
  // Capture threads that ran the platform's set-up and clean-up.
  std::atomic<int> capture_threads_prepared{0};
  std::atomic<int> capture_threads_finished{0};
  WindowLog windows;
  FakeUi ui;
  FakeScreen screen;
  FakeInjection injection;
  FakeClipboard clipboard;
  FakeHotKeys hot_keys;
  FakeCursorDisplay cursors;
  FakeViewerWindow viewer;  // what the viewer frames were told
  FakeDownloads downloads;
  FakeProcesses processes;

  UiPort& Ui() override { return ui; }
  uint16_t SystemLanguageId() override { return 0x0409; }
  SocketPort& Sockets() override { return sockets_; }
  HttpClient& Http() override { return http_; }
  std::unique_ptr<CompletionBackend> MakeCompletionBackend() override {
    if (fail_completion_backend_) return nullptr;
    return std::make_unique<EmulatedCompletionBackend>(sockets_);
  }
  void PrepareCompletionWorker() override {}
  void PrepareCaptureThread() override { ++capture_threads_prepared; }
  void FinishCaptureThread() override { ++capture_threads_finished; }
  bool ShiftKeyDown() override { return false; }
  UpdateDownloadPort& Downloads() override { return downloads; }
  ProcessStartPort& Processes() override { return processes; }
  void SessionJoined(int32_t session_id, Role first) override {
    std::lock_guard<std::mutex> hold(lock_);
    joins_.push_back(std::to_string(session_id) +
                     (first == ROLE_SUPPORT ? " as support" : " as customer"));
  }
  ScreenPort& Screen() override { return screen; }
  InputInjectionPort& Injection() override { return injection; }
  PointerPort& Pointer() override { return injection; }
  SystemClipboardPort& Clipboard() override { return clipboard; }
  std::unique_ptr<CustomerBarPort> CreateCustomerBar(int32_t,
                                                     CustomerCommands& commands) override {
    return std::make_unique<FakeCustomerBar>(user, commands, windows);
  }
  CustomerBarCoverPort* BarCover() override { return offer_bar_cover_ ? &screen : nullptr; }
  HotKeyPort* HotKeys() override { return offer_hot_keys_ ? &hot_keys : nullptr; }
  CursorDisplayPort& Cursors() override { return cursors; }
  std::unique_ptr<ViewerFramePort> CreateViewerFrame(RemoteScreen&,
                                                     SupportCommands& commands) override {
    return std::make_unique<FakeViewerFrame>(user, commands, windows, viewer);
  }

 private:
  SocketPort& sockets_;
  HttpClient& http_;
  std::atomic<bool> offer_bar_cover_{false};
  std::atomic<bool> offer_hot_keys_{true};
  std::atomic<bool> fail_completion_backend_{false};
  mutable std::mutex lock_;
  std::vector<std::string> joins_;
};

}  // namespace qs::test
