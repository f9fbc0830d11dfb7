// The program's command line: options found by case-sensitive substring search, or the path
// of a recording to play back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/ui/ui_port.h"

namespace qs {

constexpr uint16_t DEFAULT_RELAY_TCP_PORT = 4663;
constexpr uint16_t DEFAULT_RELAY_HTTP_PORT = 80;
constexpr size_t MAX_RELAY_HOST_LENGTH = 255;

// Texts of the session-information dialog ("/log" with "/info"); German in every language,
// Windows-1252.
constexpr std::string_view SESSION_INFO_CAPTION = "Sitzungsinformation";
constexpr std::string_view SESSION_INFO_PROMPT =
    "Bitte geben Sie eine frei gew\xE4hlte Information zu dieser Sitzung ein, welche im Logfile "
    "gespeichert wird.";
constexpr std::string_view SESSION_INFO_OK = "OK";
constexpr std::string_view SESSION_INFO_CANCEL = "Abbrechen";

// What the command line asked for. Everything starts at zero or empty, the relay ports at
// their standard values. A plain value: the run loop owns one, tests make as many as they like.
struct CommandLineOptions {
  int32_t CommandLineSessionId = 0;   // "/sid:"; 0 lets the session-ID dialog ask
  std::string RelayHostOverride;      // "/server:", at most 255 characters
  bool DisableControl = false;        // "/disablecontrol"
  bool RecordRequested = false;       // "/record"
  std::string RecordDirectory;        // "/record:" value, ends in a backslash; empty: ask per file
  bool LogRequested = false;          // "/log"
  std::string LogDirectory;           // "/log:" value, ends in a backslash
  std::string SessionInfoText;        // "/log" + "/info" dialog
  bool PlaybackRequested = false;     // the whole command line names a file
  std::string PlaybackFile;
  uint16_t RelayTcpPort = DEFAULT_RELAY_TCP_PORT;    // "/port:"
  uint16_t RelayHttpPort = DEFAULT_RELAY_HTTP_PORT;  // "/httpport:"
};

// Reads `command_line` (without the program's own name). Invalid record or log directories are
// reported through `ui` in message boxes captioned `caption`; with "/log" and "/info" the
// session-information dialog is asked for. Unknown words are ignored; there are no errors.
// The playback file must be a regular file; excluding hidden and system files is left to the
// Windows layer, which knows their attributes.
CommandLineOptions ParseCommandLine(std::string_view command_line, UiPort& ui,
                                    std::string_view caption);

}  // namespace qs
