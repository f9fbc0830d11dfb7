// The program's entry point. WINMAIN is exported by name so that a caller that loads the
// executable as a library finds it; the C runtime's entry calls WinMain, which passes on.
#include <windows.h>

#include "platform/win32/app/program_main.h"

extern "C" __declspec(dllexport) int WINAPI WINMAIN(HINSTANCE instance, HINSTANCE previous,
                                                    LPSTR command_line, int show) {
  return qs::RunProgram(instance, previous, command_line, show);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  return WINMAIN(instance, previous, command_line, show);
}
