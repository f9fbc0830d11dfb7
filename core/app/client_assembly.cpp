/*
 * Builds the whole client and runs it from start-up to the end dialog. The constructor wires the
 * components in member order. Each message leaving through the peer sender passes a CountingLink,
 * which counts customer screen updates and forwards them to the session client's packet layer once
 * StartSession has attached it. Run applies the log options, opens either a playback or a relay
 * join, and hands control to a RoleLoop that calls back into RunCustomerRole and RunSupportRole.
 * Afterwards it shuts down. The roles coordinate through the flags and events in run_, and
 * statistics are split between stats_ under stats_lock_ and the link's atomic counters, which
 * Stats merges.
 */
#include "core/app/client_assembly.h"

#include <chrono>
#include <utility>

#include "core/app/failed_join_report.h"
#include "core/base/temp_directory.h"
#include "core/diag/transfer_log.h"
#include "core/net/connection_manager.h"
#include "core/screen/capture_loop.h"
#include "core/screen/tile_layout.h"
#include "core/screen/tile_record.h"
#include "core/session/peer_message.h"

namespace qs {
namespace {

using namespace std::chrono_literals;

constexpr TextId TEXT_NO_CONNECTION = 8;  // table B: "Connection could not be established."
// Shown as a stop-icon message when InitSessionClient fails, after which Start returns false and
// no role runs.
constexpr std::string_view NET_CLIENT_FAILED =
    "Failed to initialize NetClient. Program will now terminate.";
// How long a role's loop waits for window messages before it looks at the run state again.
constexpr std::chrono::milliseconds ROLE_LOOP_SLICE = 10ms;

// The update downloads from the relay's host on its HTTP port, as the settings name it.
UpdateOptions UpdateSettings(const ClientOptions& options, const SettingsStore& settings) {
  // Uses the same relay host choice as StartSession, so the update comes from the host the session
  // joins, on the command line's HTTP port.
  const RelayHosts hosts = ChooseRelayHosts(options.command_line.RelayHostOverride,
                                            settings.RelayHost(), settings.TunnelHost());
  return UpdateOptions{settings.Current().AppName,
                       hosts.Relay + ":" + std::to_string(options.command_line.RelayHttpPort),
                       options.temp_directory, options.verify_update};
}

}  // namespace

// The link from the peer message sender to the packet layer: nothing reaches a peer before the
// session client exists or during a playback. Counts the screen updates the customer sends and
// the screen pixels they carry, by the geometry of the last screen format sent.
class ClientAssembly::CountingLink final : public PeerSender {
 public:
  explicit CountingLink(const RunState& run) : run_(run) {}
  // Set once StartSession has created the session client; until then SendPeerMessage finds no link
  // and returns false.
  void SetLink(PeerSender* link) { link_ = link; }
  // Counting comes before the playback and missing-link checks, so a customer update is counted
  // even when it cannot be sent. In playback mode every message is dropped but reported as sent.
  bool SendPeerMessage(int channel, std::string_view bytes) override {
    PeerMessageView message(bytes);
    if (run_.gRole == ROLE_CUSTOMER && channel == PEER_MESSAGE_CHANNEL &&
        PeerMessageView::FromWire(bytes, message)) {
      if (message.Type() == MSG_SCREEN_FORMAT) NoteScreenFormat(message);
      if (message.Type() == MSG_SCREEN_UPDATE) CountUpdate(message, bytes.size());
    }
    if (run_.gPlaybackMode) return true;
    // Loaded once so the null check and the call see the same pointer even if SetLink runs
    // concurrently.
    PeerSender* link = link_.load();
    return link != nullptr && link->SendPeerMessage(channel, bytes);
  }

  // These counters are atomic so Stats can read them from any thread without taking layout_lock_.
  std::atomic<uint64_t> updates{0};
  std::atomic<uint64_t> update_bytes{0};
  std::atomic<uint64_t> tiles{0};
  std::atomic<uint64_t> tiles_from_cache{0};
  std::atomic<uint64_t> screen_pixel_bytes{0};

 private:
  // A format that does not parse leaves the previous layout in place; the new layout is built
  // outside the lock and only swapped in under it.
  void NoteScreenFormat(const PeerMessageView& message) {
    ScreenFormat format;
    if (!ReadScreenFormat(message, format)) return;
    const auto layout = TileLayout::Make(format.ScreenWidth, format.ScreenHeight,
                                         format.TileWidth, format.TileHeight);
    std::lock_guard<std::mutex> hold(layout_lock_);
    layout_ = layout;
  }

  // The lock is held for the whole walk, so one update is measured against a single layout even if
  // a format arrives on another thread.
  void CountUpdate(const PeerMessageView& message, size_t size) {
    std::lock_guard<std::mutex> hold(layout_lock_);
    ++updates;
    update_bytes += size;
    WalkTileRecords(message, [&](std::string_view record) {
      ++tiles;
      TileRecordHeader header;
      if (!ReadTileRecordHeader(record, header)) return;
      // A record with no data but a cache slot is drawn from the peer's cache: it counts as a
      // cached tile and adds no pixel bytes.
      if (header.data_length == 0 && header.cache_slot != NO_CACHE_SLOT) {
        ++tiles_from_cache;
        return;
      }
      // Folds the sign and the high-color offset into a 1-based tile index, e.g.
      // -(TILE_CODE_HICOLOR_BASE + 3) becomes 3.
      int tile = header.tile_code < 0 ? -header.tile_code : header.tile_code;
      if (tile > TILE_CODE_HICOLOR_BASE) tile -= TILE_CODE_HICOLOR_BASE;
      // Before any screen format has been sent, or for an index outside the layout, the tile is
      // counted but adds no pixel bytes.
      if (!layout_ || tile < 1 || tile > layout_->TileCount()) return;
      const TileRect on_screen = layout_->Position(tile);
      // Uses the tile's on-screen part, so an edge tile cropped to 64×16 adds 64·16·4 = 4096
      // bytes.
      screen_pixel_bytes += static_cast<uint64_t>(on_screen.width) * on_screen.height * 4;
    });
  }

  const RunState& run_;
  std::atomic<PeerSender*> link_{nullptr};
  std::mutex layout_lock_;
  std::optional<TileLayout> layout_;
};

// What the customer role does inside the capture loop beside the screen: the clipboard offer.
// Quick transfer joins here once it exists; until then nothing is dropped or waited for.
class ClientAssembly::CustomerCompanions final : public CaptureCompanions {
 public:
  explicit CustomerCompanions(ClipboardShare& clipboard) : clipboard_(clipboard) {}
  // Stubs: dropped files are reported as not handled, and there is no quick sender to join.
  void ShowQuickProgress() override {}
  bool OfferDroppedFiles() override { return false; }
  void JoinQuickSender() override {}
  void OfferClipboardChange() override { clipboard_.OfferCustomerChange(); }

 private:
  ClipboardShare& clipboard_;
};

// Members are initialized in their declaration order in the header, and several bind to earlier
// ones (keys_ to cipher_, sender_ to *link_), so reordering the fields changes what they receive.
// The lambdas reach session_, which stays null until StartSession, so each of them checks it
// first.
ClientAssembly::ClientAssembly(ClientPlatform& platform, SettingsStore& settings,
                               ClientOptions options)
    : platform_(platform),
      settings_(settings),
      options_(std::move(options)),
      caption_(settings.Caption()),
      texts_(platform.SystemLanguageId(), settings.Current().AppName),
      keys_(cipher_),
      link_(std::make_unique<CountingLink>(run_)),
      sender_(*link_, run_),
      conversation_(run_, sender_, keys_, [this] { return Flush(); }),
      input_(run_, platform.Injection(), platform.Pointer(), &role_ports_, platform.BarCover()),
      clipboard_(run_, sender_, platform.Clipboard()),
      input_sender_(
          run_, sender_,
          [this] { return SendWindowFill(); },
          [this] {
            // Acts only once a session exists; before that the call does nothing.
            if (session_) session_->Packets().ThrottleSender(nullptr);
          }),
      companions_(std::make_unique<CustomerCompanions>(clipboard_)),
      recorder_(platform.Ui(), texts_,
                RecorderOptions{options_.temp_directory, options_.command_line.RecordDirectory,
                                caption_}),
      updater_(platform.Downloads(), platform.Processes(), platform.Ui(),
               UpdateSettings(options_, settings)) {
  // The dispatcher is made last, once every port it points at exists. role_ports_ fills both the
  // capture and viewer slots, and those hold objects only while a role runs.
  DispatchPorts ports;
  ports.capture = &role_ports_;
  ports.viewer = &role_ports_;
  ports.input = &input_;
  ports.clipboard = &clipboard_;
  ports.recorder = &recorder_;
  ports.settings = &settings_;
  dispatcher_ = std::make_unique<PeerDispatcher>(run_, sender_, keys_, ports);
}

ClientAssembly::~ClientAssembly() {
  // Closes the session before the members are destroyed; session_ is declared after dispatcher_,
  // so it is also destroyed before the dispatcher its callback calls into.
  if (session_) session_->CloseSessionClient();
}

// ---- Start-up ----

ClientResult ClientAssembly::Run() {
  // Run and the role functions must stay on the thread that owns the assembly.
  QS_ASSERT_OWNER_THREAD(main_thread_);
  ClientResult result;
  ApplyLogOptions();
  run_.gDisableControl = options_.command_line.DisableControl;
  // Customer unless Start picks another role from the playback or the join flags.
  Role first = ROLE_CUSTOMER;
  if (!Start(first, result)) return result;
  result.session_started = true;

  // The assembly serves as both the role runner and the recording control, and the loop runs roles
  // until the session or playback ends.
  RoleLoop loop(run_, *this, this, options_.command_line.RecordRequested);
  loop.Run(first);

  Shutdown();
  // Any ordinary end counts only if the transport was not aborted; e.g. a user closing the bar
  // after an abort still gives false.
  result.ended_normally =
      (user_ended_ || run_.gPeerEnded || playback_done_) && !run_.gTransportAborted;
  platform_.Ui().ShowEndDialog();
  return result;
}

// The caption is always set, but file logging starts only on request, and a custom directory only
// replaces the primary path.
void ClientAssembly::ApplyLogOptions() {
  const CommandLineOptions& command_line = options_.command_line;
  TransferLog& log = CurrentTransferLog();
  log.SetCaption(caption_);
  if (!command_line.LogRequested) return;
  if (!command_line.LogDirectory.empty()) {
    log.SetPrimaryPath(
        InDirectory(command_line.LogDirectory, std::string(TRANSFER_LOG_FILE_NAME)).string());
  }
  log.SetLogToFile(true);
  if (!command_line.SessionInfoText.empty()) {
    WriteLog("Session information: " + command_line.SessionInfoText);
  }
}

bool ClientAssembly::Start(Role& first, ClientResult& result) {
  if (options_.command_line.PlaybackRequested) {
    // Playback always begins in the support role and creates no session client, so session_ stays
    // null and the transport helpers do nothing.
    first = ROLE_SUPPORT;
    return StartPlayback();
  }
  return StartSession(first, result);
}

bool ClientAssembly::StartPlayback() {
  PlaybackHooks hooks;
  hooks.dispatch = [this](const PeerMessageView& message) {
    // Recorded messages go through the same support-side dispatch as live peer data.
    dispatcher_->DispatchAtSupport(message);
  };
  hooks.status = [this](const std::string& text, bool attention) {
    // Status text reaches the screen only while a support role has a viewer; otherwise it is
    // dropped.
    role_ports_.WithViewer([&](RemoteScreen& screen) { screen.ShowStatusText(text, attention); });
  };
  // Atomic because the support role's loop polls it on the main thread.
  hooks.finished = [this] { playback_done_ = true; };
  playback_ = std::make_unique<Playback>(run_, texts_, std::move(hooks));
  return playback_->OpenPlayback(options_.command_line.PlaybackFile, platform_.Ui(), caption_);
}

bool ClientAssembly::StartSession(Role& first, ClientResult& result) {
  const CommandLineOptions& command_line = options_.command_line;
  SessionClientOptions options;
  options.Connection.Hosts = ChooseRelayHosts(command_line.RelayHostOverride,
                                              settings_.RelayHost(), settings_.TunnelHost());
  options.Connection.DirectPort = command_line.RelayTcpPort;
  options.Connection.HttpPort = command_line.RelayHttpPort;
  options.Caption = caption_;
  options.Packets = options_.packets;
  SessionClientPorts ports{platform_.Sockets(),
                           platform_.Http(),
                           platform_.Ui(),
                           updater_,
                           [this] { return platform_.MakeCompletionBackend(); },
                           [this] { platform_.PrepareCompletionWorker(); },
                           [this] { return platform_.ShiftKeyDown(); }};
  session_ = std::make_unique<SessionClient>(std::move(ports), run_, cipher_, keys_, texts_,
                                             std::move(options));
  // Attached before InitSessionClient, so messages sent from then on reach the packet layer.
  link_->SetLink(&session_->Packets());
  const bool started = session_->InitSessionClient(
      [this](int channel, const char* bytes, size_t length) {
        dispatcher_->OnPeerData(channel, bytes, length);
      });
  if (!started) {
    platform_.Ui().ShowMessage(NET_CLIENT_FAILED, caption_, MB_STYLE_ICON_STOP);
    return false;
  }
  const Settings settings = settings_.Current();
  // AllowControl of 0 forbids control for the whole run, before the join.
  if (settings.AllowControl == 0) run_.gControlForbidden = true;
  const int32_t joined = session_->ConnectSession(command_line.CommandLineSessionId);
  // The updater has replaced the program: end at once without an error message.
  if (joined == CONNECT_UPDATED) {
    result.updated = true;
    return false;
  }
  // No session to join: tell the user, close the client and report the failed join; any other
  // result proceeds to the first role.
  if (joined == CONNECT_NO_SESSION) {
    platform_.Ui().ShowMessage(texts_.TextB(TEXT_NO_CONNECTION), caption_,
                               MB_STYLE_SYSTEM_MODAL | MB_STYLE_ICON_EXCLAMATION);
    session_->CloseSessionClient();
    ReportFailedJoin(CurrentTransferLog(), false, run_.gUserCancelled, run_.gJoinFailed, texts_,
                     platform_.Ui(), caption_);
    return false;
  }
  recorder_.SetSessionId(session_->Identity().SessionId);
  // The first role comes from the join flags, with the StartControl setting passed along.
  first = run_.ApplyJoinFlags(run_.gJoinFlags, settings.StartControl != 0);
  platform_.SessionJoined(session_->Identity().SessionId, first);
  return true;
}

void ClientAssembly::Shutdown() {
  // Networking stops first, then the playback, and Run waits for pending recording saves before
  // the end dialog.
  if (session_) session_->CloseSessionClient();
  if (playback_) playback_->Stop();
  recorder_.WaitForSaves();
}

// ---- The transport around the roles ----

bool ClientAssembly::Flush() { return session_ ? session_->Packets().FlushSendWindow() : true; }

int ClientAssembly::SendWindowFill() const {
  // Zero without a session, so callers that throttle on the fill never wait in playback.
  return session_ ? session_->Packets().SendWindowFill() : 0;
}

void ClientAssembly::PauseTransport() {
  // Paused while roles switch; the next customer role, or a support role without playback, resumes
  // it.
  if (session_) session_->Packets().PauseTransport();
}

void ClientAssembly::ResumeTransport() {
  if (session_) session_->Packets().ResumeTransport();
}

// ---- Customer role ----

void ClientAssembly::ShowCustomerState(CustomerBarPort& bar, bool& shown_halted,
                                       bool& shown_control, bool force) {
  // Both flags are read once so the bar and the shown_ values agree. E.g. without force, control
  // going from true to false updates the labels and shows the locked indicator; with force and
  // control off, the indicator is shown as well.
  const bool halted = run_.gHalted;
  const bool control = run_.gControlEnabled;
  if (!force && halted == shown_halted && control == shown_control) return;
  bar.UpdateCustomerStatus(halted, control);
  if (force ? !control : control != shown_control) {
    if (control) {
      bar.RemoveInputLockedIndicator();
    } else {
      bar.ShowInputLockedIndicator();
    }
  }
  shown_halted = halted;
  shown_control = control;
}

int32_t ClientAssembly::RunCustomerRole() {
  QS_ASSERT_OWNER_THREAD(main_thread_);
  // Resumes transport in case a role switch paused it.
  ResumeTransport();
  run_.gHalted = false;

  CaptureOptions capture_options;
  capture_options.bar_cover = platform_.BarCover();
  capture_options.prepare_thread = [this] { platform_.PrepareCaptureThread(); };
  capture_options.finish_thread = [this] { platform_.FinishCaptureThread(); };
  if (options_.capture_idle_wait) capture_options.idle_wait = *options_.capture_idle_wait;
  CaptureLoop capture(
      run_, platform_.Screen(), conversation_, sender_,
      [this](Event* wake) { return session_ ? session_->Packets().ThrottleSender(wake) : false; },
      &platform_.Ui(), companions_.get(), capture_options);
  role_ports_.SetCapture(&capture);

  const Settings settings = settings_.Current();
  CustomerCommands commands(run_, clipboard_, settings.AllowSwitch != 0);
  commands.SetCapture(&capture);
  const int32_t session_id = session_ ? session_->Identity().SessionId : 0;
  // Without a bar, no hot keys are registered and both loops are skipped, so the role ends right
  // away.
  std::unique_ptr<CustomerBarPort> bar = platform_.CreateCustomerBar(session_id, commands);
  HotKeyPort* hot_keys = bar ? platform_.HotKeys() : nullptr;
  const bool lock_key = hot_keys != nullptr && hot_keys->RegisterLockKey();
  if (!bar) WriteLog("The customer bar could not be created");

  bool shown_halted = false;
  bool shown_control = false;
  bool window_gone = bar == nullptr;
  // The bar stays responsive while the support side gets ready.
  bool peer_started = false;
  // Pumps the bar in slices until the support side signals it has started, or the window, the role
  // or the session goes away.
  while (!window_gone && !run_.gLeaveRole && !run_.SessionGone()) {
    // A zero wait polls the event without blocking the message pump.
    if (run_.gPeerStartEvent.WaitFor(0ms)) {
      peer_started = true;
      break;
    }
    window_gone = !bar->PumpMessages(ROLE_LOOP_SLICE);
  }
  if (peer_started) {
    ShowCustomerState(*bar, shown_halted, shown_control, true);
    capture.StartCapture();
    for (;;) {
      if (!bar->PumpMessages(ROLE_LOOP_SLICE)) {
        window_gone = true;
        break;
      }
      if (run_.gLeaveRole) break;
      ShowCustomerState(*bar, shown_halted, shown_control, false);
    }
  }
  // Only a bar that existed and then closed counts as the user ending the session.
  if (window_gone && bar != nullptr) user_ended_ = true;

  if (bar && !shown_control && peer_started) bar->RemoveInputLockedIndicator();
  run_.LeaveRole();
  // Done after LeaveRole and before joining the capture thread.
  if (run_.gSwitchRequested) PauseTransport();
  // The capture thread is joined before the bar and the lock key go away, and before its port is
  // cleared.
  capture.Join();
  if (lock_key) hot_keys->UnregisterLockKey();
  bar.reset();
  const RoleOutcome outcome = run_.OutcomeOfEndedRole();
  role_ports_.SetCapture(nullptr);
  {
    std::lock_guard<std::mutex> hold(stats_lock_);
    // A snapshot is kept only if the encoder ran at least one pass.
    if (options_.keep_last_picture && capture.passes() > 0) last_picture_ = capture.ImageSnapshot();
    ++stats_.customer_runs;
    stats_.encoder_passes += capture.passes();
    stats_.sending_passes += capture.sending_passes();
  }
  run_.FinishRole();
  // Releases any modifier keys still held when the role ends.
  input_.ReleaseModifiers();
  return outcome;
}

// ---- Support role ----

int32_t ClientAssembly::RunSupportRole() {
  QS_ASSERT_OWNER_THREAD(main_thread_);
  RemoteScreen screen(run_, sender_, texts_, platform_.Cursors(),
                      [this] { return SendWindowFill(); });
  // Reset so signals left over from an earlier support run are not taken as this run's.
  run_.FormatReceivedEvent.Reset();
  run_.ViewerReadyEvent.Reset();
  role_ports_.SetViewer(&screen);
  if (playback_) {
    // A playback is released instead of resuming transport, since there is no session.
    playback_->Release();
  } else {
    ResumeTransport();
  }

  SupportCommands commands(run_, sender_, playback_.get(), clipboard_, input_sender_);
  std::unique_ptr<ViewerFramePort> frame;
  bool told_playback_end = false;
  // If the support session does not start, no window is made and the role goes straight to
  // teardown.
  if (conversation_.StartSupportSession()) {
    frame = platform_.CreateViewerFrame(screen, commands);
    if (!frame) WriteLog("The viewer window could not be created");
    if (frame) screen.SetWindow(frame.get());
    SupportKeepAlive keep_alive(
        run_, sender_, [this] { return SendWindowFill(); },
        options_.support_alive_interval);
    // Runs until the window closes, which counts as a user end, or the run state ends the role.
    while (frame && !run_.RoleShouldEnd()) {
      if (!frame->PumpMessages(ROLE_LOOP_SLICE)) {
        user_ended_ = true;
        break;
      }
      if (keep_alive.Tick(SupportKeepAlive::Clock::now())) {
        std::lock_guard<std::mutex> hold(stats_lock_);
        ++stats_.keep_alives_sent;
      }
      // The frame hears about the end of the playback only once.
      if (playback_done_ && !told_playback_end) {
        told_playback_end = true;
        frame->PlaybackEnded();
      }
    }
  }
  // The screen drops its window pointer before the frame is destroyed.
  screen.SetWindow(nullptr);
  frame.reset();

  const RoleOutcome outcome = conversation_.EndSupportRole();
  run_.LeaveRole();
  if (run_.gSwitchRequested) PauseTransport();
  // Cleared on every support role exit, after the transport pause above.
  run_.gSwitchInProgress = false;
  role_ports_.SetViewer(nullptr);
  {
    std::lock_guard<std::mutex> hold(stats_lock_);
    ++stats_.support_runs;
    stats_.updates_received += screen.screen_updates();
    stats_.tiles_shown += screen.tiles_shown();
    stats_.decode_problems += screen.decode_problems();
    // Unlike the customer role, the viewer picture is kept even if no update arrived.
    if (options_.keep_last_picture) last_picture_ = screen.image().Snapshot();
  }
  // Released only after its counters and picture have been read.
  screen.Release();
  run_.FinishRole();
  return outcome;
}

bool ClientAssembly::StartRecording() {
  // Only recordings that actually start are counted.
  const bool started = recorder_.StartRecording();
  if (started) {
    std::lock_guard<std::mutex> hold(stats_lock_);
    ++stats_.recordings;
  }
  return started;
}

void ClientAssembly::StopRecording() { recorder_.StopRecording(); }

// ---- Observation ----

ClientStats ClientAssembly::Stats() const {
  ClientStats stats;
  {
    std::lock_guard<std::mutex> hold(stats_lock_);
    stats = stats_;
  }
  // A support role under way counts as far as it got.
  role_ports_.WithViewer([&](RemoteScreen& screen) {
    stats.updates_received += screen.screen_updates();
    stats.tiles_shown += screen.tiles_shown();
    stats.decode_problems += screen.decode_problems();
  });
  stats.updates_sent = link_->updates;
  stats.update_bytes_sent = link_->update_bytes;
  stats.tiles_sent = link_->tiles;
  stats.tiles_from_cache = link_->tiles_from_cache;
  stats.screen_pixel_bytes = link_->screen_pixel_bytes;
  stats.inputs_injected = input_.injected();
  return stats;
}

std::optional<PixelImage> ClientAssembly::LastPicture() const {
  // Returns a copy taken under the stats lock, so the caller does not hold the lock while using
  // the picture.
  std::lock_guard<std::mutex> hold(stats_lock_);
  return last_picture_;
}

bool ClientAssembly::WithViewerImage(const std::function<void(const PixelImage&)>& look) {
  return role_ports_.WithViewer([&](RemoteScreen& screen) {
    // The image lock is held while `look` runs, so `look` should return quickly and must not wait
    // on the viewer.
    auto hold = screen.image().Lock();
    look(screen.image().pixels());
  });
}

}  // namespace qs
