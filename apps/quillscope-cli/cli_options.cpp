/*
 * Turns quillscope-cli's arguments into CliOptions. The four value options and "--quiet" are taken
 * out, and every other argument is re-quoted and joined with blanks into client_command_line for
 * the Windows-style parser. ParseScreen splits "--screen" into a synthetic size or a list of PNG
 * paths. Parsing stops at the first bad option with a message in `error`, and options set before
 * it keep their values.
 */
#include "apps/quillscope-cli/cli_options.h"

#include <cstdlib>
#include <string_view>

namespace qs::cli {
namespace {

// An argument as the Windows command line carries it: a value with a blank is quoted, after
// the colon of "/record:" and "/log:", else as a whole.
std::string Quoted(std::string_view argument) {
  // Only a space triggers quoting; an argument with no blank passes through unchanged.
  if (argument.find(' ') == std::string_view::npos) return std::string(argument);
  std::string quoted;
  // Only the value is quoted after these prefixes, so "/record:C:\My Dir" becomes /record:"C:\My
  // Dir". Any other argument with a blank, such as "/server:a b", is quoted whole.
  for (std::string_view option : {"/record:", "/log:"}) {
    if (argument.substr(0, option.size()) == option) {
      quoted = option;
      argument.remove_prefix(option.size());
      break;
    }
  }
  // Appended piece by piece: gcc 12 at -O3 takes the insert inside `"\"" + std::string(...)`
  // for an overlapping copy (-Wrestrict).
  quoted += '"';
  quoted += argument;
  quoted += '"';
  return quoted;
}

bool ParseScreen(std::string_view source, CliOptions& options, std::string& error) {
  // Cleared first, so a later "--screen" replaces the pictures of an earlier one instead of adding
  // to them.
  options.pictures.clear();
  // Any source that starts with "synthetic" is read as a synthetic screen. So "syntheticfoo" fails
  // the size check below instead of being taken as a file name.
  if (source.substr(0, 9) == "synthetic") {
    options.screen = "synthetic";
    if (source.size() == 9) return true;
    const std::string size(source.substr(source[9] == ':' ? 10 : 9));
    const size_t x = size.find('x');
    const int width = x == std::string::npos ? 0 : std::atoi(size.substr(0, x).c_str());
    const int height = x == std::string::npos ? 0 : std::atoi(size.substr(x + 1).c_str());
    if (source[9] != ':' || width < 200 || height < 100 || width > 8192 || height > 8192) {
      error = "--screen synthetic:WIDTHxHEIGHT wants a size from 200x100 to 8192x8192";
      return false;
    }
    options.screen_width = width;
    options.screen_height = height;
    return true;
  }
  options.screen = "pictures";
  size_t start = 0;
  // Splits on commas and drops empty pieces, as in "a.png,,b.png" or a trailing comma. A source
  // made only of commas ends with no pictures and fails below.
  while (start <= source.size()) {
    const size_t comma = source.find(',', start);
    const std::string_view file = source.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!file.empty()) options.pictures.emplace_back(file);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (options.pictures.empty()) {
    error = "--screen wants \"synthetic\" or PNG files";
    return false;
  }
  return true;
}

}  // namespace

bool ParseCliArguments(int argc, const char* const* argv, CliOptions& options,
                       std::string& error) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A value option given as the last argument is an error, not silently dropped.
    const bool takes_value = argument == "--screen" || argument == "--snapshot" ||
                             argument == "--exit-after" || argument == "--swap-after";
    if (takes_value && i + 1 >= argc) {
      error = std::string(argument) + " wants a value";
      return false;
    }
    if (argument == "--screen") {
      if (!ParseScreen(argv[++i], options, error)) return false;
    } else if (argument == "--snapshot") {
      options.snapshot = argv[++i];
    } else if (argument == "--exit-after" || argument == "--swap-after") {
      char* end = nullptr;
      const double seconds = std::strtod(argv[++i], &end);
      // `end == argv[i]` rejects empty or non-numeric text, and `*end != '\0'` rejects trailing
      // text such as "5s". `!(seconds >= 0)` rejects negatives and NaN. "2.5" gives 2500 ms, and
      // the cast truncates, so "0.0004" gives 0 ms.
      if (end == argv[i] || *end != '\0' || !(seconds >= 0) || seconds > 86400) {
        error = std::string(argument) + " wants seconds from 0 to 86400";
        return false;
      }
      const std::chrono::milliseconds after(static_cast<int64_t>(seconds * 1000));
      (argument == "--exit-after" ? options.exit_after : options.swap_after) = after;
    } else if (argument == "--quiet") {
      options.quiet = true;
    } else {
      // Every argument not recognised above goes to the client, including unknown "--" flags,
      // which the client's parser then handles.
      if (!command_line.empty()) command_line += ' ';
      command_line += Quoted(argument);
    }
  }
  options.client_command_line = command_line;
  return true;
}

}  // namespace qs::cli
