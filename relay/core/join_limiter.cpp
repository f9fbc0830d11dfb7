/*
 * Counts failed joins per source key and holds an expiry time for blocking each key. RecordFailure
 * keeps each key's failures within a sliding window. Reaching the limit clears the count and
 * blocks the key until now + cooloff, which Blocked then reports. Prune drops keys that are
 * neither blocked nor holding recent failures. A limit of 0 or less turns every method but Prune
 * into a no-op.
 */
#include "relay/core/join_limiter.h"

namespace qs::relay {

JoinLimiter::JoinLimiter(int limit, Duration window, Duration cooloff, size_t max_tracked)
    : limit_(limit), window_(window), cooloff_(cooloff), max_tracked_(max_tracked) {}

bool JoinLimiter::Blocked(const std::string& source, TimePoint now) const {
  // With the limiter turned off, no source is ever blocked.
  if (limit_ <= 0) return false;
  auto it = entries_.find(source);
  return it != entries_.end() && now < it->second.blocked_until;
}

bool JoinLimiter::RecordFailure(const std::string& source, TimePoint now) {
  if (limit_ <= 0) return false;
  auto it = entries_.find(source);
  if (it == entries_.end()) {
    // The map is pruned only when a new key would exceed max_tracked. Known keys never trigger
    // pruning or eviction.
    if (entries_.size() >= max_tracked_) Prune(now);
    if (entries_.size() >= max_tracked_) {
      // Still full of active addresses: forget the one whose last failure is oldest.
      auto oldest = entries_.begin();
      // Linear scan over all entries, run only when pruning freed nothing.
      for (auto e = entries_.begin(); e != entries_.end(); ++e) {
        if (e->second.last_failure < oldest->second.last_failure) oldest = e;
      }
      entries_.erase(oldest);
    }
    it = entries_.emplace(source, Entry{}).first;
  }
  Entry& entry = it->second;
  // Failures that have left the window are dropped. With a 60 s window, a failure at t = 0 still
  // counts at t = 59 s and is gone at t = 60 s.
  while (!entry.failures.empty() && entry.failures.front() + window_ <= now) {
    entry.failures.pop_front();
  }
  entry.failures.push_back(now);
  entry.last_failure = now;
  if (static_cast<int>(entry.failures.size()) < limit_) return false;
  // The count restarts, so after the cooloff the source again needs `limit` new failures to be
  // blocked.
  entry.failures.clear();
  entry.blocked_until = now + cooloff_;
  return true;
}

// An entry is idle once its block has ended and its newest failure is at least one window old.
bool JoinLimiter::Idle(const Entry& entry, TimePoint now) const {
  return now >= entry.blocked_until &&
         (entry.failures.empty() || entry.failures.back() + window_ <= now);
}

void JoinLimiter::Prune(TimePoint now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = Idle(it->second, now) ? entries_.erase(it) : std::next(it);
  }
}

}  // namespace qs::relay
