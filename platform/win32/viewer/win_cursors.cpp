#include "platform/win32/viewer/win_cursors.h"

#include <windows.h>

namespace qs {

CursorHandle WinCursors::LoadPredefinedCursor(int32_t id) {
  return reinterpret_cast<CursorHandle>(LoadCursorW(nullptr, MAKEINTRESOURCEW(id)));
}

}  // namespace qs
