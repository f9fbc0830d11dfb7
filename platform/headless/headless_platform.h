// HeadlessPlatform: the client's platform without a display, for quillscope-cli, tests and
// benchmarks. The screen is a ScreenPort given to it (synthetic or image-fed); sockets and HTTP
// are the POSIX ones; injected input, the pointer and the clipboard are recorded in memory; the
// role windows are stand-ins driven by a scripted local user, who switches the view once after
// a set time and ends the session after a set time, when another thread asks, or at the end of
// a playback. The support side's window reads the latency beacon from each decoded tile.
// Nothing is downloaded and no program is started: an update is refused.
// Threading: the ports are thread-safe; the role windows run on the main thread. The screen and
// UI must outlive the platform.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app/client_platform.h"
#include "platform/headless/headless_ui.h"
#include "platform/posix/net/bsd_socket_port.h"
#include "platform/posix/net/curl_http_client.h"

namespace qs::headless {

// The local user of the headless client. Any thread may ask it to end.
class HeadlessUser {
 public:
  HeadlessUser(std::optional<std::chrono::milliseconds> exit_after,
               std::optional<std::chrono::milliseconds> swap_after);

  // The user wants to end now: the time set ran out or another thread asked.
  bool WantsToEnd() const;
  // The user switches the view, once per run of the program, after the time set.
  bool TakeSwapDue();
  void RequestEnd() { end_requested_ = true; }

 private:
  const std::chrono::steady_clock::time_point start_;
  const std::optional<std::chrono::milliseconds> exit_after_;
  const std::optional<std::chrono::milliseconds> swap_after_;
  std::atomic<bool> end_requested_{false};
  std::atomic<bool> swapped_{false};
};

// Every injected event kept (the first 1000), the pointer's last place and the indicator's
// target. Thread-safe.
class RecordedInput final : public InputInjectionPort, public PointerPort {
 public:
  void InjectMouse(const InputEvent& event) override;
  void InjectKey(uint16_t virtual_key, uint16_t scan_code, uint32_t flags) override;
  // The headless keyboard maps each key to itself.
  uint16_t ScanCodeOf(uint16_t virtual_key) override { return virtual_key; }
  void PlacePointer(int x, int y) override;
  void SetLockedIndicatorTarget(int x, int y) override;

  std::vector<InputEvent> Events() const;
  std::optional<ScreenPoint> Pointer() const;

 private:
  static constexpr size_t KEPT_EVENTS = 1000;
  void Keep(const InputEvent& event);
  mutable std::mutex lock_;
  std::vector<InputEvent> events_;
  std::optional<ScreenPoint> pointer_;
  std::optional<ScreenPoint> indicator_target_;
};

// A clipboard held in memory. Thread-safe.
class MemoryClipboard final : public SystemClipboardPort {
 public:
  std::string ReadClipboardText() override;
  bool WriteClipboardText(std::string_view text) override;

 private:
  std::mutex lock_;
  std::string text_;
};

// Cursors that exist only as numbers: predefined ones by their identifier, made ones counted
// from 0x40000. Thread-safe.
class NumberedCursors final : public CursorDisplayPort {
 public:
  CursorHandle LoadPredefinedCursor(int32_t id) override { return static_cast<CursorHandle>(id); }
  CursorHandle MakeCursor(const CursorImage&) override { return ++made_; }
  void DestroyCursor(CursorHandle) override {}
  void SetViewerCursor(CursorHandle) override {}

 private:
  std::atomic<CursorHandle> made_{0x40000};
};

class HeadlessPlatform final : public ClientPlatform {
 public:
  HeadlessPlatform(ScreenPort& screen, HeadlessUi& ui, HeadlessUser& user);

  // Picture ages read from the latency beacon by the support side's window, in milliseconds.
  std::vector<double> LatencySamples() const;
  RecordedInput& input() { return input_; }

  UiPort& Ui() override { return ui_; }
  uint16_t SystemLanguageId() override { return 0x0409; }  // English
  SocketPort& Sockets() override { return sockets_; }
  HttpClient& Http() override { return http_; }
  std::unique_ptr<CompletionBackend> MakeCompletionBackend() override;
  void PrepareCompletionWorker() override {}
  void PrepareCaptureThread() override {}
  void FinishCaptureThread() override {}
  bool ShiftKeyDown() override { return false; }
  UpdateDownloadPort& Downloads() override { return downloads_; }
  ProcessStartPort& Processes() override { return processes_; }
  void SessionJoined(int32_t session_id, Role first) override;
  ScreenPort& Screen() override { return screen_; }
  InputInjectionPort& Injection() override { return input_; }
  PointerPort& Pointer() override { return input_; }
  SystemClipboardPort& Clipboard() override { return clipboard_; }
  std::unique_ptr<CustomerBarPort> CreateCustomerBar(int32_t session_id,
                                                     CustomerCommands& commands) override;
  CustomerBarCoverPort* BarCover() override { return nullptr; }
  HotKeyPort* HotKeys() override { return nullptr; }
  CursorDisplayPort& Cursors() override { return cursors_; }
  std::unique_ptr<ViewerFramePort> CreateViewerFrame(RemoteScreen& screen,
                                                     SupportCommands& commands) override;

 private:
  class CustomerBar;
  class ViewerFrame;

  // The headless client downloads nothing: every update download fails to open.
  class NoDownloads final : public UpdateDownloadPort {
   public:
    std::unique_ptr<Download> Open(std::string_view, std::string_view) override { return nullptr; }
  };
  // ... and starts no other program.
  class NoProcesses final : public ProcessStartPort {
   public:
    bool StartProcess(const std::string&, const std::string&) override { return false; }
  };

  void AddLatencySample(const PixelImage& image);

  ScreenPort& screen_;
  HeadlessUi& ui_;
  HeadlessUser& user_;
  BsdSocketPort sockets_;
  CurlHttpClient http_;
  RecordedInput input_;
  MemoryClipboard clipboard_;
  NumberedCursors cursors_;
  NoDownloads downloads_;
  NoProcesses processes_;

  mutable std::mutex latency_lock_;
  std::vector<double> latency_ms_;
  uint64_t last_beacon_ = 0;
};

}  // namespace qs::headless
