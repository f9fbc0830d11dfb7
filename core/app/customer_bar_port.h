// CustomerBarPort: the customer's window during a customer role. The bar shows the session and
// the states of the screen transmission and of remote control, and the input-locked indicator
// while control is off; its buttons (and the lock key) reach the CustomerCommands it was made
// with. The customer role keeps what it shows in step with the run state.
// Threading: made, pumped and destroyed on the main thread by the customer role; destroying it
// closes the window.
#pragma once

#include <chrono>

namespace qs {

class CustomerBarPort {
 public:
  virtual ~CustomerBarPort() = default;
  // The labels and buttons for the transmission (halted or not) and remote control (on or off).
  virtual void UpdateCustomerStatus(bool halted, bool control_enabled) = 0;
  virtual void ShowInputLockedIndicator() = 0;
  virtual void RemoveInputLockedIndicator() = 0;
  // Handles the window messages that wait, waiting at most `wait` for one. False once the
  // window is gone: the customer closed it or quit.
  virtual bool PumpMessages(std::chrono::milliseconds wait) = 0;
};

}  // namespace qs
