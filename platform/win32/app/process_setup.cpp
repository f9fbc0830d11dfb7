/*
 * Implements the Windows start-up helpers: seeding rand, registering common control classes
 * through COMCTL32 entry points looked up by name, holding Winsock open for a scope, and checking
 * a path's attributes.
 */
#include "platform/win32/app/process_setup.h"

#include <commctrl.h>
#include <winsock2.h>

#include <cstdlib>
#include <ctime>

#include "platform/win32/base/handles.h"

namespace qs {

// The seed has one-second resolution, so two runs started within the same second get the same
// sequence.
void SeedRandomGenerator() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

void InitCommonControlsFromLibrary() {
  LoadedModule library(LoadLibraryA("COMCTL32.DLL"));
  if (!library) return;
  using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  using Init = void(WINAPI*)();
  const auto init_ex = reinterpret_cast<InitEx>(
      reinterpret_cast<void (*)()>(GetProcAddress(library.get(), "InitCommonControlsEx")));
  if (init_ex != nullptr) {
    // The list, tree, bar, tab, progress, hot-key, animation, date and user-extended classes.
    INITCOMMONCONTROLSEX classes{};
    classes.dwSize = 8;
    classes.dwICC = 0x9FF;
    init_ex(&classes);
    return;
  }
  const auto init = reinterpret_cast<Init>(
      reinterpret_cast<void (*)()>(GetProcAddress(library.get(), "InitCommonControls")));
  // Neither entry point found leaves the controls unregistered without an error.
  if (init != nullptr) init();
}

WinsockScope::WinsockScope() {
  WSADATA data{};
  started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void WinsockScope::Stop() {
  // Resetting the flag makes Stop idempotent, so an explicit Stop followed by the destructor
  // cleans up only once.
  if (started_) WSACleanup();
  started_ = false;
}

bool IsOrdinaryFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // A missing or unreadable path gives false; read-only and archive files still pass.
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                        FILE_ATTRIBUTE_SYSTEM)) == 0;
}

}  // namespace qs
