#include "core/diag/procedure_name.h"

#include <optional>

namespace qs {
namespace {

constexpr std::string_view kAnonymousNamespace = "_GLOBAL__N_1";
constexpr size_t kMaxComponents = 16;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads <length><identifier> at `at`; nothing when the text there is not one.
std::optional<std::string_view> ReadSourceName(std::string_view text, size_t& at) {
  size_t length = 0;
  const size_t start = at;
  while (at < text.size() && IsDigit(text[at]) && at - start < 5) {
    length = length * 10 + static_cast<size_t>(text[at] - '0');
    ++at;
  }
  if (at == start || length == 0 || length > text.size() - at) return std::nullopt;
  const std::string_view name = text.substr(at, length);
  at += length;
  return name;
}

// The components of a mangled plain or nested name, in order; false when the symbol is
// anything else. A constructor or destructor adds its class's name ("~" first for a destructor).
bool SplitMangledName(std::string_view symbol, std::string_view (&parts)[kMaxComponents],
                      bool (&destructor)[kMaxComponents], size_t& count) {
  if (symbol.substr(0, 3) == "__Z") symbol.remove_prefix(1);  // 32-bit symbols carry a "_"
  if (symbol.substr(0, 2) != "_Z") return false;
  size_t at = 2;
  count = 0;
  const bool nested = at < symbol.size() && symbol[at] == 'N';
  if (nested) {
    ++at;
    while (at < symbol.size() && (symbol[at] == 'r' || symbol[at] == 'V' || symbol[at] == 'K' ||
                                  symbol[at] == 'R' || symbol[at] == 'O')) {
      ++at;
    }
  }
  while (at < symbol.size() && count < kMaxComponents) {
    const char c = symbol[at];
    destructor[count] = false;
    if (IsDigit(c)) {
      const auto name = ReadSourceName(symbol, at);
      if (!name) return false;
      parts[count++] = *name;
    } else if (symbol.substr(at, 2) == "St" && count == 0) {
      parts[count++] = "std";
      at += 2;
    } else if ((c == 'C' || c == 'D') && count > 0 && at + 1 < symbol.size() &&
               IsDigit(symbol[at + 1])) {
      destructor[count] = c == 'D';
      parts[count] = parts[count - 1];
      ++count;
      at += 2;
    } else {
      break;
    }
    if (!nested) break;
  }
  if (count == 0) return false;
  if (nested) return at < symbol.size() && symbol[at] == 'E';
  return true;
}

}  // namespace

void AppendProcedureName(std::string_view symbol, BoundedText& out) {
  std::string_view parts[kMaxComponents];
  bool destructor[kMaxComponents];
  size_t count = 0;
  if (!SplitMangledName(symbol, parts, destructor, count)) {
    out.Append(symbol);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.Append("::");
    if (destructor[i]) out.Append("~");
    out.Append(parts[i] == kAnonymousNamespace ? "(anonymous namespace)" : parts[i]);
  }
}

}  // namespace qs
