#include "core/diag/transfer_log.h"

namespace qs {

// Placeholder sink until the file and memory sinks land: lines are dropped.
void WriteLog(std::string_view) {}

}  // namespace qs
