// Interfaces the portable core asks of its platform. Each platform layer (win32, posix,
// headless) implements them; tests use small fakes. Implementations state their own threading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qs {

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
  virtual std::optional<std::string> AskSessionInfo(const SessionInfoTexts& /*texts*/) {
    return std::nullopt;
  }
};

}  // namespace qs
