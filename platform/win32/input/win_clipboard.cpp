#include "platform/win32/input/win_clipboard.h"

#include <windows.h>

#include <cstring>

namespace qs {
namespace {

// OpenClipboard fails while another program has it open: try a few times.
bool OpenWithRetries() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(5);
  }
  return false;
}

}  // namespace

std::string WinClipboard::ReadClipboardText() {
  std::string text;
  if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenWithRetries()) return text;
  if (HANDLE data = GetClipboardData(CF_TEXT); data != nullptr) {
    const size_t capacity = GlobalSize(data);
    if (const char* bytes = static_cast<const char*>(GlobalLock(data)); bytes != nullptr) {
      text.assign(bytes, strnlen(bytes, capacity));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

bool WinClipboard::WriteClipboardText(std::string_view text) {
  if (!OpenWithRetries()) return false;
  bool stored = false;
  EmptyClipboard();
  if (HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1); data != nullptr) {
    if (char* bytes = static_cast<char*>(GlobalLock(data)); bytes != nullptr) {
      std::memcpy(bytes, text.data(), text.size());
      bytes[text.size()] = '\0';
      GlobalUnlock(data);
      stored = SetClipboardData(CF_TEXT, data) != nullptr;
    }
    if (!stored) GlobalFree(data);
  }
  CloseClipboard();
  return stored;
}

}  // namespace qs
