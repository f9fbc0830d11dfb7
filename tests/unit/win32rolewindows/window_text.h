// The text of a window or control, as the user sees it (ANSI).
#pragma once

#include <windows.h>

#include <string>

namespace qs::test {

inline std::string TextOf(HWND hwnd) {
  char text[256] = {};
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

}  // namespace qs::test
