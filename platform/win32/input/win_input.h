// WinInput: the support user's input on the customer's machine: the pointer placed with
// SetCursorPos (never an absolute injected move), buttons, wheel and keys through SendInput
// (bound at run time, the legacy mouse_event/keybd_event otherwise), and the target the
// input-locked indicator follows while remote control is off.
// Threading: called on the receive thread; thread-safe. Lifetime: the platform's.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>

#include "core/input/input_injection_port.h"
#include "core/input/pointer_port.h"
#include "platform/win32/base/dynamic_fn.h"

namespace qs {

class WinInput final : public InputInjectionPort, public PointerPort {
 public:
  WinInput();

  void InjectMouse(const InputEvent& event) override;
  void InjectKey(uint16_t virtual_key, uint16_t scan_code, uint32_t flags) override;
  uint16_t ScanCodeOf(uint16_t virtual_key) override;
  void PlacePointer(int x, int y) override { SetCursorPos(x, y); }
  void SetLockedIndicatorTarget(int x, int y) override;

  // Where indicator targets go (the indicator of the customer bar under way); none drops them.
  void SetIndicatorSink(std::function<void(int x, int y)> sink);

 private:
  DynamicFn<UINT WINAPI(UINT, LPINPUT, int)> send_input_;
  std::mutex sink_lock_;
  std::function<void(int, int)> indicator_sink_;
};

}  // namespace qs
