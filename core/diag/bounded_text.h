// Text built in storage the caller provides, for code that must not allocate (the crash filter
// runs in a process whose heap may be broken). Appends that do not fit are cut; the text stays
// NUL-terminated. Threading: a plain value; use from one thread at a time. Lifetime: refers to
// the caller's storage, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qs {

class BoundedText {
 public:
  // `storage` must hold at least one character (the terminating NUL).
  explicit BoundedText(std::span<char> storage) : storage_(storage) { storage_[0] = '\0'; }

  void Append(std::string_view text) {
    const size_t room = storage_.size() - 1 - size_;
    const size_t count = text.size() < room ? text.size() : room;
    for (size_t i = 0; i < count; ++i) storage_[size_ + i] = text[i];
    size_ += count;
    storage_[size_] = '\0';
  }
  void AppendDecimal(uint64_t value) { AppendInBase(value, 10); }
  // Upper-case hexadecimal without leading zeros.
  void AppendHex(uint64_t value) { AppendInBase(value, 16); }
  void Clear() {
    size_ = 0;
    storage_[0] = '\0';
  }

  std::string_view View() const { return {storage_.data(), size_}; }
  const char* CStr() const { return storage_.data(); }
  size_t Size() const { return size_; }

 private:
  void AppendInBase(uint64_t value, unsigned base) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char digits[24];
    size_t count = 0;
    do {
      digits[sizeof digits - 1 - count++] = kDigits[value % base];
      value /= base;
    } while (value != 0);
    Append({digits + sizeof digits - count, count});
  }

  std::span<char> storage_;
  size_t size_ = 0;
};

}  // namespace qs
