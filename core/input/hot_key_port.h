// HotKeyPort: the customer's system-wide lock key (F11), registered while the customer bar
// exists so that the customer can take control back whichever application has the focus. A
// press reaches the customer's commands (CustomerCommands::ToggleControl) on the main thread.
// Called on the main thread.
#pragma once

namespace qs {

class HotKeyPort {
 public:
  virtual ~HotKeyPort() = default;
  // Registers the lock key; false when another program owns it (the Lock button remains).
  virtual bool RegisterLockKey() = 0;
  virtual void UnregisterLockKey() = 0;
};

}  // namespace qs
