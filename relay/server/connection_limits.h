// Limits on open client connections, in all and per source address.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "relay/core/relay_link.h"

namespace qs::relay {

// The relay's view of a peer address: IPv4-mapped IPv6 addresses count as IPv4, other IPv6
// addresses are limited per /64 (one subscriber's usual share).
SourceAddress MakeSourceAddress(const boost::asio::ip::address& address);

// Thread-safe. Slots release themselves; the limits object must outlive them.
class ConnectionLimits {
 public:
  enum class Refusal { kTotal, kPerAddress };

  class Slot {
   public:
    Slot() = default;
    Slot(ConnectionLimits* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    Slot(Slot&& other) noexcept : owner_(other.owner_), key_(std::move(other.key_)) {
      other.owner_ = nullptr;
    }
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { Release(); }
    void Release();

   private:
    ConnectionLimits* owner_ = nullptr;
    std::string key_;
  };

  ConnectionLimits(size_t max_total, size_t max_per_address)
      : max_total_(max_total), max_per_address_(max_per_address) {}

  // A slot for one more connection from `key`, or the reason there is none.
  std::optional<Slot> TryAcquire(const std::string& key, Refusal* refusal);
  size_t total() const;

 private:
  void Release(const std::string& key);

  const size_t max_total_;
  const size_t max_per_address_;
  mutable std::mutex lock_;
  size_t total_ = 0;
  std::unordered_map<std::string, size_t> per_address_;
};

}  // namespace qs::relay
