// The window gallery: each window of the program shown on its own in a chosen state, so that
// `./run shots` can photograph it and tests can look at one window without a session.
// An entry file registers its windows with QS_GALLERY_ENTRY; window_gallery.exe NAME shows one
// (its function creates the window and pumps messages until the window closes), and
// window_gallery.exe --list prints every name, one per line.
#pragma once

#include <windows.h>

namespace qs::gallery {

// Shows one window and runs until it is closed; the result is the program's exit code.
using ShowFunction = int (*)(HINSTANCE instance);

bool Register(const char* name, const char* description, ShowFunction show);

// Pumps messages until `window` is gone (or WM_QUIT arrives).
int PumpUntilClosed(HWND window);

}  // namespace qs::gallery

#define QS_GALLERY_CONCAT2(a, b) a##b
#define QS_GALLERY_CONCAT(a, b) QS_GALLERY_CONCAT2(a, b)
// Registers `show` under `name` (unique across the gallery).
#define QS_GALLERY_ENTRY(name, description, show)                                  \
  static const bool QS_GALLERY_CONCAT(gallery_entry_, __LINE__) [[maybe_unused]] = \
      ::qs::gallery::Register(name, description, show)
