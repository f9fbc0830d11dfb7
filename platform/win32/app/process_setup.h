// The process-wide set-up of the Windows program before its session starts, and its undoing.
// Main thread, once per run.
#pragma once

#include <windows.h>

#include <string>

namespace qs {

// Seeds the C random generator from the time of day.
void SeedRandomGenerator();
// Looks InitCommonControlsEx up in COMCTL32.DLL and calls it for every class the program uses
// (InitCommonControls where it is missing); nothing when the library cannot be loaded.
void InitCommonControlsFromLibrary();

// Winsock 2.2 for the length of the session; Stop (or the destructor) gives it back.
class WinsockScope {
 public:
  WinsockScope();
  ~WinsockScope() { Stop(); }
  WinsockScope(const WinsockScope&) = delete;
  WinsockScope& operator=(const WinsockScope&) = delete;
  bool started() const { return started_; }
  void Stop();

 private:
  bool started_ = false;
};

// A playback file must be an ordinary file: neither a folder nor hidden nor a system file.
bool IsOrdinaryFile(const std::string& path);

}  // namespace qs
