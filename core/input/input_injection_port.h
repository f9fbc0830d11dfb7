// InputInjectionPort: the system's input functions, as the customer side injects the support
// user's mouse buttons, wheel and keys. The pointer itself is placed through PointerPort.
// Called on the receive thread; implementations are thread-safe.
#pragma once

#include <cstdint>

#include "core/input/input_event.h"

namespace qs {

class InputInjectionPort {
 public:
  virtual ~InputInjectionPort() = default;
  // Injects the buttons and wheel of a mouse event whose move flag is clear (its coordinates
  // are not used: the pointer was placed already).
  virtual void InjectMouse(const InputEvent& event) = 0;
  // Injects one key with its scan code; `flags` as in InputEvent (KEY_EXTENDED, KEY_UP,
  // KEY_SCAN_CODE).
  virtual void InjectKey(uint16_t virtual_key, uint16_t scan_code, uint32_t flags) = 0;
  // The scan code of `virtual_key` in the system's keyboard mapping (0 when it has none).
  virtual uint16_t ScanCodeOf(uint16_t virtual_key) = 0;
};

}  // namespace qs
