#include "core/app/command_line.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace qs {
namespace {

// The text from `pos` up to the first blank or the end.
std::string_view WordAt(std::string_view text, size_t pos) {
  size_t end = text.find(' ', pos);
  return text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
}

// The decimal number at the start of `text`; nothing when it does not start with a digit or
// the number does not fit 32 bits.
std::optional<uint32_t> LeadingNumber(std::string_view text) {
  uint64_t value = 0;
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
    if (value > UINT32_MAX) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// The text following the first occurrence of `option`, or nothing when it does not occur.
std::optional<std::string_view> After(std::string_view command_line, std::string_view option) {
  size_t pos = command_line.find(option);
  if (pos == std::string_view::npos) return std::nullopt;
  return command_line.substr(pos + option.size());
}

// "/port:"-style values: a leading number in 1..65535 replaces the default.
void ReadPort(std::string_view command_line, std::string_view option, uint16_t& port) {
  auto text = After(command_line, option);
  if (!text) return;
  auto number = LeadingNumber(WordAt(*text, 0));
  if (number && *number >= 1 && *number <= 65535) port = static_cast<uint16_t>(*number);
}

// A directory value after "/record:" or "/log:": quoted up to the next quote, else up to the
// first blank; always ends in a backslash.
std::string DirectoryValue(std::string_view text) {
  std::string value;
  if (!text.empty() && text[0] == '"') {
    size_t close = text.find('"', 1);
    value = text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else {
    value = WordAt(text, 0);
  }
  if (value.empty() || value.back() != '\\') value += '\\';
  return value;
}

bool NamesDirectory(std::string value) {
  while (!value.empty() && value.back() == '\\') value.pop_back();
  if (value.empty()) return false;
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::path(value), error);
}

// "/record" and "/log": the flag is always set; a ":" value is stored only when it names a
// directory, else `what` ("Record directory ") reports it.
void ReadDirectoryOption(std::string_view command_line, std::string_view option,
                         std::string_view what, UiPort& ui, std::string_view caption,
                         bool& requested, std::string& directory) {
  auto text = After(command_line, option);
  if (!text) return;
  requested = true;
  if (text->empty() || text->front() != ':') return;
  std::string value = DirectoryValue(text->substr(1));
  if (NamesDirectory(value)) {
    directory = value;
    return;
  }
  std::string message(what);
  message += '"';
  message += value;
  message += "\" doesn't specify a valid directory.";
  ui.ShowMessage(message, caption, MB_STYLE_OK);
}

}  // namespace

CommandLineOptions ParseCommandLine(std::string_view command_line, UiPort& ui,
                                    std::string_view caption) {
  CommandLineOptions options;

  if (auto text = After(command_line, "/sid:")) {
    auto number = LeadingNumber(WordAt(*text, 0));
    if (number && *number <= INT32_MAX) options.CommandLineSessionId = static_cast<int32_t>(*number);
  }
  if (auto text = After(command_line, "/server:")) {
    options.RelayHostOverride = WordAt(*text, 0).substr(0, MAX_RELAY_HOST_LENGTH);
  }
  ReadPort(command_line, "/port:", options.RelayTcpPort);
  ReadPort(command_line, "/httpport:", options.RelayHttpPort);
  if (command_line.find("/disablecontrol") != std::string_view::npos) {
    options.DisableControl = true;
  }
  ReadDirectoryOption(command_line, "/record", "Record directory ", ui, caption,
                      options.RecordRequested, options.RecordDirectory);
  ReadDirectoryOption(command_line, "/log", "Log directory ", ui, caption, options.LogRequested,
                      options.LogDirectory);
  if (options.LogRequested && command_line.find("/info") != std::string_view::npos) {
    auto info = ui.AskSessionInfo(
        {SESSION_INFO_CAPTION, SESSION_INFO_PROMPT, SESSION_INFO_OK, SESSION_INFO_CANCEL});
    if (info) options.SessionInfoText = *info;
  }

  // The shell opens a recording by passing its (possibly quoted) path as the whole line.
  std::string_view path = command_line;
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  std::error_code error;
  if (!path.empty() &&
      std::filesystem::is_regular_file(std::filesystem::path(std::string(path)), error)) {
    options.PlaybackRequested = true;
    options.PlaybackFile = path;
  }
  return options;
}

}  // namespace qs
