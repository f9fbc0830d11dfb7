// The HTTP form of a relay request: "/req?" + base64 of the record + ":" + a random number.
#pragma once

#include <optional>
#include <string_view>

#include "core/base/byte_order.h"

namespace qs::relay {

// The request record carried by a request target, or none when the target is not of that form
// or its base64 does not decode cleanly. Accepts the absolute form "http://host/req?..." that
// some proxies send, and percent-escapes (which base64 text itself never contains).
std::optional<Bytes> DecodeRequestTarget(std::string_view target);

enum class HttpMethod { kGet, kPost, kOther };

// Checks a parsed HTTP request of the tunnel form: 0 with `record` filled when it goes to the
// Relay, else the HTTP status to refuse it with. A data write must be a POST (its bytes are the
// body), every other request a GET.
unsigned CheckTunnelRequest(HttpMethod method, std::string_view target, size_t max_target,
                            Bytes& record);

}  // namespace qs::relay
