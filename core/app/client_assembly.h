// ClientAssembly: the whole client, built from the core's components around one platform. It
// makes and connects the session client (with its connection manager, transports and packet
// layer), the peer dispatchers and conversation, the capture and viewer pipelines, remote input,
// clipboard sharing, the recorder, the playback and the update, and runs the program's course:
// playback of a recording or the join at the relay, the role loop with both role functions,
// and the shutdown with the end dialog. The platform supplies the ports and the role windows.
// Threading: Run and the role functions run on the calling (main) thread; the session client's,
// capture, playback and save threads run beside it. Stats, LastPicture and WithViewerImage may
// be called from any thread. The platform and the settings must outlive the assembly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app/client_platform.h"
#include "core/app/command_line.h"
#include "core/app/role_loop.h"
#include "core/app/role_ports.h"
#include "core/app/settings_block.h"
#include "core/base/run_state.h"
#include "core/base/thread_affinity.h"
#include "core/codec/key_exchange.h"
#include "core/codec/session_cipher.h"
#include "core/input/clipboard_share.h"
#include "core/input/input_event_sender.h"
#include "core/input/remote_input.h"
#include "core/record/playback.h"
#include "core/record/recorder.h"
#include "core/screen/pixel_image.h"
#include "core/session/conversation.h"
#include "core/session/dispatcher.h"
#include "core/session/peer_message_sender.h"
#include "core/session/session_client.h"
#include "core/session/support_keep_alive.h"
#include "core/ui/localized_texts.h"
#include "core/update/program_updater.h"

namespace qs {

struct ClientOptions {
  CommandLineOptions command_line;
  std::string temp_directory;  // temporary recording and update files; empty: TEMP
  // Keep a copy of the picture each role run leaves (the support side's ViewerImage, the
  // customer's CaptureImage), for LastPicture.
  bool keep_last_picture = false;
  // Checks a downloaded program version; empty refuses every update.
  std::function<bool(std::string_view image, std::string& why)> verify_update;
  // The packet layer's time-outs (its receive watchdog ends a silent session), and how often
  // the support side says it is still there.
  PacketLayerOptions packets;
  std::chrono::milliseconds support_alive_interval = SUPPORT_ALIVE_INTERVAL;
  // The customer's longest wait between samplings of a still screen; none: the capture default.
  std::optional<std::chrono::milliseconds> capture_idle_wait;
};

// What the client did, for scripts, tests and the headless summary.
struct ClientStats {
  int customer_runs = 0;
  int support_runs = 0;
  // Customer: encoder passes, passes that sent tiles, MSG_SCREEN_UPDATE messages and their
  // bytes, and the tile records in them. Of those records, the ones fetched from the peer's
  // cache, and the 32-bit screen pixels (4 bytes each) the others carry: the on-screen part of
  // their tiles, edge padding left out.
  int encoder_passes = 0;
  int sending_passes = 0;
  uint64_t updates_sent = 0;
  uint64_t update_bytes_sent = 0;
  uint64_t tiles_sent = 0;
  uint64_t tiles_from_cache = 0;
  uint64_t screen_pixel_bytes = 0;
  // Customer: input events injected.
  uint64_t inputs_injected = 0;
  // Support: screen updates received, tiles decoded, malformed records seen, keep-alives sent.
  int updates_received = 0;
  int keep_alives_sent = 0;
  int tiles_shown = 0;
  uint32_t decode_problems = 0;
  int recordings = 0;
};

struct ClientResult {
  bool session_started = false;  // joined, or a playback opened
  bool updated = false;          // a newer version runs now; this one ended at once
  // The session ended by a user (either side) or at the end of the playback, not by a broken
  // link.
  bool ended_normally = false;
};

class ClientAssembly final : private RoleRunner, private RoleRecording {
 public:
  ClientAssembly(ClientPlatform& platform, SettingsStore& settings, ClientOptions options);
  ~ClientAssembly() override;
  ClientAssembly(const ClientAssembly&) = delete;
  ClientAssembly& operator=(const ClientAssembly&) = delete;

  // The program's course from start-up to the end dialog.
  ClientResult Run();

  RunState& run() { return run_; }
  const LocalizedTexts& texts() const { return texts_; }
  std::string caption() const { return caption_; }
  ClientStats Stats() const;
  // The picture the last role run left (with keep_last_picture).
  std::optional<PixelImage> LastPicture() const;
  // Calls `look` with the live ViewerImage under its lock; false outside a support role.
  bool WithViewerImage(const std::function<void(const PixelImage&)>& look);

 private:
  class CountingLink;
  class CustomerCompanions;

  // Start-up up to the first role: playback, or the session client's join. False when the
  // program ends without a role (the result tells why).
  bool Start(Role& first, ClientResult& result);
  bool StartPlayback();
  bool StartSession(Role& first, ClientResult& result);
  void ApplyLogOptions();
  void Shutdown();

  // RoleRunner.
  int32_t RunCustomerRole() override;
  int32_t RunSupportRole() override;
  // RoleRecording.
  bool StartRecording() override;
  void StopRecording() override;

  // Keeps the bar's labels and the input-locked indicator in step with the run state.
  void ShowCustomerState(CustomerBarPort& bar, bool& shown_halted, bool& shown_control,
                         bool force);
  bool Flush();
  // The packet layer's send window fill in percent (0 without a session).
  int SendWindowFill() const;
  void PauseTransport();
  void ResumeTransport();

  ClientPlatform& platform_;
  SettingsStore& settings_;
  const ClientOptions options_;
  const std::string caption_;  // gCaption
  RunState run_;
  SessionCipher cipher_;
  LocalizedTexts texts_;
  KeyExchange keys_;
  std::unique_ptr<CountingLink> link_;
  PeerMessageSender sender_;
  PeerConversation conversation_;
  mutable RolePorts role_ports_;
  RemoteInput input_;
  ClipboardShare clipboard_;
  InputEventSender input_sender_;
  std::unique_ptr<CustomerCompanions> companions_;
  Recorder recorder_;
  ProgramUpdater updater_;
  std::unique_ptr<PeerDispatcher> dispatcher_;
  std::unique_ptr<SessionClient> session_;
  std::unique_ptr<Playback> playback_;
  std::atomic<bool> playback_done_{false};
  bool user_ended_ = false;  // main thread
  ThreadAffinity main_thread_;

  mutable std::mutex stats_lock_;
  ClientStats stats_;
  std::optional<PixelImage> last_picture_;
};

}  // namespace qs
