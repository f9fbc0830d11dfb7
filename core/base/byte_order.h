// Little-endian field access for wire and file records.
// Every record in this program uses little-endian integers at fixed offsets; these helpers
// read and write them without alignment or aliasing assumptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qs {

using Bytes = std::string;  // byte strings travel as std::string (binary-safe)

inline uint16_t LoadU16(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t LoadU32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline int32_t LoadI32(const void* p) { return static_cast<int32_t>(LoadU32(p)); }
inline uint64_t LoadU64(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<uint64_t>(LoadU32(b)) | (static_cast<uint64_t>(LoadU32(b + 4)) << 32);
}
inline double LoadF64(const void* p) {
  uint64_t v = LoadU64(p);
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

inline void StoreU16(void* p, uint16_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
}
inline void StoreU32(void* p, uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
  b[2] = static_cast<unsigned char>(v >> 16);
  b[3] = static_cast<unsigned char>(v >> 24);
}
inline void StoreI32(void* p, int32_t v) { StoreU32(p, static_cast<uint32_t>(v)); }
inline void StoreU64(void* p, uint64_t v) {
  auto* b = static_cast<unsigned char*>(p);
  StoreU32(b, static_cast<uint32_t>(v));
  StoreU32(b + 4, static_cast<uint32_t>(v >> 32));
}
inline void StoreF64(void* p, double d) {
  uint64_t v;
  std::memcpy(&v, &d, sizeof v);
  StoreU64(p, v);
}

// Bounds-checked reader over a received byte range. Every Read* returns false (and leaves the
// output untouched) when the field would reach past the end; callers check before using a field.
class ByteReader {
 public:
  ByteReader(const void* data, size_t size)
      : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  explicit ByteReader(std::string_view s) : ByteReader(s.data(), s.size()) {}

  size_t size() const { return size_; }
  bool Has(size_t offset, size_t width) const {
    return offset <= size_ && width <= size_ - offset;
  }
  bool U16(size_t offset, uint16_t& out) const {
    if (!Has(offset, 2)) return false;
    out = LoadU16(data_ + offset);
    return true;
  }
  bool U32(size_t offset, uint32_t& out) const {
    if (!Has(offset, 4)) return false;
    out = LoadU32(data_ + offset);
    return true;
  }
  bool I32(size_t offset, int32_t& out) const {
    if (!Has(offset, 4)) return false;
    out = LoadI32(data_ + offset);
    return true;
  }
  bool F64(size_t offset, double& out) const {
    if (!Has(offset, 8)) return false;
    out = LoadF64(data_ + offset);
    return true;
  }
  // A fixed-width, NUL-terminated, zero-filled text field: the text up to the first NUL.
  bool Text(size_t offset, size_t width, std::string& out) const {
    if (!Has(offset, width)) return false;
    const auto* p = reinterpret_cast<const char*>(data_ + offset);
    size_t n = 0;
    while (n < width && p[n] != '\0') ++n;
    out.assign(p, n);
    return true;
  }
  const unsigned char* data() const { return data_; }

 private:
  const unsigned char* data_;
  size_t size_;
};

// Writes a fixed-width text field: cut when longer, zero-filled, always NUL-terminated.
inline void StoreText(void* p, size_t width, std::string_view text) {
  auto* b = static_cast<char*>(p);
  std::memset(b, 0, width);
  if (width == 0) return;
  size_t n = text.size() < width - 1 ? text.size() : width - 1;
  if (n != 0) std::memcpy(b, text.data(), n);  // empty views may carry a null pointer
}

}  // namespace qs
