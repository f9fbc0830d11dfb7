// The input-locked indicator: while remote input is locked, a small dark red shape shows the
// customer where the support user's pointer is. LockedIndicatorTarget is where it should be;
// the receive thread sets it (through the pointer port) and the indicator's own 250 ms timer
// follows it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/win32/base/handles.h"
#include "platform/win32/base/window.h"

namespace qs {

// A screen point written by one thread and read by another. Thread-safe (one atomic word);
// lives as long as the platform.
class LockedIndicatorTarget {
 public:
  void Set(int x, int y);
  // Nothing until the first Set.
  std::optional<POINT> Get() const;

 private:
  static constexpr uint64_t kUnset = ~uint64_t{0};
  std::atomic<uint64_t> packed_{kUnset};
};

// The indicator's window: a captionless, always-on-top popup owned by `owner`, shaped like the
// program's bitmap BMP_MAIN (an arrow when the program carries none) and placed with its
// top-left corner on the target (the screen's centre until a target is known).
// Threading: made, used and destroyed on the owner's thread. Lifetime: the target must outlive
// it; destroying it removes the window.
class LockedIndicator final : public Window {
 public:
  explicit LockedIndicator(const LockedIndicatorTarget* target);
  ~LockedIndicator() override;

  bool Show(HWND owner);

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void FollowTarget();

  const LockedIndicatorTarget* target_;
  GdiRegion shape_;  // a copy of the window's region, for the outline
  SIZE size_{};
};

}  // namespace qs
