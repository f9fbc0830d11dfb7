// The links of the end dialog: whether the provider gets a link of its own, and the web address
// a link opens. A link opens only an http(s) address built from a plain host name, so that a
// branded text can never start a program, a file or another scheme through the shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qs {

// True when the provider link is shown: Url and AppProvider differ when compared in lower case
// (ASCII and the accented capitals of Windows-1252).
bool ShowsProviderLink(std::string_view url, std::string_view app_provider);

// The address a link with `link_text` opens: "http://" + the text when it is host[:port][/path]
// (host of letters, digits, "-" and "."; port of digits; a path of printable ASCII without
// blanks, quotes, "<", ">" or "\"). A text that already starts with "http://" or "https://"
// (any case) is taken as it stands when the rest passes the same check. Anything else (other
// schemes, blanks, quotes, control or non-ASCII characters, an empty host) opens nothing.
std::optional<std::string> LinkAddress(std::string_view link_text);

}  // namespace qs
