// The rule of the session-ID dialog's edit field: the text the user typed becomes a session
// number only when it is a plain decimal number from 10000 to 99999.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qs {

constexpr int32_t SESSION_ID_MIN = 10000;
constexpr int32_t SESSION_ID_MAX = 99999;

// The session number `text` names, or nothing: empty text, anything but digits, and numbers out
// of range (a leading zero, as in "01234", makes the number too small) are refused.
std::optional<int32_t> ParseSessionIdEntry(std::string_view text);

}  // namespace qs
