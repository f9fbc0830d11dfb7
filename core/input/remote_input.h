// RemoteInput: the customer side's injection of the support user's input. Each MSG_INPUT_EVENT
// is dropped outside the customer role, while the session is halted, and while remote control
// is off or forbidden (a move then only sets the input-locked indicator's target); a click over
// the customer bar is dropped too; otherwise the
// pointer is placed, buttons, wheel and keys go through the system's input functions (the lock
// key F11 never does), and the area the event is likely to change is marked for the capture.
// "/disablecontrol" makes the first event switch control off instead of being injected.
// Threading: InjectInputEvent runs on the receive thread, ReleaseModifiers on the main thread
// at the end of a customer role (after the receive side stopped injecting for it); the held
// states are atomic. Lifetime: the run state and ports must outlive it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/base/run_state.h"
#include "core/input/input_event.h"
#include "core/input/input_injection_port.h"
#include "core/input/pointer_port.h"
#include "core/screen/customer_bar_cover_port.h"
#include "core/session/dispatch_ports.h"

namespace qs {

struct InjectionWaits {
  std::chrono::milliseconds after_click{6};  // before marking the window under a click
  std::chrono::milliseconds after_key{7};    // before marking the focus area
};

class RemoteInput final : public InputPort {
 public:
  // `marks` receives the capture marks (null: nothing is marked); `bar` tells where the
  // customer bar is (null: no bar).
  RemoteInput(RunState& run, InputInjectionPort& injection, PointerPort& pointer,
              CapturePort* marks, CustomerBarCoverPort* bar, InjectionWaits waits = {});
  RemoteInput(const RemoteInput&) = delete;
  RemoteInput& operator=(const RemoteInput&) = delete;

  // InputPort: one 28-byte input record from the support side.
  void InjectInputEvent(std::string_view record) override;
  void Inject(InputEvent event);
  // Key-ups for Shift, Alt and Ctrl, in this order, so that no modifier the support user held
  // stays pressed after remote control.
  void ReleaseModifiers();

  bool shift_held() const { return shift_held_; }   // gShiftHeld
  bool button_held() const { return button_held_; }  // gButtonHeld
  // Events that reached the system's input functions.
  uint64_t injected() const { return injected_; }

 private:
  void InjectMouse(InputEvent event);
  void InjectKey(InputEvent event);
  void KeyUp(uint16_t virtual_key);

  RunState& run_;
  InputInjectionPort& injection_;
  PointerPort& pointer_;
  CapturePort* const marks_;
  CustomerBarCoverPort* const bar_;
  const InjectionWaits waits_;
  std::atomic<bool> shift_held_{false};
  std::atomic<bool> button_held_{false};
  std::atomic<uint64_t> injected_{0};
};

}  // namespace qs
