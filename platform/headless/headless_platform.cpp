/*
 * Implements the headless platform: a scripted user whose decisions are timed from its
 * construction, input and clipboard kept in memory under mutexes, and two role windows. Each
 * window's pump sleeps for the wait it is given, then asks the user whether to end or switch the
 * view. The viewer frame turns each decoded tile that covers the latency beacon into a picture age
 * through AddLatencySample.
 */
#include "platform/headless/headless_platform.h"

#include <thread>

#include "core/net/emulated_completion_backend.h"
#include "platform/headless/latency_beacon.h"

namespace qs::headless {

// ---- The local user ----

HeadlessUser::HeadlessUser(std::optional<std::chrono::milliseconds> exit_after,
                           std::optional<std::chrono::milliseconds> swap_after)
    : start_(std::chrono::steady_clock::now()), exit_after_(exit_after), swap_after_(swap_after) {}

bool HeadlessUser::WantsToEnd() const {
  if (end_requested_) return true;
  // Without exit_after, only RequestEnd ends the session.
  return exit_after_ && std::chrono::steady_clock::now() - start_ >= *exit_after_;
}

bool HeadlessUser::TakeSwapDue() {
  if (!swap_after_ || swapped_) return false;
  if (std::chrono::steady_clock::now() - start_ < *swap_after_) return false;
  // The exchange makes sure that only one caller gets true, even if two pass the time check
  // together.
  return !swapped_.exchange(true);
}

// ---- Recorded input and clipboard ----

void RecordedInput::Keep(const InputEvent& event) {
  std::lock_guard<std::mutex> hold(lock_);
  // Events past the first 1000 are dropped without notice.
  if (events_.size() < KEPT_EVENTS) events_.push_back(event);
}

void RecordedInput::InjectMouse(const InputEvent& event) { Keep(event); }

void RecordedInput::InjectKey(uint16_t virtual_key, uint16_t scan_code, uint32_t flags) {
  InputEvent event = InputEvent::Key(virtual_key, flags);
  // InputEvent::Key takes no scan code, so it is set afterwards.
  event.scan_code = scan_code;
  Keep(event);
}

void RecordedInput::PlacePointer(int x, int y) {
  std::lock_guard<std::mutex> hold(lock_);
  pointer_ = ScreenPoint{x, y};
}

void RecordedInput::SetLockedIndicatorTarget(int x, int y) {
  std::lock_guard<std::mutex> hold(lock_);
  indicator_target_ = ScreenPoint{x, y};
}

// Returns a copy taken under the lock, so injection can go on while the caller reads it.
std::vector<InputEvent> RecordedInput::Events() const {
  std::lock_guard<std::mutex> hold(lock_);
  return events_;
}

std::optional<ScreenPoint> RecordedInput::Pointer() const {
  std::lock_guard<std::mutex> hold(lock_);
  return pointer_;
}

std::string MemoryClipboard::ReadClipboardText() {
  std::lock_guard<std::mutex> hold(lock_);
  return text_;
}

bool MemoryClipboard::WriteClipboardText(std::string_view text) {
  std::lock_guard<std::mutex> hold(lock_);
  text_ = text;
  return true;
}

// ---- Role windows ----

// The customer bar: each pump is a moment of the scripted user, who may end the session (the
// bar is closed) or switch the view.
class HeadlessPlatform::CustomerBar final : public CustomerBarPort {
 public:
  CustomerBar(HeadlessUser& user, CustomerCommands& commands) : user_(user), commands_(commands) {}
  void UpdateCustomerStatus(bool, bool) override {}
  void ShowInputLockedIndicator() override {}
  void RemoveInputLockedIndicator() override {}
  // Returning false closes the bar and ends the session. The switch is checked only when the user
  // does not end.
  bool PumpMessages(std::chrono::milliseconds wait) override {
    std::this_thread::sleep_for(wait);
    if (user_.WantsToEnd()) return false;
    if (user_.TakeSwapDue()) commands_.SwitchView();
    return true;
  }

 private:
  HeadlessUser& user_;
  CustomerCommands& commands_;
};

// The viewer frame: status texts go to the UI's output; the user ends the session (closing the
// frame) when the time ran out, when asked, or once a playback reached its end.
class HeadlessPlatform::ViewerFrame final : public ViewerFramePort {
 public:
  ViewerFrame(HeadlessPlatform& platform, RemoteScreen& screen, SupportCommands& commands)
      : platform_(platform), screen_(screen), commands_(commands) {
    // Reports the first paint at once, because there is no window that would paint.
    commands_.ViewerPainted();  // nothing to paint: the picture is ready at once
  }
  void ShowStatus(std::string_view text, bool attention) override {
    platform_.ui_.Say("status: " + std::string(text) + (attention ? " (!)" : ""));
  }
  void DataArrived() override {}
  void PointerMoved(int16_t, int16_t) override {}
  void TileShown(const TileRect& rect) override {
    // Rectangles are half-open: a tile starting at x = beacon.right, such as x = 64 for a beacon
    // spanning 0 to 64, does not touch it and is skipped.
    const ScreenRect beacon = LatencyBeaconRect();
    if (rect.x >= beacon.right || rect.y >= beacon.bottom || rect.x + rect.width <= beacon.left ||
        rect.y + rect.height <= beacon.top) {
      return;
    }
    // Holds the image lock while the beacon pixels are read, so the decoder cannot change them
    // halfway through.
    auto hold = screen_.image().Lock();
    platform_.AddLatencySample(screen_.image().pixels());
  }
  void FormatChanged(int, int) override {}
  std::optional<ViewRect> VisibleRect() override { return std::nullopt; }
  bool PumpMessages(std::chrono::milliseconds wait) override {
    std::this_thread::sleep_for(wait);
    if (playback_ended_ || platform_.user_.WantsToEnd()) return false;
    // During a playback the view is never switched.
    if (!commands_.playing_back() && platform_.user_.TakeSwapDue()) commands_.SwitchView();
    return true;
  }
  void PlaybackEnded() override { playback_ended_ = true; }

 private:
  HeadlessPlatform& platform_;
  RemoteScreen& screen_;
  SupportCommands& commands_;
  bool playback_ended_ = false;
};

HeadlessPlatform::HeadlessPlatform(ScreenPort& screen, HeadlessUi& ui, HeadlessUser& user)
    : screen_(screen), ui_(ui), user_(user) {}

std::unique_ptr<CompletionBackend> HeadlessPlatform::MakeCompletionBackend() {
  // The emulated completion backend runs over the BSD sockets this platform owns.
  return std::make_unique<EmulatedCompletionBackend>(sockets_);
}

void HeadlessPlatform::SessionJoined(int32_t session_id, Role first) {
  // Any role other than ROLE_SUPPORT is announced as customer.
  ui_.Say("joined session " + std::to_string(session_id) + " as " +
          (first == ROLE_SUPPORT ? "support" : "customer"));
}

std::unique_ptr<CustomerBarPort> HeadlessPlatform::CreateCustomerBar(int32_t,
                                                                     CustomerCommands& commands) {
  return std::make_unique<CustomerBar>(user_, commands);
}

std::unique_ptr<ViewerFramePort> HeadlessPlatform::CreateViewerFrame(RemoteScreen& screen,
                                                                     SupportCommands& commands) {
  return std::make_unique<ViewerFrame>(*this, screen, commands);
}

void HeadlessPlatform::AddLatencySample(const PixelImage& image) {
  const std::optional<uint64_t> drawn = ReadLatencyBeacon(image);
  if (!drawn) return;
  const uint64_t now = WallClockMillis();
  std::lock_guard<std::mutex> hold(latency_lock_);
  // A value equal to the last one is the same picture reached again through another tile, so it is
  // not counted twice. A value later than the clock is dropped, which also keeps now - drawn from
  // wrapping around.
  if (*drawn == last_beacon_ || *drawn > now) return;
  last_beacon_ = *drawn;
  // Drawn at 1000 and read at 1042 gives a sample of 42 ms.
  latency_ms_.push_back(static_cast<double>(now - *drawn));
}

std::vector<double> HeadlessPlatform::LatencySamples() const {
  // Copied under the lock, because samples are added on the viewer frame's thread.
  std::lock_guard<std::mutex> hold(latency_lock_);
  return latency_ms_;
}

}  // namespace qs::headless
