// The system's save-file dialog for a recording, asked from a save thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qs {

// Asks for a file name (title, one filter and its pattern, starting in the current directory,
// asking before an existing file is replaced): the chosen path, or nothing when cancelled.
// Any thread: COM is initialised around the dialog for the calling thread.
std::optional<std::string> AskSaveFileName(std::string_view title, std::string_view filter_name,
                                           std::string_view pattern);

}  // namespace qs
