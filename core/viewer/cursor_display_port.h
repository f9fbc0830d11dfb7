// CursorDisplayPort: the platform's cursors, as the support side's remote cursor needs them:
// predefined system cursors, cursors made from a received image, and the viewer window's class
// cursor. Called on the receive (or playback) thread; implementations are thread-safe.
#pragma once

#include <cstdint>

#include "core/screen/cursor_image.h"

namespace qs {

class CursorDisplayPort {
 public:
  virtual ~CursorDisplayPort() = default;
  // A predefined system cursor (32512 to 32651 on Windows); 0 when there is none.
  virtual CursorHandle LoadPredefinedCursor(int32_t id) = 0;
  // MakeCursor: a cursor from the image's mask and colour bits and hot spot; 0 on failure.
  virtual CursorHandle MakeCursor(const CursorImage& image) = 0;
  virtual void DestroyCursor(CursorHandle cursor) = 0;
  // Makes `cursor` the viewer window's class cursor (0: none is shown).
  virtual void SetViewerCursor(CursorHandle cursor) = 0;
};

}  // namespace qs
