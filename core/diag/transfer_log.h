// The transfer log: every connection step, to a file or to a size-limited text in memory.
// Thread-safe; one lock (re-entrant from its owning thread) makes each line one unit.
#pragma once

#include <string>
#include <string_view>

namespace qs {

// Appends one line to the process's transfer log. Never fails visibly.
void WriteLog(std::string_view text);

}  // namespace qs
