#include "core/diag/process_report_text.h"

#include <algorithm>
#include <cstdio>

namespace qs {

std::string FormatFileVersion(uint32_t most_significant, uint32_t least_significant) {
  char text[48];
  std::snprintf(text, sizeof text, "%u.%02u.", most_significant >> 16, most_significant & 0xFFFF);
  std::string version = text;
  if (least_significant != 0) {
    std::snprintf(text, sizeof text, "%02u.%u", least_significant >> 16,
                  least_significant & 0xFFFF);
    version += text;
  }
  return version;
}

std::string FormatModuleLine(std::string_view version, std::string_view path) {
  std::string line = "    ";
  line.append(version.substr(0, MODULE_VERSION_WIDTH));
  line.append(MODULE_VERSION_WIDTH - std::min(version.size(), MODULE_VERSION_WIDTH), ' ');
  line.append(path);
  return line;
}

ProcessListing ChooseProcessListing(bool nt_family, uint32_t major_version) {
  if (!nt_family) return ProcessListing::kToolHelp;
  return major_version == 4 ? ProcessListing::kNotSupported : ProcessListing::kProcessStatus;
}

}  // namespace qs
