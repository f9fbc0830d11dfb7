// input_recorder.exe OUTPUT [X Y WIDTH HEIGHT]: a window that writes down the mouse and keyboard
// input it receives, one line each, flushed at once, so that a test on the customer's display
// can compare what arrived with what the support user did. Points are screen pixels:
//   ready                       the window is shown and has the focus
//   left down X,Y   left up X,Y   left double X,Y   (right ... likewise)
//   wheel DELTA X,Y
//   key down VK scan S [extended]   key up ...   (syskey down/up for system keys)
//   char CODE
// Pointer moves are left out. The window (captioned "Quillscope input recorder") covers the
// given rectangle (100,100 600x400 without one); it ends on WM_CLOSE.
#include <windows.h>
#include <windowsx.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

FILE* output = nullptr;

void Write(const std::string& line) {
  std::fputs((line + "\n").c_str(), output);
  std::fflush(output);
}

std::string ScreenPoint(HWND window, LPARAM lparam) {
  POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ClientToScreen(window, &at);
  return std::to_string(at.x) + "," + std::to_string(at.y);
}

std::string Key(const char* what, WPARAM wparam, LPARAM lparam) {
  return std::string(what) + " " + std::to_string(wparam) + " scan " +
         std::to_string((lparam >> 16) & 0xFF) + ((lparam & (1 << 24)) != 0 ? " extended" : "");
}

LRESULT CALLBACK RecorderProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      Write("left down " + ScreenPoint(window, lparam));
      return 0;
    case WM_LBUTTONUP:
      Write("left up " + ScreenPoint(window, lparam));
      return 0;
    case WM_LBUTTONDBLCLK:
      Write("left double " + ScreenPoint(window, lparam));
      return 0;
    case WM_RBUTTONDOWN:
      Write("right down " + ScreenPoint(window, lparam));
      return 0;
    case WM_RBUTTONUP:
      Write("right up " + ScreenPoint(window, lparam));
      return 0;
    case WM_RBUTTONDBLCLK:
      Write("right double " + ScreenPoint(window, lparam));
      return 0;
    case WM_MOUSEWHEEL: {
      const std::string at =
          std::to_string(GET_X_LPARAM(lparam)) + "," + std::to_string(GET_Y_LPARAM(lparam));
      Write("wheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(wparam)) + " " + at);
      return 0;
    }
    case WM_KEYDOWN:
      Write(Key("key down", wparam, lparam));
      return 0;
    case WM_KEYUP:
      Write(Key("key up", wparam, lparam));
      return 0;
    case WM_SYSKEYDOWN:
      Write(Key("syskey down", wparam, lparam));
      return 0;
    case WM_SYSKEYUP:
      Write(Key("syskey up", wparam, lparam));
      return 0;
    case WM_CHAR:
      Write("char " + std::to_string(wparam));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 6) {
    std::fputs("usage: input_recorder OUTPUT [X Y WIDTH HEIGHT]\n", stderr);
    return 2;
  }
  output = std::fopen(argv[1], "w");
  if (output == nullptr) return 1;
  int place[4] = {100, 100, 600, 400};
  if (argc == 6) {
    for (int i = 0; i < 4; ++i) place[i] = std::atoi(argv[2 + i]);
  }
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.style = CS_DBLCLKS;
  window_class.lpfnWndProc = RecorderProcedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = L"QuillscopeInputRecorder";
  if (RegisterClassW(&window_class) == 0) return 1;
  HWND window = CreateWindowExW(WS_EX_TOPMOST, window_class.lpszClassName,
                                L"Quillscope input recorder", WS_POPUP | WS_VISIBLE, place[0],
                                place[1], place[2], place[3], nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  SetForegroundWindow(window);
  SetFocus(window);
  Write("ready");
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  std::fclose(output);
  return 0;
}
