// Installs the crash handler and then faults, for the crash handler's tests:
//   crash_child write        writes to address 0x10 (again after each "Yes")
//   crash_child raise CODE   raises the exception CODE (hexadecimal)
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/win32/diag/crash_handler.h"

namespace {

// Through a volatile value, so the compiler neither sees nor folds the constant address.
volatile uintptr_t gLowAddress = 0x10;

__attribute__((noinline)) void WriteToLowAddress() {
  *reinterpret_cast<volatile int*>(gLowAddress) = 1;
}

// Does something after raising, so the call is not turned into a jump and the procedure stays
// in the call trace.
__attribute__((noinline)) void RaiseWithCode(DWORD code) {
  RaiseException(code, 0, 0, nullptr);
  gLowAddress = gLowAddress + 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  qs::InstallCrashHandler();
  if (std::strcmp(argv[1], "write") == 0) WriteToLowAddress();
  if (std::strcmp(argv[1], "raise") == 0 && argc > 2) {
    RaiseWithCode(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 16)));
  }
  return 0;
}
