/*
 * Helpers shared by role windows: one pump step that waits for input and dispatches it with a
 * choice of keyboard routing, the conversion of a shell drop into path strings, and small builders
 * for an Arial font, a program icon and the styled look of a rounded button.
 */
#include "platform/win32/ui/role_window_support.h"

#include <shellapi.h>

#include "platform/win32/base/device_context.h"
#include "platform/win32/ui/rr_button.h"

namespace qs {

namespace {

bool IsKeyboardMessage(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN ||
         message == WM_SYSKEYUP;
}

}  // namespace

bool PumpRoleWindow(HWND window, std::chrono::milliseconds wait, PumpKeys keys, HWND key_target) {
  if (!IsWindow(window)) return false;
  // MWMO_INPUTAVAILABLE returns at once when input is already queued, even input seen before, so
  // waiting messages are not left for the whole wait.
  MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(wait.count()), QS_ALLINPUT,
                              MWMO_INPUTAVAILABLE);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // WM_QUIT has been taken off the queue; posting it again leaves it for the outer loop to end
      // on.
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    if (keys == PumpKeys::kToTarget && IsKeyboardMessage(message.message) && IsWindow(key_target)) {
      // Keyboard messages are readdressed to the key target and then translated and dispatched as
      // usual.
      message.hwnd = key_target;
    } else if (keys == PumpKeys::kDialogNavigation && IsWindow(window) &&
               IsDialogMessageW(window, &message)) {
      // IsDialogMessage has already handled it, as it does with Tab and the arrow keys.
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return IsWindow(window) != FALSE;
}

std::vector<std::string> TakeDroppedFiles(HDROP drop) {
  std::vector<std::string> paths;
  // 0xFFFFFFFF as the index asks for the number of dropped files.
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileA(drop, i, nullptr, 0);
    // The length leaves out the terminator; one extra byte is allocated for it and cut off after
    // the copy.
    std::string path(length + 1, '\0');
    DragQueryFileA(drop, i, path.data(), length + 1);
    path.resize(length);
    paths.push_back(std::move(path));
  }
  DragFinish(drop);
  return paths;
}

GdiFont MakeArialFont(int points, bool bold) {
  WindowDC screen(nullptr);
  LOGFONTA font{};
  // A negative height asks for that character height; e.g. 12 points at 96 pixels per inch gives
  // -MulDiv(12, 96, 72) = -16.
  font.lfHeight = -MulDiv(points, GetDeviceCaps(screen.get(), LOGPIXELSY), 72);
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  lstrcpynA(font.lfFaceName, "Arial", LF_FACESIZE);
  return GdiFont(CreateFontIndirectA(&font));
}

HICON LoadProgramIcon(const char* name, int size) {
  return static_cast<HICON>(
      LoadImageA(GetModuleHandleW(nullptr), name, IMAGE_ICON, size, size, LR_SHARED));
}

void StyleRoleButton(HWND button, HFONT font, COLORREF face, COLORREF hot_text, int radius) {
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SendMessageW(button, RRB_SET_FACE_COLOUR, face, 0);
  SendMessageW(button, RRB_SET_CORNER_RADIUS, static_cast<WPARAM>(radius), 0);
  SendMessageW(button, RRB_SET_HOT_TEXT_COLOUR, hot_text, 0);
  SendMessageW(button, RRB_SET_PRESSED_TEXT_COLOUR, hot_text, 0);
  SendMessageW(button, RRB_SET_RAISED_WHEN_IDLE, 1, 0);
  // The corners outside the rounded face show the window behind, not the system's face colour.
  RECT size;
  GetClientRect(button, &size);
  // The region extends one pixel past the client because region rectangles leave out their right
  // and bottom edge; the window takes ownership of it.
  SetWindowRgn(button, CreateRoundRectRgn(0, 0, size.right + 1, size.bottom + 1, radius, radius),
               FALSE);
}

}  // namespace qs
