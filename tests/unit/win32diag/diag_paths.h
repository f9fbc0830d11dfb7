// Paths of the programs the diagnostics tests start or read, as Windows paths.
#pragma once

#include <string>

namespace qs::test {

// A path of the build tree (a Unix path when built on Linux) as Wine's drive Z: sees it.
inline std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

inline std::string CrashChildPath() {
  return WindowsPath(QS_CRASH_CHILD_EXE);
}
inline std::string ProgramPath() {
  return WindowsPath(QS_PROGRAM_EXE);
}

}  // namespace qs::test
