/*
 * Applies one input record on the customer side. The record is parsed and then checked against
 * role, halt and control state. A mouse event then goes to pointer placement and button injection,
 * and a key goes to key injection. Each injection is followed by a short wait and a capture mark,
 * and updates the held-state flags and the injected count.
 */
#include "core/input/remote_input.h"

#include <thread>

namespace qs {

RemoteInput::RemoteInput(RunState& run, InputInjectionPort& injection, PointerPort& pointer,
                         CapturePort* marks, CustomerBarCoverPort* bar, InjectionWaits waits)
    : run_(run), injection_(injection), pointer_(pointer), marks_(marks), bar_(bar),
      waits_(waits) {}

void RemoteInput::InjectInputEvent(std::string_view record) {
  if (const std::optional<InputEvent> event = ParseInputEvent(record)) Inject(*event);
}

void RemoteInput::Inject(InputEvent event) {
  // Only a customer takes input, and never while it halted the session.
  if (run_.gRole != ROLE_CUSTOMER || run_.gHalted) return;
  // This comes before the control check, so when it switches control off, this same event is
  // already dropped below.
  run_.ConsumeDisableControl();
  if (!run_.gControlEnabled || run_.gControlForbidden) {
    // Only the indicator shows where the support user points.
    if (event.kind == INPUT_KIND_MOUSE && (event.mouse_flags & MOUSE_MOVE) != 0) {
      pointer_.SetLockedIndicatorTarget(event.x, event.y);
    }
    return;
  }
  if (event.kind == INPUT_KIND_MOUSE) {
    InjectMouse(event);
  } else {
    InjectKey(event);
  }
}

void RemoteInput::InjectMouse(InputEvent event) {
  if (bar_ != nullptr) {
    if (const std::optional<ScreenRect> bar = bar_->CustomerBarRect()) {
      // The bounds are half-open: a point with x equal to bar->right lies outside the bar and is
      // let through.
      if (event.x >= bar->left && event.x < bar->right && event.y >= bar->top &&
          event.y < bar->bottom) {
        return;  // the customer's own bar is not the support user's to click
      }
    }
  }
  if ((event.mouse_flags & MOUSE_MOVE) != 0) {
    pointer_.PlacePointer(event.x, event.y);
    // The system injection expects the move bit clear, since PlacePointer has already moved the
    // pointer.
    event.mouse_flags &= ~MOUSE_MOVE;
  }
  if ((event.mouse_flags & MOUSE_BUTTONS_OR_WHEEL) == 0) return;  // a pure move
  injection_.InjectMouse(event);
  ++injected_;
  std::this_thread::sleep_for(waits_.after_click);
  if (marks_ != nullptr) marks_->MarkWindowAt(event.x, event.y);
  // Any down bit counts as held, so a double-click record with both left down and left up sets it;
  // an up-only or wheel event clears it.
  button_held_ = (event.mouse_flags & (MOUSE_LEFT_DOWN | MOUSE_RIGHT_DOWN)) != 0;
}

void RemoteInput::InjectKey(InputEvent event) {
  if (event.virtual_key == VK_LOCK_KEY) return;
  event.scan_code = injection_.ScanCodeOf(event.virtual_key);
  event.key_flags |= KEY_SCAN_CODE;
  injection_.InjectKey(event.virtual_key, event.scan_code, event.key_flags);
  ++injected_;
  const bool up = (event.key_flags & KEY_UP) != 0;
  // An Alt release also sends a Ctrl key-up.
  if (event.virtual_key == VK_ALT_KEY && up) KeyUp(VK_CONTROL_KEY);
  if (event.virtual_key == VK_SHIFT_KEY) shift_held_ = !up;
  std::this_thread::sleep_for(waits_.after_key);
  if (marks_ != nullptr) marks_->MarkFocusArea();
}

void RemoteInput::KeyUp(uint16_t virtual_key) {
  injection_.InjectKey(virtual_key, injection_.ScanCodeOf(virtual_key), KEY_UP | KEY_SCAN_CODE);
}

void RemoteInput::ReleaseModifiers() {
  for (const uint16_t key : {VK_SHIFT_KEY, VK_ALT_KEY, VK_CONTROL_KEY}) KeyUp(key);
  shift_held_ = false;
}

}  // namespace qs
