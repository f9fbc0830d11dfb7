// Texts of the process and version report written into the transfer log: the header, the
// separators between processes, module lines and file version texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qs {

// Written as one log line before anything else.
inline constexpr std::string_view PROCESS_REPORT_HEADER = "\r\n\r\nPROCESS INFO\r\n============";
inline constexpr std::string_view PROCESS_REPORT_NT4 = "Not supported with WNT4.0";
// After each process: Tool Help lists, and process status lists.
inline constexpr std::string_view TOOLHELP_PROCESS_SEPARATOR = "--------------------------------";
inline constexpr std::string_view PSAPI_PROCESS_SEPARATOR = "----------------------------";
// Width of the version field of a module line.
inline constexpr size_t MODULE_VERSION_WIDTH = 16;

// The fixed file version (its two 32-bit halves) as text: 5.01.26.7, or 1.00. when the least
// significant half is 0.
std::string FormatFileVersion(uint32_t most_significant, uint32_t least_significant);

// Four blanks, the version left-aligned in its field (cut when longer), the module's path.
std::string FormatModuleLine(std::string_view version, std::string_view path);

// Which way the running system lists its processes.
enum class ProcessListing { kNotSupported, kToolHelp, kProcessStatus };
ProcessListing ChooseProcessListing(bool nt_family, uint32_t major_version);

}  // namespace qs
