// zlib wrappers. zlib is linked into the program (statically on Windows), so its functions are
// called directly; no library image has to be mapped at start-up.
#include "core/codec/compression.h"

#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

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

// One deflate stream per thread, reset between calls: setting a stream up allocates and clears
// about 270 KB, which costs as much as compressing a small tile. Its output equals `compress2`'s
// at the same level.
class DeflateStream {
 public:
  DeflateStream() = default;
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  ~DeflateStream() {
    if (ready_) deflateEnd(&stream_);
  }

  // Z_OK with a stream at `level` and nothing in it, or zlib's error code.
  int Start(int level) {
    if (ready_ && level == level_) return deflateReset(&stream_);
    if (ready_) deflateEnd(&stream_);
    ready_ = false;
    stream_ = {};
    const int rc = deflateInit(&stream_, level);
    if (rc != Z_OK) return rc;
    ready_ = true;
    level_ = level;
    return Z_OK;
  }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  int level_ = 0;
  bool ready_ = false;
};

}  // namespace

bool CompressBuffer(std::string_view input, Bytes& output, int level) {
  const size_t n = input.size();
  if (n == 0) return false;
  // The prefix is a signed 32-bit length, and zlib's lengths are uLong (32 bits on Windows).
  if (n > static_cast<size_t>(INT32_MAX)) {
    output.clear();
    SetLastError(Z_BUF_ERROR);
    return false;
  }
  thread_local DeflateStream deflater;
  int rc = deflater.Start(level);
  if (rc == Z_OK) {
    z_stream& stream = deflater.stream();
    // Deflate writes straight behind the prefix; the bound is deflate's own worst case, so one
    // call finishes the stream.
    const uLong bound = deflateBound(&stream, static_cast<uLong>(n));
    output.resize(4 + static_cast<size_t>(bound));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(n);
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + 4);
    stream.avail_out = static_cast<uInt>(bound);
    rc = deflate(&stream, Z_FINISH);
    if (rc == Z_STREAM_END) {
      output.resize(4 + static_cast<size_t>(stream.total_out));
      StoreI32(output.data(), static_cast<int32_t>(n));
      return true;
    }
    if (rc == Z_OK) rc = Z_BUF_ERROR;  // the stream did not finish in the room given
  }
  output.clear();
  SetLastError(rc);
  return false;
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
