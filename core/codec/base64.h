// RFC 4648 base64 with "=" padding; the decoder skips CR and LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/byte_order.h"

namespace qs {

std::string Base64Encode(std::string_view bytes);
// Returns 0 on success, else the 1-based position of the character that stopped decoding.
// `out` receives the bytes decoded up to that point in either case.
size_t Base64Decode(std::string_view text, Bytes& out);

}  // namespace qs
