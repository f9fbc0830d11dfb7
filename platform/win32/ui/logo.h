// The logo bitmap of the session-ID and end dialogs, made from the program's stored logo with
// its grey background turned into the system's button face.
// Threading: any thread. Lifetime: the caller owns the bitmap.
#pragma once

#include <windows.h>

#include "platform/win32/base/handles.h"

namespace qs {

// A device-independent bitmap of the logo resource (RCDATA "LOGO") of `module` (the program's
// own when null), with every palette entry of RGB(192, 192, 192) replaced by the current
// button-face colour. Empty when the resource is missing or is not an 8-bit, 256-colour bitmap
// file with its pixels at offset 1078.
GdiBitmap LoadLogo(HMODULE module = nullptr);

}  // namespace qs
