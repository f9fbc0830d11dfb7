// RemoteCursors: the support side's part of the cursor report. It turns MSG_CURSOR_SHAPE and
// MSG_CURSOR_IMAGE into the viewer window's cursor, keeping every received image with the
// cursor made from it; at the end of a role run the cursors are destroyed and the table emptied.
// Threading: the receive (or playback) thread calls the handlers; Release runs at the end of the
// support role after the receive side stopped dispatching. The display port must outlive it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/screen/cursor_image.h"
#include "core/viewer/cursor_display_port.h"

namespace qs {

class RemoteCursors {
 public:
  explicit RemoteCursors(CursorDisplayPort& display) : display_(display) {}
  ~RemoteCursors() { Release(); }
  RemoteCursors(const RemoteCursors&) = delete;
  RemoteCursors& operator=(const RemoteCursors&) = delete;

  // MSG_CURSOR_SHAPE: 0 is ignored; below 40000 a predefined cursor, otherwise the cursor of
  // table entry id - 40000 (none when the entry was never received).
  void OnCursorShape(int32_t id);
  // MSG_CURSOR_IMAGE: keeps the image at `index` and shows it at once. An index outside the
  // table's bounds is refused.
  bool OnCursorImage(int32_t index, std::string_view image);
  // Destroys every cursor made from a received image and empties the table.
  void Release();

  // The identifier last shown (CURSOR_IMAGE_ID_BASE + index for an image), 0 before any.
  int32_t shown_id() const { return shown_id_; }
  const CursorImageTable& table() const { return table_; }

 private:
  CursorDisplayPort& display_;
  CursorImageTable table_;
  std::vector<CursorHandle> handles_;  // by table index; 0 where none was made
  int32_t shown_id_ = 0;
};

}  // namespace qs
