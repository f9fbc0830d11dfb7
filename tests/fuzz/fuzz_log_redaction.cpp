// Text from the network reaches the transfer log through RedactSecrets ("Headers received: ",
// error texts), and EscapeBytesForLog renders bytes for a line. Checks that no credential value
// survives and that escaped text stays printable and bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/diag/transfer_log.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Every "authorization:" is followed (after blanks) by "<redacted>", by the end of its line or
// by the end of the text.
bool CredentialsRedacted(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = Lower(c);
  constexpr std::string_view kHeader = "authorization:";
  for (size_t at = lower.find(kHeader); at != std::string::npos;
       at = lower.find(kHeader, at + 1)) {
    size_t value = at + kHeader.size();
    while (value < text.size() && (text[value] == ' ' || text[value] == '\t')) ++value;
    if (value == text.size() || text[value] == '\r' || text[value] == '\n') continue;
    if (text.substr(value, 10) != "<redacted>") return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string redacted = qs::RedactSecrets(bytes);
  if (!CredentialsRedacted(redacted)) std::abort();

  const std::string escaped = qs::EscapeBytesForLog(bytes, 64);
  if (escaped.size() > 64 * 4 + 32) std::abort();
  for (char c : escaped) {
    if (c < 0x20 || c > 0x7E) std::abort();
  }
  return 0;
}
