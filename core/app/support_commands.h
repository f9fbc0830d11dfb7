// SupportCommands: the support user's commands from the viewer frame: switch the view, the
// colour mode or the playback buttons, the first paint of the viewer, the clipboard's change
// notification, and the user's input for the customer.
// Threading: called on the main thread; the effects are run-state flags and events, or the
// playback's own thread-safe controls. Lifetime: one per support role run; the run state,
// sender, playback and clipboard sharing must outlive it.
#pragma once

#include "core/base/run_state.h"
#include "core/input/clipboard_share.h"
#include "core/input/input_event_sender.h"
#include "core/record/playback.h"
#include "core/session/peer_message_sender.h"
#include "core/viewer/hi_color_switch.h"

namespace qs {

class SupportCommands {
 public:
  // `playback` is null in a live session.
  SupportCommands(RunState& run, PeerMessageSender& sender, Playback* playback,
                  ClipboardShare& clipboard, InputEventSender& input)
      : run_(run), sender_(sender), playback_(playback), clipboard_(clipboard), input_(input) {}

  // The viewer painted for the first time: the view rectangle may be sent.
  void ViewerPainted() { run_.ViewerReadyEvent.Set(); }
  // Switch view: the support role ends and the roles swap (nothing during playback).
  void SwitchView() {
    if (playback_ == nullptr) run_.RequestSwitch();
  }
  // HiCol (live session): high colour on or off at the customer; returns whether it is on, for
  // the button's pressed state. During a playback the same button is "slower".
  bool HiColor() {
    if (playback_ != nullptr) {
      playback_->Slower();
      return false;
    }
    return ToggleHiColor(run_, sender_);
  }
  bool hi_color() const { return run_.gHiColor; }
  // The playback buttons; nothing in a live session.
  void TogglePause() {
    if (playback_ != nullptr) playback_->TogglePause();
  }
  // The playback waits for the Pause button (false in a live session).
  bool playback_paused() const {
    return playback_ != nullptr && playback_->state() == PLAYBACK_PAUSED;
  }
  void Faster() {
    if (playback_ != nullptr) playback_->Faster();
  }
  void Slower() {
    if (playback_ != nullptr) playback_->Slower();
  }
  // The local clipboard changed: its text is offered to the customer.
  void ClipboardChanged() { clipboard_.OfferSupportChange(); }
  // The user's mouse or keyboard event in customer screen pixels; moves are paced and dropped
  // when the link is busy. True when the event went out.
  bool SendInput(const InputEvent& event) {
    const bool move_only = event.kind == INPUT_KIND_MOUSE &&
                           (event.mouse_flags & (MOUSE_BUTTONS_OR_WHEEL)) == 0;
    return move_only ? input_.SendMove(event.x, event.y) : input_.Send(event, false);
  }
  bool playing_back() const { return playback_ != nullptr; }
  // gHalted: the customer halted the session (the link notices then stay quiet).
  bool halted() const { return run_.gHalted; }

 private:
  RunState& run_;
  PeerMessageSender& sender_;
  Playback* const playback_;
  ClipboardShare& clipboard_;
  InputEventSender& input_;
};

}  // namespace qs
