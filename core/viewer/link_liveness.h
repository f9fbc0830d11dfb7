// LinkLiveness: the viewer's display of whether data still arrives. Each data-arrived
// notification restarts a six-second silence timer and shows "Connection is active." when the
// link was last shown as broken or that text was shown more than five seconds ago; when the
// timer runs out, "Connection broken, please wait ..." is shown once with the attention flag.
// Nothing is shown while the session is halted (the halt notice stays).
// Time comes in as arguments, so the window drives it from its own timer and tests from a fake
// clock. Threading: one thread (the window's). Lifetime: one per viewer window.
#pragma once

#include <chrono>
#include <optional>

#include "core/ui/localized_texts.h"

namespace qs {

inline constexpr TextId TEXT_CONNECTION_ACTIVE = 43;
inline constexpr TextId TEXT_CONNECTION_BROKEN = 44;
inline constexpr std::chrono::milliseconds LINK_SILENCE_TIMEOUT{6000};
inline constexpr std::chrono::milliseconds LINK_ACTIVE_REPEAT{5000};

// A status text (table B) for the viewer's status line.
struct LinkNotice {
  TextId text = 0;
  bool attention = false;
  bool operator==(const LinkNotice&) const = default;
};

class LinkLiveness {
 public:
  using Clock = std::chrono::steady_clock;

  // The data-arrived notification at `now`; the text to show, if any.
  std::optional<LinkNotice> DataArrived(Clock::time_point now, bool halted);
  // A tick of the window's timer: once the silence timer ran out, the broken-link text (if the
  // link was shown as alive and the session is not halted); the timer stops either way.
  std::optional<LinkNotice> Tick(Clock::time_point now, bool halted);
  // When the silence timer runs out; nothing while it is stopped.
  std::optional<Clock::time_point> silence_due() const { return silence_due_; }
  // gDataSeen: data arrived since the broken-link notice.
  bool data_seen() const { return data_seen_; }

 private:
  bool data_seen_ = false;
  std::optional<Clock::time_point> active_shown_at_;
  std::optional<Clock::time_point> silence_due_;
};

}  // namespace qs
