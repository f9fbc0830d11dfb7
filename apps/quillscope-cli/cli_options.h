// The command line of quillscope-cli: the Windows client's own options ("/sid:", "/server:",
// "/record", "/port:", ... or the path of a recording), parsed as that client parses them, and
// the headless options around them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qs::cli {

struct CliOptions {
  // "synthetic" (optionally "synthetic:WIDTHxHEIGHT"), or PNG files shown in turn.
  std::string screen = "synthetic";
  std::vector<std::string> pictures;
  int screen_width = 1280;
  int screen_height = 800;
  std::string snapshot;  // PNG file for the picture the session left
  std::optional<std::chrono::milliseconds> exit_after;
  std::optional<std::chrono::milliseconds> swap_after;
  bool quiet = false;
  // The rest, joined as the system would hand it to the Windows client (values with blanks
  // quoted).
  std::string client_command_line;
};

// False with `error` for a headless option without its value or with a bad one.
bool ParseCliArguments(int argc, const char* const* argv, CliOptions& options,
                       std::string& error);

}  // namespace qs::cli
