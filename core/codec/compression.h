// zlib wrappers: a 4-byte little-endian uncompressed length, then a zlib stream (at zlib's default
// level unless a level is given). Safe to call from several threads: each thread keeps its own
// deflate stream, reset between calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/byte_order.h"

namespace qs {

constexpr double COMPRESS_BOUND_FACTOR = 1.2;
constexpr size_t COMPRESS_BOUND_EXTRA = 12;

// zlib's default level (6); 1 is fastest. Every level inflates alike.
constexpr int DEFAULT_COMPRESSION_LEVEL = -1;

// False for an empty input (output untouched) and on a zlib failure (output emptied).
bool CompressBuffer(std::string_view input, Bytes& output,
                    int level = DEFAULT_COMPRESSION_LEVEL);
// `max_output` is the largest uncompressed size the caller can expect; a larger declared
// length is refused without allocating.
bool DecompressBuffer(std::string_view input, Bytes& output, size_t max_output);
// The longest CompressBuffer output for `input_bytes` bytes of input: the length field and
// zlib's compressBound, which holds for any deflate level.
size_t CompressedSizeBound(size_t input_bytes);
// Text of the last compression failure on any thread, empty until one occurs.
std::string LastCompressError();

}  // namespace qs
