/*
 * Keeps the silence deadline and the time the active notice was last shown, fed by data arrivals
 * and timer ticks.
 */
#include "core/viewer/link_liveness.h"

namespace qs {

std::optional<LinkNotice> LinkLiveness::DataArrived(Clock::time_point now, bool halted) {
  silence_due_ = now + LINK_SILENCE_TIMEOUT;
  // Data at 0 s shows the active text; data at 4 s only moves the deadline; data at 6 s shows it
  // again.
  if (data_seen_ && active_shown_at_ && now - *active_shown_at_ <= LINK_ACTIVE_REPEAT) {
    return std::nullopt;
  }
  data_seen_ = true;
  active_shown_at_ = now;
  if (halted) return std::nullopt;
  return LinkNotice{TEXT_CONNECTION_ACTIVE, false};
}

std::optional<LinkNotice> LinkLiveness::Tick(Clock::time_point now, bool halted) {
  if (!silence_due_ || now < *silence_due_) return std::nullopt;
  silence_due_.reset();
  if (!data_seen_ || halted) return std::nullopt;
  // Clearing this lets the next data show the active text at once.
  data_seen_ = false;
  return LinkNotice{TEXT_CONNECTION_BROKEN, true};
}

}  // namespace qs
