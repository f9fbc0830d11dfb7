// The names and numbers of the program's own resources (icons, cursors, the logo), compiled
// into quillscope.exe from platform/win32/resources. Windows that show them load them from the
// program's module by these names.
#pragma once

#include <windows.h>

namespace qs {

// Icons, 16 x 16 and 32 x 32.
inline constexpr const char* ICON_OK = "ICO_OK";          // confirm buttons
inline constexpr const char* ICON_CANCEL = "ICO_CANCEL";  // cancel and quit buttons
inline constexpr const char* ICON_MAIN = "ICO_MAIN";      // the program and the viewer frame
inline constexpr const char* ICON_STATUS = "AAA_ICO";     // the status window
inline constexpr const char* ICON_EYE = "ICO_EYE";        // viewer position
inline constexpr const char* ICON_HAND_LOCK = "ICO_HAND2";    // lock remote control
inline constexpr const char* ICON_HAND_UNLOCK = "ICO_HAND3";  // unlock remote control
inline constexpr int ICON_SWITCH_VIEW = 103;
inline constexpr int ICON_HALT = 107;
inline constexpr int ICON_RESUME = 108;
// The hand cursor of links.
inline constexpr const char* CURSOR_HAND = "HAND";
// The logo: a 150 x 110, 8-bit bitmap file (17798 bytes, pixels at offset 1078), RCDATA.
inline constexpr const char* LOGO_BITMAP = "LOGO";
// The input-locked indicator's shape, a monochrome bitmap.
inline constexpr const char* BITMAP_INDICATOR = "BMP_MAIN";

// A numbered resource's name for the loading functions.
inline const char* ResourceNumber(int number) { return MAKEINTRESOURCEA(number); }

}  // namespace qs
