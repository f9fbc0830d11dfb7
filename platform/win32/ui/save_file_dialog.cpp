/*
 * Shows the ANSI common save dialog with a single filter, starting in the process's current
 * directory and asking before an existing file is replaced. It returns the chosen path, or nothing
 * on cancel or failure. A ComScope keeps COM initialised on the calling thread for the length of
 * the call.
 */
#include "platform/win32/ui/save_file_dialog.h"

#include <windows.h>

#include <commdlg.h>
#include <objbase.h>

namespace qs {

namespace {

// COM for the calling thread, for the shell parts of the dialog.
class ComScope {
 public:
  // SUCCEEDED also covers a thread that already had COM in this mode, so each success is balanced
  // by one CoUninitialize; a thread in another apartment mode fails here and is left alone.
  ComScope() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (initialised_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialised_;
};

}  // namespace

std::optional<std::string> AskSaveFileName(std::string_view title, std::string_view filter_name,
                                           std::string_view pattern) {
  ComScope com;
  // "name\0pattern\0\0"
  std::string filter(filter_name);
  // Built with += so the embedded NULs stay in the string; c_str() then adds one more terminator
  // after the last pair.
  filter += '\0';
  filter += pattern;
  filter += '\0';
  filter += '\0';
  const std::string title_text(title);
  char directory[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, directory);
  char path[MAX_PATH] = {};

  OPENFILENAMEA request{};
  request.lStructSize = sizeof request;
  request.lpstrFilter = filter.c_str();
  // The index is 1-based, so this selects the only name/pattern pair.
  request.nFilterIndex = 1;
  request.lpstrFile = path;
  request.nMaxFile = MAX_PATH;
  request.lpstrInitialDir = directory;
  request.lpstrTitle = title_text.c_str();
  request.Flags = OFN_OVERWRITEPROMPT | OFN_EXPLORER;
  if (!GetSaveFileNameA(&request)) return std::nullopt;
  return std::string(path);
}

}  // namespace qs
