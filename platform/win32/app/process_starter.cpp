/*
 * Starts a program with CreateProcessA in a normally shown window and reports only whether it
 * started.
 */
#include "platform/win32/app/process_starter.h"

#include <windows.h>

#include <vector>

namespace qs {

bool ProcessStarter::StartProcess(const std::string& path, const std::string& command_line) {
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');  // CreateProcessA may write into the command line
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  // Both handles are closed at once, so the started process is never waited on or controlled from
  // here.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace qs
