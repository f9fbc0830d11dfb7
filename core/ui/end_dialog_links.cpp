/*
 * Decides whether the end dialog shows the provider link, and turns a link text into an http or
 * https address, rejecting anything that is not a plain host with an optional port and path.
 * LowerAnsi does the case folding for both the scheme test and the provider comparison.
 */
#include "core/ui/end_dialog_links.h"

#include <array>

namespace qs {

namespace {

// Adds 0x20 to ASCII capitals and to the bytes 0xC0 to 0xDE except 0xD7, so 'A' (0x41) becomes 'a'
// (0x61); all other bytes pass through unchanged.
char LowerAnsi(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)) {
    return static_cast<char>(byte + 0x20);
  }
  return c;
}

bool EqualLower(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAnsi(a[i]) != LowerAnsi(b[i])) return false;
  }
  return true;
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

bool IsPathChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x7F) return false;  // controls, blank, DEL, non-ASCII
  return c != '"' && c != '\'' && c != '`' && c != '<' && c != '>' && c != '\\';
}

// host[:port][/path] with no scheme of its own.
bool IsPlainAddress(std::string_view text) {
  // The authority runs up to the first '/', so a colon in the path is never read as a port: for
  // "example.com:8080/a" the host is "example.com", the port "8080" and the path "/a".
  const size_t path_at = text.find('/');
  const std::string_view authority = text.substr(0, path_at);
  const std::string_view path =
      path_at == std::string_view::npos ? std::string_view{} : text.substr(path_at);
  const size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty() || host.front() == '.' || host.front() == '-') return false;
  for (const char c : host) {
    if (!IsHostChar(c)) return false;
  }
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (const char c : port) {
      if (c < '0' || c > '9') return false;
    }
  }
  for (const char c : path) {
    if (!IsPathChar(c)) return false;
  }
  return true;
}

}  // namespace

bool ShowsProviderLink(std::string_view url, std::string_view app_provider) {
  return !EqualLower(url, app_provider);
}

std::optional<std::string> LinkAddress(std::string_view link_text) {
  constexpr std::array<std::string_view, 2> kSchemes = {"http://", "https://"};
  for (const std::string_view scheme : kSchemes) {
    if (link_text.size() > scheme.size() && EqualLower(link_text.substr(0, scheme.size()), scheme)) {
      if (!IsPlainAddress(link_text.substr(scheme.size()))) return std::nullopt;
      return std::string(link_text);
    }
  }
  if (!IsPlainAddress(link_text)) return std::nullopt;
  return "http://" + std::string(link_text);
}

}  // namespace qs
