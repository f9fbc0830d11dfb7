// Paths of the programs the diagnostics tests start or read, as Windows paths.
#pragma once

#include <string>

#include "tests/support/windows_path.h"

namespace qs::test {

inline std::string CrashChildPath() {
  return WindowsPath(QS_CRASH_CHILD_EXE);
}
inline std::string ProgramPath() {
  return WindowsPath(QS_PROGRAM_EXE);
}

}  // namespace qs::test
