// UiPort: what the core asks of the user. Each platform implements every method (the Win32
// dialogs and message boxes; the headless client's scripted user); tests use the fake in
// tests/support.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qs {

class Event;

// Message box styles and answers, with the Windows values so that the Win32 layer passes them on.
constexpr uint32_t MB_STYLE_OK = 0x0;
constexpr uint32_t MB_STYLE_ICON_STOP = 0x10;
constexpr uint32_t MB_STYLE_ICON_EXCLAMATION = 0x30;
constexpr uint32_t MB_STYLE_ICON_INFORMATION = 0x40;
constexpr uint32_t MB_STYLE_SYSTEM_MODAL = 0x1000;
constexpr uint32_t MB_STYLE_ERROR = MB_STYLE_SYSTEM_MODAL | MB_STYLE_ICON_STOP;  // 0x1010
constexpr int MB_ANSWER_OK = 1;
constexpr int MB_ANSWER_CANCEL = 2;
constexpr int MB_ANSWER_YES = 6;
constexpr int MB_ANSWER_NO = 7;

// What the core asks of the user. Called from any thread; the Win32 layer marshals to the
// window's thread where it must.
class UiPort {
 public:
  virtual ~UiPort() = default;
  // A message box with the given caption and style; returns the answer chosen.
  virtual int ShowMessage(std::string_view text, std::string_view caption, uint32_t style) = 0;

  // Texts of the modal session-information dialog (one edit field, OK and cancel buttons).
  struct SessionInfoTexts {
    std::string_view caption;
    std::string_view prompt;
    std::string_view ok;
    std::string_view cancel;
  };
  // Asks for a free-form note about this session; std::nullopt when the user cancels.
  virtual std::optional<std::string> AskSessionInfo(const SessionInfoTexts& texts) = 0;

  // The session-ID dialog: the number the user entered (10000 to 99999), or std::nullopt when
  // the user cancelled.
  virtual std::optional<int32_t> AskSessionId() = 0;
  // Shows the status window (if needed) with `text`; with a cancel event it offers a Cancel
  // button that signals the event.
  virtual void ShowStatus(std::string_view text, Event* cancel) = 0;
  virtual void HideStatus() = 0;
  // The proxy login dialog for `realm`: "user:password" with colons removed from both parts,
  // or empty when the user cancelled.
  virtual std::string ProxyLoginDialog(std::string_view realm) = 0;
  // The system save-file dialog (title, a single filter and its pattern, starting in the
  // current directory, asking before it overwrites): the chosen path, or std::nullopt when the
  // user cancelled. Called from save threads.
  virtual std::optional<std::string> AskSaveFileName(std::string_view title,
                                                     std::string_view filter_name,
                                                     std::string_view pattern) = 0;
  // The end dialog after the session, shown on the main thread; returns once it is closed.
  virtual void ShowEndDialog() = 0;
};

}  // namespace qs
