// PointerPort: where the support user's pointer shows on the customer's screen: the system
// pointer itself while remote control is on, the input-locked indicator while it is off.
// Called on the receive thread; implementations are thread-safe (the indicator's window
// follows its target on its own thread).
#pragma once

namespace qs {

class PointerPort {
 public:
  virtual ~PointerPort() = default;
  // Places the system pointer at (x, y) in screen pixels (never an absolute injected move).
  virtual void PlacePointer(int x, int y) = 0;
  // The position the input-locked indicator moves to while control is off.
  virtual void SetLockedIndicatorTarget(int x, int y) = 0;
};

}  // namespace qs
