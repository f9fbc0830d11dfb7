// The folder temporary files go to, and file names inside a folder given as the Windows client
// gives it (possibly ending in a backslash).
#pragma once

#include <filesystem>
#include <string>

namespace qs {

// `configured` when set, else the TEMP environment variable, else the system's temporary
// folder, else the current folder.
std::string TempDirectory(const std::string& configured = {});

// `name` inside `directory`; a trailing backslash of a Windows-style folder value is dropped
// where the backslash is no separator.
std::filesystem::path InDirectory(std::string directory, const std::string& name);

}  // namespace qs
