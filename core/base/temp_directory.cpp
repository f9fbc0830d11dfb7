/*
 * Chooses the temporary-file folder, falling back from the configured value to TEMP, the system
 * folder, then ".", and joins names onto Windows-style folder values.
 */
#include "core/base/temp_directory.h"

#include <cstdlib>
#include <system_error>

namespace qs {

std::string TempDirectory(const std::string& configured) {
  if (!configured.empty()) return configured;
  if (const char* temp = std::getenv("TEMP"); temp != nullptr && *temp != '\0') return temp;
  std::error_code error;
  const std::filesystem::path system = std::filesystem::temp_directory_path(error);
  return error ? std::string(".") : system.string();
}

std::filesystem::path InDirectory(std::string directory, const std::string& name) {
#ifndef _WIN32
  while (!directory.empty() && directory.back() == '\\') directory.pop_back();
#endif
  // Off Windows a value of only backslashes ends empty here, leaving the name relative.
  if (directory.empty()) return std::filesystem::path(name);
  return std::filesystem::path(directory) / name;
}

}  // namespace qs
