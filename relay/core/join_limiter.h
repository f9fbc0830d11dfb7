// Counts failed joins (unknown or full sessions) per source address and blocks an address that
// fails too often, so that the 90,000 session IDs cannot be walked.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>

namespace qs::relay {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// An address that reaches `limit` failures within `window` is refused for `cooloff`. Addresses
// are the keys the server gives (IPv6 grouped by /64). At most `max_tracked` addresses are kept;
// the quietest are forgotten first. Not locked: used under the Relay's lock.
class JoinLimiter {
 public:
  JoinLimiter(int limit, Duration window, Duration cooloff, size_t max_tracked = 100000);

  bool Blocked(const std::string& source, TimePoint now) const;
  // Counts one failed join; true when this failure starts a cooling-off period.
  bool RecordFailure(const std::string& source, TimePoint now);
  // Forgets addresses with no failure inside the window and no running block.
  void Prune(TimePoint now);
  size_t tracked() const { return entries_.size(); }

 private:
  struct Entry {
    std::deque<TimePoint> failures;  // inside the window, oldest first
    TimePoint blocked_until{};
    TimePoint last_failure{};
  };
  bool Idle(const Entry& entry, TimePoint now) const;

  int limit_;
  Duration window_;
  Duration cooloff_;
  size_t max_tracked_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace qs::relay
