/*
 * Counts open client connections per source key and in total, under one mutex. MakeSourceAddress
 * builds the key. TryAcquire checks both limits and hands out a move-only Slot. The Slot gives its
 * count back through the private Release when it is released or destroyed, and a moved-from Slot
 * gives nothing back.
 */
#include "relay/server/connection_limits.h"

#include <cstdio>

namespace qs::relay {

SourceAddress MakeSourceAddress(const boost::asio::ip::address& address) {
  SourceAddress source;
  boost::asio::ip::address_v4 v4;
  bool is_v4 = address.is_v4();
  if (is_v4) {
    v4 = address.to_v4();
  } else if (address.to_v6().is_v4_mapped()) {
    v4 = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    is_v4 = true;
  }
  if (is_v4) {
    source.text = source.key = v4.to_string();
    const auto bytes = v4.to_bytes();
    for (size_t i = 0; i < 4; ++i) source.ipv4[i] = bytes[i];
    return source;
  }
  source.text = address.to_string();
  auto bytes = address.to_v6().to_bytes();
  for (size_t i = 8; i < 16; ++i) bytes[i] = 0;
  source.key = boost::asio::ip::address_v6(bytes).to_string() + "/64";
  return source;
}

// The slot being assigned to releases its own count first, so that count is not lost. Clearing
// other means its destructor releases nothing.
ConnectionLimits::Slot& ConnectionLimits::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = other.owner_;
    key_ = std::move(other.key_);
    other.owner_ = nullptr;
  }
  return *this;
}

void ConnectionLimits::Slot::Release() {
  if (owner_) owner_->Release(key_);
  owner_ = nullptr;
}

// A limit of 0 means no limit. refusal is written only on refusal. The total is checked before the
// map lookup, and a per-address refusal needs an existing count, so refusals never leave zero
// entries behind.
std::optional<ConnectionLimits::Slot> ConnectionLimits::TryAcquire(const std::string& key,
                                                                   Refusal* refusal) {
  std::lock_guard<std::mutex> guard(lock_);
  if (max_total_ && total_ >= max_total_) {
    *refusal = Refusal::kTotal;
    return std::nullopt;
  }
  size_t& count = per_address_[key];
  if (max_per_address_ && count >= max_per_address_) {
    *refusal = Refusal::kPerAddress;
    return std::nullopt;
  }
  ++count;
  ++total_;
  return Slot(this, key);
}

// An unknown key is ignored. Erasing an entry when it reaches zero keeps the map limited to
// addresses with open connections.
void ConnectionLimits::Release(const std::string& key) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = per_address_.find(key);
  if (it == per_address_.end()) return;
  if (--it->second == 0) per_address_.erase(it);
  --total_;
}

size_t ConnectionLimits::total() const {
  std::lock_guard<std::mutex> guard(lock_);
  return total_;
}

}  // namespace qs::relay
