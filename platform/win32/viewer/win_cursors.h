// WinCursors: the support side's cursors: the system's predefined cursors by identifier, cursors
// made from received images, and the cursor the viewer window shows (read by the window when the
// pointer is over it).
// Threading: thread-safe. Lifetime: the platform's; cursors it made are destroyed through
// DestroyCursor by their owner (the remote cursor table).
#pragma once

#include <atomic>

#include "core/viewer/cursor_display_port.h"

namespace qs {

class WinCursors final : public CursorDisplayPort {
 public:
  CursorHandle LoadPredefinedCursor(int32_t id) override;
  // A cursor from the image's 32 x 64 mask (AND over XOR for a monochrome cursor, the top half
  // for a colour one) and, when it has one, its 24-bit colour bits; 0 when it cannot be made.
  CursorHandle MakeCursor(const CursorImage& image) override;
  void DestroyCursor(CursorHandle cursor) override;
  void SetViewerCursor(CursorHandle cursor) override { viewer_cursor_ = cursor; }
  CursorHandle ViewerCursor() const { return viewer_cursor_; }

 private:
  std::atomic<CursorHandle> viewer_cursor_{0};
};

}  // namespace qs
