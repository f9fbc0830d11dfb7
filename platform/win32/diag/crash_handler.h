// The handler of last resort for exceptions nothing else handles: it describes the exception
// with the faulting thread's call trace and asks the user whether to continue, end the program
// or pass the exception on to the system. Installed once at start-up; one crash is handled at a
// time (a second faulting thread waits until the first box is answered).
#pragma once

#include <windows.h>

#include <string_view>

namespace qs {

// Registers CrashFilter as the process's unhandled-exception filter. Call it on the main thread.
void InstallCrashHandler();

// Yes: continue at the faulting point; No: end the process (with the exception code as exit
// code); Cancel: the system's own error handling.
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception);

// Shows the crash box (caption "Error", Yes/No/Cancel) for a description and returns the button
// chosen (IDYES, IDNO or IDCANCEL).
int ShowCrashBox(std::string_view description);

}  // namespace qs
