// CustomerCommands: the customer's local commands, whichever way they are given (the customer
// bar's buttons, the lock key, the headless client's scripted user): switch the view, lock or
// unlock remote control, halt or resume the screen transmission, quit, the reaction to a change
// of the screen resolution, and the clipboard's change notification. The customer role shows
// their effect on the bar. It also lends the view indicator the captured picture and the part
// of it the support user sees.
// Threading: called on the main thread; every effect is a run-state flag that the capture and
// receive threads poll. Lifetime: the run state must outlive it.
#pragma once

#include "core/base/run_state.h"
#include "core/input/clipboard_share.h"
#include "core/screen/capture_loop.h"
#include "core/screen/screen_port.h"

namespace qs {

class CustomerCommands {
 public:
  CustomerCommands(RunState& run, ClipboardShare& clipboard, bool allow_switch)
      : run_(run), clipboard_(clipboard), allow_switch_(allow_switch) {}

  // Switch view (command 1007); nothing when the settings do not allow switching.
  void SwitchView() {
    if (allow_switch_) run_.RequestSwitchView();
  }
  // Lock/Unlock and the lock key (1009); nothing while control is forbidden.
  void ToggleControl() { run_.ToggleControl(); }
  // Halt/Resume (1010).
  void ToggleHalt() { run_.gHalted = !run_.gHalted; }
  // Quit (1011): the customer role ends.
  void Quit() { run_.LeaveRole(); }
  // The screen resolution changed: a size other than the one the capture works with restarts
  // the role (a colour-depth change alone does not).
  void DisplayChanged(ScreenSize now, ScreenSize captured) {
    if (now.width != captured.width || now.height != captured.height) {
      run_.RequestRestartSameRole();
    }
  }
  // The clipboard changed: the capture loop offers its text at its next screen step.
  void ClipboardChanged() { clipboard_.NoteLocalChange(); }

  // The capture loop of the running role (null: none), for the view indicator.
  void SetCapture(CaptureLoop* capture) { capture_ = capture; }
  // A copy of the captured picture; empty without a capture loop.
  PixelImage CapturedPicture() const {
    return capture_ != nullptr ? capture_->ImageSnapshot() : PixelImage();
  }
  // The part of the picture the support user sees, as last reported; nothing before a report.
  std::optional<ViewRect> SupportView() const {
    return capture_ != nullptr ? capture_->view_rect() : std::nullopt;
  }

 private:
  RunState& run_;
  ClipboardShare& clipboard_;
  const bool allow_switch_;
  CaptureLoop* capture_ = nullptr;
};

}  // namespace qs
