// Growable byte buffer with its own lock. Capacity grows in steps of `growth` above the new
// length; Consume drops leading bytes and shrinks back to the initial capacity when emptied.
// Thread-safe: every member takes the buffer's lock; Lock() exposes it for compound operations.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace qs {

class ByteBuffer {
 public:
  explicit ByteBuffer(size_t initial = 1000, size_t growth = 1000)
      : initial_(initial), growth_(growth ? growth : 1) {
    data_.reserve(initial_);
  }

  void Append(std::string_view bytes) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    size_t need = data_.size() + bytes.size();
    if (need > data_.capacity()) data_.reserve((need / growth_ + 1) * growth_);
    data_.append(bytes);
  }
  void Consume(size_t n) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (n >= data_.size()) {
      data_.clear();
      data_.shrink_to_fit();
      data_.reserve(initial_);
    } else {
      data_.erase(0, n);
    }
  }
  size_t Size() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return data_.size();
  }
  std::string Copy() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return data_;
  }
  // For callers that parse in place: hold Lock() while using View().
  std::recursive_mutex& Lock() const { return mutex_; }
  std::string_view View() const { return data_; }

 private:
  mutable std::recursive_mutex mutex_;
  const size_t initial_;
  const size_t growth_;
  std::string data_;
};

}  // namespace qs
