// LockKey: the customer's system-wide lock key F11, held for a window under a global atom whose
// name is unique to this start ("QSC Hotkey" and the seconds since midnight). While it is held,
// F11 pressed anywhere reaches the window as WM_HOTKEY with id() as its identifier.
// Threading: the window's thread. Lifetime: destroyed before its window; releases the key and
// the atom.
#pragma once

#include <windows.h>

namespace qs {

class LockKey {
 public:
  LockKey() = default;
  ~LockKey() { Release(); }
  LockKey(const LockKey&) = delete;
  LockKey& operator=(const LockKey&) = delete;

  // Registers F11 for `window`; false when another program owns it (the atom is kept, so a
  // WM_HOTKEY cannot be mistaken either way).
  bool Register(HWND window);
  void Release();
  // The hot key's identifier (0 before Register).
  ATOM id() const { return atom_; }
  bool registered() const { return registered_; }

 private:
  HWND window_ = nullptr;
  ATOM atom_ = 0;
  bool registered_ = false;
};

}  // namespace qs
