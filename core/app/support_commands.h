// SupportCommands: the support user's commands from the viewer frame: switch the view, the
// playback buttons, the first paint of the viewer and the clipboard's change notification.
// Threading: called on the main thread; the effects are run-state flags and events, or the
// playback's own thread-safe controls. Lifetime: one per support role run; the run state,
// playback and clipboard sharing must outlive it.
#pragma once

#include "core/base/run_state.h"
#include "core/input/clipboard_share.h"
#include "core/record/playback.h"

namespace qs {

class SupportCommands {
 public:
  // `playback` is null in a live session.
  SupportCommands(RunState& run, Playback* playback, ClipboardShare& clipboard)
      : run_(run), playback_(playback), clipboard_(clipboard) {}

  // The viewer painted for the first time: the view rectangle may be sent.
  void ViewerPainted() { run_.ViewerReadyEvent.Set(); }
  // Switch view: the support role ends and the roles swap (nothing during playback).
  void SwitchView() {
    if (playback_ == nullptr) run_.RequestSwitch();
  }
  // The playback buttons; nothing in a live session.
  void TogglePause() {
    if (playback_ != nullptr) playback_->TogglePause();
  }
  void Faster() {
    if (playback_ != nullptr) playback_->Faster();
  }
  void Slower() {
    if (playback_ != nullptr) playback_->Slower();
  }
  // The local clipboard changed: its text is offered to the customer.
  void ClipboardChanged() { clipboard_.OfferSupportChange(); }
  bool playing_back() const { return playback_ != nullptr; }

 private:
  RunState& run_;
  Playback* const playback_;
  ClipboardShare& clipboard_;
};

}  // namespace qs
