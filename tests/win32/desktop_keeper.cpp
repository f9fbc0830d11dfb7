// desktop_keeper.exe: keeps Wine's desktop process (and with it the bridge to the X clipboard)
// up for a whole test run. Wine starts that process in the process group of the first program
// that needs it and ends it shortly after the last program on the desktop leaves, so ./run starts
// this hidden program right after the Wine warm-up, in a process group of its own, and stops it
// by its pid at the end. A WM_CLOSE to its window ends it too.
#include <windows.h>

namespace {

LRESULT CALLBACK KeeperProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = KeeperProcedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"QuillscopeDesktopKeeper";
  if (RegisterClassW(&window_class) == 0) return 1;
  // Never shown: a window on the desktop is what ties this program to it.
  if (CreateWindowExW(WS_EX_TOOLWINDOW, window_class.lpszClassName, L"Quillscope desktop keeper",
                      WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr) == nullptr) {
    return 1;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
