// ProcessStartPort: starting another program, as the update starts the version it downloaded.
// Called on the main thread.
#pragma once

#include <string>

namespace qs {

class ProcessStartPort {
 public:
  virtual ~ProcessStartPort() = default;
  // Starts the program at `path` with `command_line` (the whole line, the quoted program path
  // first) in a normal window; true when the process runs.
  virtual bool StartProcess(const std::string& path, const std::string& command_line) = 0;
};

}  // namespace qs
