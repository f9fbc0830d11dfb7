// The bounds every HTTP request to the relay is parsed under (shared with the fuzz target).
#pragma once

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <cstdint>

namespace qs::relay {

// Room beyond the largest data write for a POST body.
constexpr size_t HTTP_BODY_SLACK = 4096;

inline void LimitParser(
    boost::beast::http::request_parser<boost::beast::http::string_body>& parser,
    size_t max_header, size_t max_write) {
  parser.header_limit(static_cast<uint32_t>(max_header));
  parser.body_limit(max_write + HTTP_BODY_SLACK);
}

}  // namespace qs::relay
