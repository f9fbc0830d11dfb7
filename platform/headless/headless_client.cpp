#include "platform/headless/headless_client.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "core/app/localized_texts.h"
#include "core/app/role_loop.h"
#include "core/codec/key_exchange.h"
#include "core/codec/session_cipher.h"
#include "core/diag/transfer_log.h"
#include "core/net/emulated_completion_backend.h"
#include "core/record/playback.h"
#include "core/record/recorder.h"
#include "core/screen/capture_loop.h"
#include "core/screen/tile_layout.h"
#include "core/session/conversation.h"
#include "core/session/dispatcher.h"
#include "core/session/peer_message.h"
#include "core/session/peer_message_sender.h"
#include "core/session/session_client.h"
#include "core/viewer/remote_screen.h"
#include "platform/headless/latency_beacon.h"
#include "platform/posix/net/bsd_socket_port.h"
#include "platform/posix/net/curl_http_client.h"

namespace qs::headless {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t ENGLISH = 0x0409;
constexpr TextId TEXT_NO_CONNECTION = 8;  // table B: "Connection could not be established."

// Counts the screen updates the customer sends, and passes every message on.
class CountingSender final : public PeerSender {
 public:
  explicit CountingSender(const RunState& run) : run_(run) {}
  void SetLink(PeerSender* link) { link_ = link; }
  bool SendPeerMessage(int channel, std::string_view bytes) override {
    PeerMessageView message(bytes);
    // Code 3 from the support side is MSG_SESSION_CLOSE.
    if (run_.gRole == ROLE_CUSTOMER && channel == PEER_MESSAGE_CHANNEL &&
        PeerMessageView::FromWire(bytes, message) && message.Type() == MSG_SCREEN_UPDATE) {
      ++updates_;
      bytes_ += bytes.size();
      WalkTileRecords(message, [&](std::string_view) { ++tiles_; });
    }
    PeerSender* link = link_.load();
    return link != nullptr && link->SendPeerMessage(channel, bytes);
  }
  std::atomic<uint64_t> updates_{0};
  std::atomic<uint64_t> bytes_{0};
  std::atomic<uint64_t> tiles_{0};

 private:
  const RunState& run_;
  std::atomic<PeerSender*> link_{nullptr};
};

// Nothing reaches a peer during playback.
class NoPeer final : public PeerSender {
 public:
  bool SendPeerMessage(int, std::string_view) override { return true; }
};

class NoUpdate final : public ProgramUpdater {
 public:
  bool UpdateProgram(std::string_view) override { return false; }
};

// Cursors exist only as numbers here.
class NumberedCursors final : public CursorDisplayPort {
 public:
  CursorHandle LoadPredefinedCursor(int32_t id) override { return static_cast<CursorHandle>(id); }
  CursorHandle MakeCursor(const CursorImage&) override { return ++made_; }

 private:
  CursorHandle made_ = 0x40000;
};

class MemoryClipboard final : public ClipboardPort {
 public:
  void AcceptPeerClipboardText(std::string_view text) override { text_ = text; }

 private:
  std::string text_;
};

// Routes the dispatcher's port calls to the role objects of the run under way; a role run
// installs its objects and removes them (waiting for calls in flight) before they go.
class RolePorts final : public CapturePort, public ViewerPort {
 public:
  void SetCapture(CaptureLoop* capture) {
    std::unique_lock<std::shared_mutex> hold(lock_);
    capture_ = capture;
  }
  void SetViewer(RemoteScreen* viewer) {
    std::unique_lock<std::shared_mutex> hold(lock_);
    viewer_ = viewer;
  }
  template <class F>
  bool WithViewer(F&& f) {
    std::shared_lock<std::shared_mutex> hold(lock_);
    if (viewer_ == nullptr) return false;
    f(*viewer_);
    return true;
  }

  void UpdateCaptureClip() override { Capture([](CaptureLoop& c) { c.UpdateCaptureClip(); }); }
  void WakeCapture() override { Capture([](CaptureLoop& c) { c.WakeCapture(); }); }
  void StoreViewRect(const ViewRect& r) override { Capture([&](CaptureLoop& c) { c.StoreViewRect(r); }); }
  // After injected input.
  void MarkWindowAt(int x, int y) { Capture([&](CaptureLoop& c) { c.MarkWindowAt(x, y); }); }
  void MarkFocusArea() { Capture([](CaptureLoop& c) { c.MarkFocusArea(); }); }

  void SetRemoteFormat(const ScreenFormat& f) override { WithViewer([&](RemoteScreen& v) { v.SetRemoteFormat(f); }); }
  void AdaptPalette(const uint32_t* colours, size_t count) override {
    WithViewer([&](RemoteScreen& v) { v.AdaptPalette(colours, count); });
  }
  void OpenViewerImage() override { WithViewer([](RemoteScreen& v) { v.OpenViewerImage(); }); }
  void DecodeTileRecord(std::string_view r) override { WithViewer([&](RemoteScreen& v) { v.DecodeTileRecord(r); }); }
  void NoteScreenUpdated() override { WithViewer([](RemoteScreen& v) { v.NoteScreenUpdated(); }); }
  void SetRemoteCursor(int32_t id) override { WithViewer([&](RemoteScreen& v) { v.SetRemoteCursor(id); }); }
  void ShowCursorImage(int32_t index, std::string_view image) override {
    WithViewer([&](RemoteScreen& v) { v.ShowCursorImage(index, image); });
  }
  void MoveRemotePointer(int16_t x, int16_t y) override {
    WithViewer([&](RemoteScreen& v) { v.MoveRemotePointer(x, y); });
  }
  void ShowStatus(int n, bool attention) override { WithViewer([&](RemoteScreen& v) { v.ShowStatus(n, attention); }); }
  void NotifyDataArrived() override { WithViewer([](RemoteScreen& v) { v.NotifyDataArrived(); }); }
  void SendViewRect() override { WithViewer([](RemoteScreen& v) { v.SendViewRect(); }); }

 private:
  template <class F>
  void Capture(F&& f) {
    std::shared_lock<std::shared_mutex> hold(lock_);
    if (capture_ != nullptr) f(*capture_);
  }
  std::shared_mutex lock_;
  CaptureLoop* capture_ = nullptr;
  RemoteScreen* viewer_ = nullptr;
};

// The injected input of the support side is counted (the first events are kept), and marks
// what it is likely to change.
class RecordedInput final : public InputPort {
 public:
  RecordedInput(RunState& run, RolePorts& ports) : run_(run), ports_(ports) {}
  void InjectInputEvent(std::string_view event) override {
    if (!run_.gControlEnabled || event.size() < INPUT_EVENT_SIZE) return;
    if (kept_.size() < KEPT_EVENTS) kept_.emplace_back(event);
    ++count_;
    if (LoadI32(event.data()) == 0) {  // mouse: x at 4, y at 8
      ports_.MarkWindowAt(LoadI32(event.data() + 4), LoadI32(event.data() + 8));
    } else {
      ports_.MarkFocusArea();
    }
  }

 private:
  static constexpr size_t KEPT_EVENTS = 1000;
  RunState& run_;
  RolePorts& ports_;
  std::vector<Bytes> kept_;  // receive thread only
  uint64_t count_ = 0;
};

}  // namespace

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
  return values[index];
}

std::string SummaryLine(const SessionStats& s) {
  char line[640];
  std::snprintf(line, sizeof line,
                "summary customer_runs=%d support_runs=%d encoder_passes=%d sending_passes=%d "
                "updates_sent=%llu update_bytes_sent=%llu tiles_sent=%llu tile_pixel_bytes=%llu "
                "updates_received=%d tiles_shown=%d decode_problems=%u latency_samples=%zu "
                "latency_median_ms=%.1f latency_p99_ms=%.1f recordings=%d ended_normally=%d",
                s.customer_runs, s.support_runs, s.encoder_passes, s.sending_passes,
                static_cast<unsigned long long>(s.updates_sent),
                static_cast<unsigned long long>(s.update_bytes_sent),
                static_cast<unsigned long long>(s.tiles_sent),
                static_cast<unsigned long long>(s.tile_pixel_bytes), s.updates_received,
                s.tiles_shown, s.decode_problems, s.latency_ms.size(),
                Percentile(s.latency_ms, 0.5), Percentile(s.latency_ms, 0.99), s.recordings,
                s.ended_normally ? 1 : 0);
  return line;
}

class HeadlessClient::Impl final : public RoleRunner, private ViewerHost {
 public:
  Impl(ScreenSource& screen, HeadlessUi& ui, HeadlessOptions options)
      : screen_(screen),
        ui_(ui),
        options_(std::move(options)),
        texts_(ENGLISH, "Quillscope"),
        keys_(cipher_),
        counting_(run_),
        sender_(counting_, run_),
        conversation_(run_, sender_, keys_, [this] { return Flush(); }),
        input_(run_, role_ports_),
        recorder_(ui_, texts_, RecorderOptions{options_.temp_directory,
                                               options_.command_line.RecordDirectory,
                                               options_.caption}),
        start_(std::chrono::steady_clock::now()) {
    DispatchPorts ports;
    ports.capture = &role_ports_;
    ports.viewer = &role_ports_;
    ports.input = &input_;
    ports.clipboard = &clipboard_;
    ports.recorder = &recorder_;
    ports.ui = &ui_;
    dispatcher_ = std::make_unique<PeerDispatcher>(run_, sender_, keys_, ports, options_.caption);
  }

  ~Impl() override {
    if (session_) session_->CloseSessionClient();
  }

  int Run();
  void RequestEnd() { end_requested_ = true; }
  RunState& run() { return run_; }
  SessionStats Stats() const;
  std::optional<PixelImage> LastPicture() const {
    std::lock_guard<std::mutex> hold(stats_lock_);
    return last_picture_;
  }
  bool WithViewerImage(const std::function<void(const PixelImage&)>& look) {
    return role_ports_.WithViewer([&](RemoteScreen& viewer) {
      auto hold = viewer.image().Lock();
      look(viewer.image().pixels());
    });
  }

  int32_t RunCustomerRole() override;
  int32_t RunSupportRole() override;

 private:
  bool Flush() { return session_ ? session_->Packets().FlushSendWindow() : true; }
  void PauseTransport() {
    if (session_) session_->Packets().PauseTransport();
  }
  void ResumeTransport() {
    if (session_) session_->Packets().ResumeTransport();
  }
  // The local user's wish to end: the time set ran out, another thread asked, or the recording
  // played to its end.
  bool UserEnds() const {
    if (end_requested_ || playback_done_) return true;
    return options_.exit_after &&
           std::chrono::steady_clock::now() - start_ >= *options_.exit_after;
  }
  // The local user's wish to switch the view, once per run of the program.
  bool SwapDue() {
    if (!options_.swap_after || swapped_ || playback_) return false;
    if (std::chrono::steady_clock::now() - start_ < *options_.swap_after) return false;
    swapped_ = true;
    return true;
  }
  bool StartSession(Role& first);

  // ViewerHost: the support side reads the latency beacon from every tile that holds it.
  void TileShown(const TileRect& rect) override;
  void ShowStatus(int text_number, bool attention) override {
    ui_.Say("status: " + texts_.TextB(text_number) + (attention ? " (!)" : ""));
  }

  ScreenSource& screen_;
  HeadlessUi& ui_;
  const HeadlessOptions options_;
  RunState run_;
  SessionCipher cipher_;
  LocalizedTexts texts_;
  KeyExchange keys_;
  CountingSender counting_;
  NoPeer no_peer_;
  PeerMessageSender sender_;
  PeerConversation conversation_;
  mutable RolePorts role_ports_;
  RecordedInput input_;
  MemoryClipboard clipboard_;
  NumberedCursors cursors_;
  Recorder recorder_;
  std::unique_ptr<PeerDispatcher> dispatcher_;
  BsdSocketPort sockets_;
  CurlHttpClient http_;
  NoUpdate updater_;
  std::unique_ptr<SessionClient> session_;
  std::unique_ptr<Playback> playback_;
  // The support role's, from before it is installed in role_ports_ until after it is removed.
  RemoteScreen* viewer_ = nullptr;
  const std::chrono::steady_clock::time_point start_;
  std::atomic<bool> end_requested_{false};
  std::atomic<bool> playback_done_{false};
  bool user_ended_ = false;
  bool swapped_ = false;

  mutable std::mutex stats_lock_;
  SessionStats stats_;
  std::optional<PixelImage> last_picture_;
  uint64_t last_beacon_ = 0;
};

bool HeadlessClient::Impl::StartSession(Role& first) {
  const CommandLineOptions& command_line = options_.command_line;
  if (command_line.PlaybackRequested) {
    counting_.SetLink(&no_peer_);
    PlaybackHooks hooks;
    hooks.dispatch = [this](const PeerMessageView& message) {
      dispatcher_->DispatchAtSupport(message);
    };
    hooks.status = [this](const std::string& text, bool attention) {
      ui_.Say("status: " + text + (attention ? " (!)" : ""));
    };
    hooks.finished = [this] { playback_done_ = true; };
    playback_ = std::make_unique<Playback>(run_, texts_, std::move(hooks));
    if (!playback_->OpenPlayback(command_line.PlaybackFile, ui_, options_.caption)) return false;
    first = ROLE_SUPPORT;
    return true;
  }

  SessionClientOptions options;
  options.Connection.Hosts = {command_line.RelayHostOverride.empty()
                                  ? std::string("127.0.0.1")
                                  : command_line.RelayHostOverride,
                              ""};
  options.Connection.DirectPort = command_line.RelayTcpPort;
  options.Connection.HttpPort = command_line.RelayHttpPort;
  options.Caption = options_.caption;
  SessionClientPorts ports{sockets_, http_, ui_, updater_,
                           [this] { return std::make_unique<EmulatedCompletionBackend>(sockets_); },
                           {}, {}};
  session_ = std::make_unique<SessionClient>(std::move(ports), run_, cipher_, keys_, texts_,
                                             std::move(options));
  counting_.SetLink(&session_->Packets());
  const bool started = session_->InitSessionClient(
      [this](int channel, const char* bytes, size_t length) {
        dispatcher_->OnPeerData(channel, bytes, length);
      });
  if (!started) {
    ui_.ShowMessage("Failed to initialize NetClient. Program will now terminate.",
                    options_.caption, MB_STYLE_ICON_STOP);
    return false;
  }
  const int32_t joined = session_->ConnectSession(command_line.CommandLineSessionId);
  if (joined == CONNECT_NO_SESSION || joined == CONNECT_UPDATED) {
    if (joined == CONNECT_NO_SESSION) {
      ui_.ShowMessage(texts_.TextB(TEXT_NO_CONNECTION), options_.caption,
                      MB_STYLE_SYSTEM_MODAL | MB_STYLE_ICON_EXCLAMATION);
    }
    session_->CloseSessionClient();
    return false;
  }
  recorder_.SetSessionId(session_->Identity().SessionId);
  first = FirstRoleAfterJoin(run_.gJoinFlags, true, run_);
  ui_.Say(std::string("joined session ") + std::to_string(session_->Identity().SessionId) +
          " as " + (first == ROLE_SUPPORT ? "support" : "customer"));
  return true;
}

int HeadlessClient::Impl::Run() {
  Role first = ROLE_CUSTOMER;
  if (!StartSession(first)) return 1;
  RoleLoop loop(run_, *this, &recorder_, options_.command_line.RecordRequested);
  loop.Run(first);

  if (session_) session_->CloseSessionClient();
  if (playback_) playback_->Stop();
  recorder_.WaitForSaves();
  {
    std::lock_guard<std::mutex> hold(stats_lock_);
    stats_.ended_normally =
        (user_ended_ || run_.gPeerEnded || playback_done_) && !run_.gTransportAborted;
  }
  return Stats().ended_normally ? 0 : 1;
}

int32_t HeadlessClient::Impl::RunCustomerRole() {
  ResumeTransport();
  run_.gHalted = false;
  CaptureLoop capture(run_, screen_, conversation_, sender_,
                      [this](Event* wake) {
                        return session_ ? session_->Packets().ThrottleSender(wake) : false;
                      },
                      &ui_);
  role_ports_.SetCapture(&capture);
  if (conversation_.AwaitPeerStart()) {
    capture.StartCapture();
    while (!run_.gLeaveRole) {
      if (UserEnds()) {
        user_ended_ = true;
        run_.gLeaveRole = true;  // the customer closes its bar: the capture loop says goodbye
        break;
      }
      if (SwapDue()) run_.gSwitchViewRequested = true;  // the capture loop asks the peer
      std::this_thread::sleep_for(10ms);
    }
  }
  run_.gLeaveRole = true;
  if (run_.gSwitchRequested) PauseTransport();
  capture.Join();
  const int32_t outcome = run_.gSwitchRequested ? ROLE_END_SWITCH : ROLE_END_QUIT;
  role_ports_.SetCapture(nullptr);
  {
    std::lock_guard<std::mutex> hold(stats_lock_);
    if (capture.passes() > 0) last_picture_ = capture.ImageSnapshot();
    ++stats_.customer_runs;
    stats_.encoder_passes += capture.passes();
    stats_.sending_passes += capture.sending_passes();
  }
  run_.gLeaveRole = false;
  run_.gSwitchRequested = false;
  run_.gSwitchInProgress = false;
  return outcome;
}

int32_t HeadlessClient::Impl::RunSupportRole() {
  RemoteScreen viewer(run_, sender_, cursors_, this);
  viewer_ = &viewer;
  run_.FormatReceivedEvent.Reset();
  run_.ViewerReadyEvent.Reset();
  role_ports_.SetViewer(&viewer);
  if (playback_) {
    playback_->Release();
  } else {
    ResumeTransport();
  }
  if (conversation_.StartSupportSession()) {
    run_.ViewerReadyEvent.Set();  // the first paint
    while (!run_.gLeaveRole && !run_.gSwitchRequested) {
      if (UserEnds()) {
        user_ended_ = true;
        break;  // the support user closes the viewer
      }
      if (SwapDue()) run_.gSwitchRequested = true;  // the viewer's swap command
      std::this_thread::sleep_for(10ms);
    }
  }
  const RoleOutcome outcome = conversation_.EndSupportRole();
  run_.gLeaveRole = true;
  if (run_.gSwitchRequested) PauseTransport();
  run_.gSwitchInProgress = false;
  role_ports_.SetViewer(nullptr);
  viewer_ = nullptr;
  {
    std::lock_guard<std::mutex> hold(stats_lock_);
    ++stats_.support_runs;
    stats_.updates_received += viewer.screen_updates();
    stats_.tiles_shown += viewer.tiles_shown();
    stats_.decode_problems += viewer.decode_problems();
    if (run_.gRecordingActive) ++stats_.recordings;
    last_picture_ = viewer.image().Snapshot();
  }
  viewer.Release();
  run_.gLeaveRole = false;
  run_.gSwitchRequested = false;
  run_.gHalted = false;
  return outcome;
}

void HeadlessClient::Impl::TileShown(const TileRect& rect) {
  const ScreenRect beacon = LatencyBeaconRect();
  if (rect.x >= beacon.right || rect.y >= beacon.bottom || rect.x + rect.width <= beacon.left ||
      rect.y + rect.height <= beacon.top) {
    return;
  }
  // Called by the decoder of the support role under way, which is viewer_.
  std::optional<uint64_t> drawn;
  {
    auto hold = viewer_->image().Lock();
    drawn = ReadLatencyBeacon(viewer_->image().pixels());
  }
  if (!drawn) return;
  const uint64_t now = WallClockMillis();
  std::lock_guard<std::mutex> hold(stats_lock_);
  if (*drawn == last_beacon_ || *drawn > now) return;
  last_beacon_ = *drawn;
  stats_.latency_ms.push_back(static_cast<double>(now - *drawn));
}

SessionStats HeadlessClient::Impl::Stats() const {
  SessionStats stats;
  {
    std::lock_guard<std::mutex> hold(stats_lock_);
    stats = stats_;
  }
  // A support role under way counts as far as it got.
  role_ports_.WithViewer([&](RemoteScreen& viewer) {
    stats.updates_received += viewer.screen_updates();
    stats.tiles_shown += viewer.tiles_shown();
    stats.decode_problems += viewer.decode_problems();
  });
  stats.updates_sent = counting_.updates_;
  stats.update_bytes_sent = counting_.bytes_;
  stats.tiles_sent = counting_.tiles_;
  stats.tile_pixel_bytes = stats.tiles_sent * TILE_WIDTH * TILE_HEIGHT * 4;
  return stats;
}

HeadlessClient::HeadlessClient(ScreenSource& screen, HeadlessUi& ui, HeadlessOptions options)
    : impl_(std::make_unique<Impl>(screen, ui, std::move(options))) {}
HeadlessClient::~HeadlessClient() = default;
int HeadlessClient::Run() { return impl_->Run(); }
void HeadlessClient::RequestEnd() { impl_->RequestEnd(); }
RunState& HeadlessClient::run() { return impl_->run(); }
SessionStats HeadlessClient::Stats() const { return impl_->Stats(); }
std::optional<PixelImage> HeadlessClient::LastPicture() const { return impl_->LastPicture(); }
bool HeadlessClient::WithViewerImage(const std::function<void(const PixelImage&)>& look) {
  return impl_->WithViewerImage(look);
}

}  // namespace qs::headless
