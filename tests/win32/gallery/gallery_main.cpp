// window_gallery.exe: shows one window of the gallery by name, or lists the names.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "tests/win32/gallery/gallery.h"

namespace qs::gallery {
namespace {

struct Entry {
  std::string description;
  ShowFunction show = nullptr;
};

// A function-local static is constructed on first use, so Register calls from other files' static
// initialisers find the map ready whatever their order.
std::map<std::string, Entry>& Entries() {
  static std::map<std::string, Entry> entries;
  return entries;
}

}  // namespace

bool Register(const char* name, const char* description, ShowFunction show) {
  // A name registered twice keeps only the last description and function.
  Entries()[name] = Entry{description, show};
  return true;
}

int PumpUntilClosed(HWND window) {
  MSG message;
  // Ends when the window is destroyed, when WM_QUIT arrives (result 0) or when GetMessageA fails
  // (result -1).
  while (IsWindow(window) && GetMessageA(&message, nullptr, 0, 0) > 0) {
    // Passing the root ancestor gives dialog keyboard handling (Tab, Enter, Escape) to every
    // control of a dialog window.
    if (!IsDialogMessageA(GetAncestor(message.hwnd, GA_ROOT), &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  return 0;
}

}  // namespace qs::gallery

int main(int argc, char** argv) {
  using qs::gallery::Entries;
  if (argc < 2 || std::strcmp(argv[1], "--list") == 0) {
    for (const auto& [name, entry] : Entries()) std::printf("%s\t%s\n", name.c_str(), entry.description.c_str());
    // With no argument the list is printed as a usage hint and the exit code is 2; an explicit
    // --list exits with 0.
    return argc < 2 ? 2 : 0;
  }
  const auto found = Entries().find(argv[1]);
  if (found == Entries().end()) {
    std::fprintf(stderr, "no window named %s (--list shows them)\n", argv[1]);
    return 2;
  }
  // The shown window's function decides the exit code.
  return found->second.show(GetModuleHandleA(nullptr));
}
