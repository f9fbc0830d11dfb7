// The Windows program from start-up to the end dialog.
#pragma once

#include <windows.h>

namespace qs {

// Runs the client: process initialisation, the session or a playback, the roles and the end
// dialog. Returns 0 on every path. Main thread.
int RunProgram(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);

}  // namespace qs
