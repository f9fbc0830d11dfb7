/*
 * Runs the customer's capture thread. It opens the capture image and announces the screen format,
 * then loops until the conversation says to end. Each round goes to halt handling, quick-transfer
 * progress, dropped files, a restart request or a screen step. A screen step takes one frame,
 * marks changed tiles and runs an encoder pass when needed; when idle it flushes updates, reports
 * the pointer and waits on wake_. Receive-thread calls mostly set atomics and signal wake_ rather
 * than wait for image_lock_, which the capture thread holds through a whole pass.
 */
#include "core/screen/capture_loop.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/diag/transfer_log.h"
#include "core/session/peer_message.h"

namespace qs {

// Wraps the encoder's records into MSG_SCREEN_UPDATE and sends it from the capture thread's
// scratch buffer.
class CaptureLoop::UpdateSender final : public ScreenUpdateSender {
 public:
  explicit UpdateSender(PeerMessageSender& sender) : sender_(sender) {}
  bool SendScreenUpdate(std::string_view records) override {
    // Builds the message in the buffer ScratchMessageBuffer returns and passes the sender's result
    // back to the encoder.
    Bytes& message = ScratchMessageBuffer();
    BuildScreenUpdate(message, records);
    return sender_.SendToPeer(message);
  }

 private:
  PeerMessageSender& sender_;
};

CaptureLoop::CaptureLoop(RunState& run, ScreenPort& screen, PeerConversation& conversation,
                         PeerMessageSender& sender, ThrottleFunction throttle, UiPort* ui,
                         CaptureCompanions* companions, CaptureOptions options)
    : run_(run),
      screen_(screen),
      conversation_(conversation),
      throttle_(std::move(throttle)),
      ui_(ui),
      companions_(companions),
      options_(options),
      update_sender_(std::make_unique<UpdateSender>(sender)),
      cursor_(screen, sender) {}

// Joining here keeps the thread from outliving the members it uses.
CaptureLoop::~CaptureLoop() { Join(); }

void CaptureLoop::StartCapture() {
  // A call while a thread is joinable is ignored.
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { Run(); });
}

void CaptureLoop::Join() {
  if (thread_.joinable()) thread_.join();
}

bool CaptureLoop::OpenCaptureImage() {
  const ScreenSize size = screen_.Size();
  const auto layout =
      TileLayout::ForScreen(size.width, size.height, options_.tile_width, options_.tile_height);
  std::string error;
  if (!layout) {
    error = "Error while creating DIB section: screen of " + std::to_string(size.width) + " x " +
            std::to_string(size.height) + " pixels";
  } else if (screen_.OpenCapture(error)) {
    // Held while the image, grid and palette are replaced, because ImageSnapshot reads image_ from
    // another thread.
    std::lock_guard<std::mutex> hold(image_lock_);
    image_.Reset(size.width, size.height);
    grid_.Reset(size.width, size.height, layout->tile_width(), layout->tile_height());
    palette_ = BasePalette();
    system_colours_ = screen_.SystemColours();
    // The system colours are read once and reused by AnnounceScreenFormat.
    AdaptPalette(palette_, system_colours_);
    encoder_ = std::make_unique<ScreenEncoder>(*layout, palette_, grid_, image_, screen_,
                                               *update_sender_, run_, options_.bar_cover);
    sampler_ = std::make_unique<CaptureSampler>(screen_, grid_, image_, size,
                                                layout->tile_width(), layout->tile_height(),
                                                options_.bar_cover);
    // Set only after sampler_ exists, so the receive-thread marks never reach a null sampler.
    sampler_ready_ = true;
    return true;
  }
  // The support side would wait for a screen format that never comes: end the session.
  WriteLog(error);
  if (ui_ != nullptr) ui_->ShowMessage(error, "", MB_STYLE_OK);
  run_.EndSession(0, error);
  return false;
}

void CaptureLoop::AnnounceScreenFormat() {
  const TileLayout& layout = encoder_->layout();
  ScreenFormat format;
  format.ScreenWidth = layout.screen_width();
  format.ScreenHeight = layout.screen_height();
  // The announced depth is always 8.
  format.DepthCode = 8;
  format.TileWidth = layout.tile_width();
  format.TileHeight = layout.tile_height();
  const SystemColourSet& colours = system_colours_;
  for (int i = 0; i < colours.count; ++i) {
    const PaletteEntry& c = colours.colours[static_cast<size_t>(i)];
    // Packs each colour with red in the low byte: red 255, green 128, blue 0 gives 0x80FF.
    format.SystemColours[static_cast<size_t>(i)] =
        static_cast<uint32_t>(c.red) | (static_cast<uint32_t>(c.green) << 8) |
        (static_cast<uint32_t>(c.blue) << 16);
  }
  format.SystemColourCount = colours.count;
  if (!conversation_.AnnounceScreenFormat(format)) WriteLog("Screen format not delivered");
}

void CaptureLoop::Run() {
  // finish_thread runs even when opening the capture failed, since RunCapture simply returns.
  if (options_.prepare_thread) options_.prepare_thread();
  RunCapture();
  if (options_.finish_thread) options_.finish_thread();
}

void CaptureLoop::RunCapture() {
  // On failure the session has already been ended and nothing is announced.
  if (!OpenCaptureImage()) return;
  AnnounceScreenFormat();
  last_activity_ = std::chrono::steady_clock::now();

  bool idle = false;
  bool restart_sent = false;
  // Each round takes only the first branch that applies, so a halt takes priority over everything
  // else.
  while (!conversation_.CaptureShouldEnd()) {
    if (run_.gHalted) {
      conversation_.RunHalt();
    } else if (run_.gQuickActive && companions_ != nullptr) {
      companions_->ShowQuickProgress();
    } else if (companions_ != nullptr && companions_->OfferDroppedFiles()) {
      // offered; next round
    } else if (run_.gRestartSameRole && !restart_sent) {
      // restart_sent is passed by reference; once it is true this branch is skipped.
      conversation_.SendRestartRequestOnce(restart_sent);
    } else {
      ScreenStep(idle);
    }
  }

  // Pending updates are flushed before FinishCapture, and the encoder is released before the
  // capture is closed.
  encoder_->FlushScreenUpdates();
  conversation_.FinishCapture();
  encoder_->ReleaseEncoder();
  screen_.CloseCapture();
}

void CaptureLoop::ScreenStep(bool& idle) {
  if (companions_ != nullptr) companions_->JoinQuickSender();
  cursor_.ReportCursorShape();
  if (companions_ != nullptr) companions_->OfferClipboardChange();

  bool changes = false;
  bool force_pointer = false;
  bool passed = false;
  {
    std::lock_guard<std::mutex> hold(image_lock_);
    // exchange clears the flag in the same step, so a change arriving during this step is applied
    // at the next one.
    if (clip_changed_.exchange(false)) screen_.ApplyCaptureClip(image_, run_.gWindowsOnly);
    // One frame per step: sampling, the frame comparison and the pass's tile copies read it.
    const bool framed = screen_.CaptureFrame();
    ++frames_;
    // The && short-circuits, so frames are compared only after a successful capture.
    const bool compared = framed && screen_.FrameChanges(encoder_->layout().tile_width(),
                                                         encoder_->layout().tile_height(),
                                                         changed_tiles_);
    const bool frame_changes = compared && sampler_->MarkChangedTiles(changed_tiles_);
    // Sampling decides only when idle; while busy, changes stays false and a pass runs anyway.
    if (idle) changes = sampler_->SampleForChanges() || frame_changes;
    // A pass also runs while gHiColor is set and tiles still await refinement.
    if (!idle || changes || (run_.gHiColor && grid_.PendingRefinement() > 0)) {
      screen_.ApplyCaptureClip(image_, run_.gWindowsOnly);  // UpdateCaptureClip
      const bool sent = encoder_->EncodePass();
      if (sent) last_activity_ = std::chrono::steady_clock::now();
      passed = true;
      ++passes_;
      if (sent) ++sending_passes_;
      idle = !sent;
      // force_pointer is true only on the step whose pass turned the loop idle.
      force_pointer = idle;
    }
  }

  if (idle) {
    encoder_->FlushScreenUpdates();
    cursor_.ReportPointerPosition(force_pointer);
    // With the defaults, after a second with no sending or input the wait becomes max(33, 100) =
    // 100 ms.
    const bool quiet = std::chrono::steady_clock::now() - last_activity_ >= options_.quiet_after;
    bool woken = wake_.WaitFor(quiet ? std::max(options_.idle_wait, options_.quiet_wait)
                                     : options_.idle_wait);
    if (!woken) {
      // Without a throttle function the loop stays idle; otherwise the throttle's wait on wake_
      // decides.
      woken = throttle_ ? throttle_(&wake_) : false;
      idle = !woken;
    }
    // A wake restarts the quiet timer, so the next wait is idle_wait again.
    if (woken) last_activity_ = std::chrono::steady_clock::now();
  }
  conversation_.SendSwapRequestIfAsked();
  // Counted last, after the wait and the swap request, so a rise in still_steps means the whole
  // still step has finished.
  if (!passed) ++still_steps_;
}

void CaptureLoop::UpdateCaptureClip() {
  // Applied by the capture thread at its next step: the receive thread must not wait for the
  // picture, which the capture thread holds while it sends (and its send may be waiting for
  // acknowledgements only the receive thread processes).
  clip_changed_ = true;
  // Signalled so that the change is applied without waiting out the idle wait.
  wake_.Set();
}

PixelImage CaptureLoop::ImageSnapshot() {
  std::lock_guard<std::mutex> hold(image_lock_);
  // Copied under the lock, so the snapshot never holds a half-written pass.
  return image_;
}

void CaptureLoop::StoreViewRect(const ViewRect& rect) {
  std::lock_guard<std::mutex> hold(view_lock_);
  view_rect_ = rect;
}

std::optional<ViewRect> CaptureLoop::view_rect() const {
  std::lock_guard<std::mutex> hold(view_lock_);
  return view_rect_;
}

void CaptureLoop::MarkWindowAt(int x, int y) {
  // Before the sampler exists the mark is dropped, but the wake is still signalled.
  if (sampler_ready_) sampler_->MarkWindowAt(x, y);
  wake_.Set();
}

void CaptureLoop::MarkFocusArea() {
  if (sampler_ready_) sampler_->MarkFocusArea();
  wake_.Set();
}

}  // namespace qs
