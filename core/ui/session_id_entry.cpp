/*
 * Turns the edit field's text into a session number by accepting only digits whose value lies
 * within the session range.
 */
#include "core/ui/session_id_entry.h"

namespace qs {

std::optional<int32_t> ParseSessionIdEntry(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
    if (number > SESSION_ID_MAX) return std::nullopt;  // also keeps long inputs from overflowing
  }
  // The maximum check comes first, so "123456" is refused at its sixth digit.
  if (number < SESSION_ID_MIN) return std::nullopt;
  return static_cast<int32_t>(number);
}

}  // namespace qs
