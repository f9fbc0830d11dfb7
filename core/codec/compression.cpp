// zlib wrappers. zlib is linked into the program (statically on Windows), so `compress` and
// `uncompress` are called directly; no library image has to be mapped at start-up.
#include "core/codec/compression.h"

#include <zlib.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace qs {
namespace {

std::mutex& ErrorLock() {
  static std::mutex lock;
  return lock;
}
std::string& LastError() {
  static std::string text;
  return text;
}

void SetLastError(int code) {
  std::string text = "Error compressing buffer. zLib err =" + std::to_string(code);
  std::lock_guard<std::mutex> hold(ErrorLock());
  LastError() = std::move(text);
}

}  // namespace

bool CompressBuffer(std::string_view input, Bytes& output) {
  const size_t n = input.size();
  if (n == 0) return false;
  // The prefix is a signed 32-bit length, and zlib's lengths are uLong (32 bits on Windows).
  if (n > static_cast<size_t>(INT32_MAX)) {
    output.clear();
    SetLastError(Z_BUF_ERROR);
    return false;
  }
  // Each thread keeps its own work buffer, so concurrent callers need no lock. It only grows:
  // steady compression of frames of similar size allocates nothing here.
  thread_local std::vector<Bytef> work;
  const auto bound = static_cast<size_t>(
      std::llround(COMPRESS_BOUND_FACTOR * static_cast<double>(n) + COMPRESS_BOUND_EXTRA));
  if (work.size() < bound) work.assign(bound, 0);

  uLongf produced = static_cast<uLongf>(bound);
  const int rc = compress(work.data(), &produced, reinterpret_cast<const Bytef*>(input.data()),
                          static_cast<uLong>(n));
  if (rc != Z_OK) {
    output.clear();
    SetLastError(rc);
    return false;
  }
  output.resize(4 + produced);
  StoreI32(output.data(), static_cast<int32_t>(n));
  std::memcpy(output.data() + 4, work.data(), produced);
  return true;
}

bool DecompressBuffer(std::string_view input, Bytes& output, size_t max_output) {
  const size_t n = input.size();
  if (n <= 4) return false;
  const int32_t declared = LoadI32(input.data());
  if (declared < 0) return false;
  const auto length = static_cast<size_t>(declared);
  // The declared length comes from the peer: refuse one the caller cannot expect before
  // allocating it.
  if (length > max_output) return false;
  if constexpr (sizeof(uLong) < sizeof(size_t)) {
    if (n - 4 > ULONG_MAX) return false;  // zlib's source length is 32 bits on Windows
  }

  output.assign(length, ' ');
  uLongf written = static_cast<uLongf>(length);
  const int rc =
      uncompress(reinterpret_cast<Bytef*>(output.data()), &written,
                 reinterpret_cast<const Bytef*>(input.data() + 4), static_cast<uLong>(n - 4));
  // The output keeps the declared length either way: a shorter stream leaves spaces behind it.
  return rc == Z_OK;
}

size_t CompressedSizeBound(size_t input_bytes) {
  return 4 + static_cast<size_t>(compressBound(static_cast<uLong>(input_bytes)));
}

std::string LastCompressError() {
  std::lock_guard<std::mutex> hold(ErrorLock());
  return LastError();
}

}  // namespace qs
