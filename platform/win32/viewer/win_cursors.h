// WinCursors: the support side's cursors: the system's predefined cursors by identifier, and the
// cursor the viewer window shows (read by the window when the pointer is over it). Cursors made
// from received images are not built yet: the viewer then keeps the predefined cursor.
// Threading: thread-safe. Lifetime: the platform's.
#pragma once

#include <atomic>

#include "core/viewer/cursor_display_port.h"

namespace qs {

class WinCursors final : public CursorDisplayPort {
 public:
  CursorHandle LoadPredefinedCursor(int32_t id) override;
  CursorHandle MakeCursor(const CursorImage&) override { return 0; }
  void DestroyCursor(CursorHandle) override {}
  void SetViewerCursor(CursorHandle cursor) override { viewer_cursor_ = cursor; }
  CursorHandle ViewerCursor() const { return viewer_cursor_; }

 private:
  std::atomic<CursorHandle> viewer_cursor_{0};
};

}  // namespace qs
