// CaptureLoop: the customer's CaptureThread. It announces the screen's geometry, keeps the
// CaptureImage and TileGrid, finds changes by sampling (and by comparing each step's frame with
// the previous one, where the screen does), has the encoder send the changed tiles,
// reports the pointer, and keeps the halt, restart and swap conversation going. While changes
// keep coming it encodes pass after pass; once a pass sends nothing it waits at most idle_wait
// (33 ms, 100 ms once the screen has been still for a second) plus the estimated send time of
// the packet layer's queue before sampling again, and injected input (CaptureWakeEvent) cuts
// that wait short.
// Threading: Run executes on the capture thread (StartCapture creates it). The CapturePort
// methods (the marks among them) are called by the receive thread; they touch the TileGrid's
// atomic states, the wake event and atomic flags, never the CaptureImage (the capture thread
// holds it while it sends).
// Lifetime: one loop per customer role run; everything passed in must outlive it, and the
// destructor waits for the thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/base/event.h"
#include "core/base/run_state.h"
#include "core/screen/capture_sampler.h"
#include "core/screen/cursor_reporter.h"
#include "core/screen/customer_bar_cover_port.h"
#include "core/screen/pixel_image.h"
#include "core/screen/screen_encoder.h"
#include "core/screen/screen_port.h"
#include "core/screen/tile_grid.h"
#include "core/session/conversation.h"
#include "core/session/dispatch_ports.h"
#include "core/session/peer_message_sender.h"
#include "core/ui/ui_port.h"

namespace qs {

// What other parts of the customer role do inside the capture loop (quick transfer, dropped
// files, clipboard). Called on the capture thread.
class CaptureCompanions {
 public:
  virtual ~CaptureCompanions() = default;
  // gQuickActive is set: runs the quick transfer's progress window until it closes.
  virtual void ShowQuickProgress() = 0;
  // Offers the files dropped on the customer bar, if any wait, and forgets them; true when
  // files were offered.
  virtual bool OfferDroppedFiles() = 0;
  // Waits, without a time limit, for a started quick transfer sender worker and forgets it.
  virtual void JoinQuickSender() = 0;
  // Offers changed clipboard text to the peer.
  virtual void OfferClipboardChange() = 0;
};

struct CaptureOptions {
  // The smallest tile; a screen too large for the grid at this size gets larger tiles.
  int tile_width = TILE_WIDTH;
  int tile_height = TILE_HEIGHT;
  // About 30 samplings a second: a change shows in some 24 ms (median) instead of 65 ms at 100 ms,
  // for a still session's CPU going from 0.5 % to 0.9 % of a core (bench_latency).
  std::chrono::milliseconds idle_wait{33};
  // Once nothing was sent and no input came for quiet_after, the wait between samplings grows to
  // quiet_wait (when longer): each sampling takes a frame of the whole screen, which costs a
  // Windows client about 3 ms of processor time, so a still screen costs a third as much.
  // Injected input still cuts the wait short; a change of its own shows at most 100 ms later.
  std::chrono::milliseconds quiet_after{1000};
  std::chrono::milliseconds quiet_wait{100};
  // Covers the customer bar in the picture, where the platform shows one (null: no bar).
  CustomerBarCoverPort* bar_cover = nullptr;
  // Run first and last on the capture thread (the platform's per-thread set-up, such as COM).
  std::function<void()> prepare_thread;
  std::function<void()> finish_thread;
};

// ThrottleSender of the packet layer: waits for the estimated send time of the queue, on the
// event when given; true when the event was signalled.
using ThrottleFunction = std::function<bool(Event* wake)>;

class CaptureLoop final : public CapturePort {
 public:
  CaptureLoop(RunState& run, ScreenPort& screen, PeerConversation& conversation,
              PeerMessageSender& sender, ThrottleFunction throttle, UiPort* ui = nullptr,
              CaptureCompanions* companions = nullptr, CaptureOptions options = {});
  ~CaptureLoop() override;
  CaptureLoop(const CaptureLoop&) = delete;
  CaptureLoop& operator=(const CaptureLoop&) = delete;

  // StartCapture: runs CaptureLoop on a thread of its own. Join waits for it.
  void StartCapture();
  void Join();
  // The loop's body, on the calling thread.
  void Run();

  // CapturePort (receive thread).
  void UpdateCaptureClip() override;
  void WakeCapture() override { wake_.Set(); }
  void StoreViewRect(const ViewRect& rect) override;

  void MarkWindowAt(int x, int y) override;
  void MarkFocusArea() override;

  Event& CaptureWakeEvent() { return wake_; }
  // A copy of the CaptureImage: what the support side is meant to hold, before palette
  // reduction.
  PixelImage ImageSnapshot();
  std::optional<ViewRect> view_rect() const;
  // Encoder passes run and passes that sent a tile.
  int passes() const { return passes_.load(); }
  int sending_passes() const { return sending_passes_.load(); }
  // Still steps completed: steps whose sampling found nothing to encode, so that no pass ran.
  // Such a step also flushes the pending updates, reports the pointer, waits and sends an asked
  // swap request; all of that is out when the count moves. A caller that sees the count grow by
  // two after an action of its own knows that a whole still step began after that action.
  int still_steps() const { return still_steps_.load(); }
  // Frames taken: one per screen step.
  int frames() const { return frames_.load(); }

 private:
  class UpdateSender;
  void RunCapture();
  bool OpenCaptureImage();
  void AnnounceScreenFormat();
  void ScreenStep(bool& idle);

  RunState& run_;
  ScreenPort& screen_;
  PeerConversation& conversation_;
  ThrottleFunction throttle_;
  UiPort* ui_;
  CaptureCompanions* companions_;  // null: none
  const CaptureOptions options_;

  Event wake_;  // CaptureWakeEvent
  std::mutex image_lock_;  // the CaptureImage between the capture and receive threads
  CaptureImage image_;
  TileGrid grid_;
  Palette palette_{};
  SystemColourSet system_colours_;  // collected once, for the palette and the screen format
  std::unique_ptr<UpdateSender> update_sender_;
  std::unique_ptr<ScreenEncoder> encoder_;
  std::unique_ptr<CaptureSampler> sampler_;  // kept until destruction: receive-thread marks
  std::atomic<bool> sampler_ready_{false};
  std::atomic<bool> clip_changed_{false};  // gWindowsOnly changed: apply at the next step
  CursorReporter cursor_;
  mutable std::mutex view_lock_;
  std::optional<ViewRect> view_rect_;
  std::atomic<int> passes_{0};
  std::atomic<int> sending_passes_{0};
  std::atomic<int> still_steps_{0};
  std::atomic<int> frames_{0};
  std::vector<ChangedTile> changed_tiles_;  // work list of one step
  std::chrono::steady_clock::time_point last_activity_;  // a pass sent or input woke the loop
  std::thread thread_;
};

}  // namespace qs
