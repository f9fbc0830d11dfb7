/*
 * Turns an HTTP request target into a relay request record and decides whether a tunnelled request
 * is accepted. DecodeRequestTarget removes an absolute-form host and requires "/req?". It
 * percent-decodes the text up to the first ':' and base64-decodes the result. CheckTunnelRequest
 * runs its checks in a fixed order (length, method, target form, write versus POST) and returns
 * the first failing status.
 */
#include "relay/core/http_target.h"

#include "core/codec/base64.h"
#include "relay/core/wire.h"

namespace qs::relay {

namespace {

// Gives the value of one hex digit in either case, or -1 for any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A '%' needs two more characters. For "%4" at the end, i + 2 equals the size, so decoding
    // fails.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<Bytes> DecodeRequestTarget(std::string_view target) {
  if (target.substr(0, 7) == "http://") {
    const size_t path = target.find('/', 7);
    if (path == std::string_view::npos) return std::nullopt;
    target.remove_prefix(path);
  }
  constexpr std::string_view kPrefix = "/req?";
  if (target.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  target.remove_prefix(kPrefix.size());
  // Only the part before the first ':' is decoded, which drops the random suffix. Without a ':',
  // the whole rest of the target is decoded.
  const auto text = PercentDecode(target.substr(0, target.find(':')));
  if (!text || text->empty()) return std::nullopt;
  Bytes record;
  // Any nonzero result from Base64Decode counts as failure.
  if (Base64Decode(*text, record) != 0) return std::nullopt;
  return record;
}

unsigned CheckTunnelRequest(HttpMethod method, std::string_view target, size_t max_target,
                            Bytes& record) {
  // Length is checked first, so an oversized target gets 414 whatever its method.
  if (target.size() > max_target) return 414;
  if (method == HttpMethod::kOther) return 405;
  auto decoded = DecodeRequestTarget(target);
  // A target that starts with "/req?" but does not decode gives 400. Any other path gives 404.
  if (!decoded) return target.substr(0, 5) == "/req?" ? 400 : 404;
  // A record shorter than 4 bytes carries no code and is treated as not being a data write.
  const bool data_write = decoded->size() >= 4 && LoadI32(decoded->data()) == REQUEST_DATA_WRITE;
  if (data_write != (method == HttpMethod::kPost)) return 400;
  record = std::move(*decoded);
  return 0;
}

}  // namespace qs::relay
