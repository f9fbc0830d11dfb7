/*
 * Registers F11 as a system-wide hot key under a new global atom named from the time of day in
 * seconds. Register calls Release first, so calling it again frees the earlier atom and key.
 */
#include "platform/win32/ui/lock_key.h"

#include <string>

namespace qs {

bool LockKey::Register(HWND window) {
  Release();
  SYSTEMTIME now;
  GetLocalTime(&now);
  const int seconds = now.wHour * 3600 + now.wMinute * 60 + now.wSecond;
  const std::string name = "QSC Hotkey" + std::to_string(seconds);
  atom_ = GlobalAddAtomA(name.c_str());
  if (atom_ == 0) return false;
  window_ = window;
  registered_ = RegisterHotKey(window, atom_, 0, VK_F11) != FALSE;
  return registered_;
}

void LockKey::Release() {
  if (registered_) UnregisterHotKey(window_, atom_);
  if (atom_ != 0) GlobalDeleteAtom(atom_);
  registered_ = false;
  atom_ = 0;
  window_ = nullptr;
}

}  // namespace qs
