// ProcessStarter: starts another program (the update's new version) in a normal window.
// Threading: any thread. Stateless.
#pragma once

#include "core/update/process_start_port.h"

namespace qs {

class ProcessStarter final : public ProcessStartPort {
 public:
  bool StartProcess(const std::string& path, const std::string& command_line) override;
};

}  // namespace qs
