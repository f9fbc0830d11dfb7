/*
 * Maps cursor messages to platform cursors. handles_ runs parallel to the image table, so a slot's
 * cursor is rebuilt when its image is replaced, and Release frees both together.
 */
#include "core/viewer/remote_cursors.h"

#include <string>

#include "core/diag/transfer_log.h"

namespace qs {

void RemoteCursors::OnCursorShape(int32_t id) {
  if (id == CURSOR_ID_NONE) return;
  CursorHandle cursor = 0;
  // Every id below the base is passed to the platform, negative ones included.
  if (id < CURSOR_IMAGE_ID_BASE) {
    cursor = display_.LoadPredefinedCursor(id);
  } else if (const int64_t index = static_cast<int64_t>(id) - CURSOR_IMAGE_ID_BASE;
             index < static_cast<int64_t>(handles_.size())) {
    cursor = handles_[static_cast<size_t>(index)];
  }
  // An image id that was never received sets no cursor, yet shown_id_ still records it.
  display_.SetViewerCursor(cursor);
  shown_id_ = id;
}

bool RemoteCursors::OnCursorImage(int32_t index, std::string_view image) {
  const CursorImage received = CursorImage::FromBytes(image);
  if (!table_.Store(index, received)) {
    WriteLog("Ignored cursor image with index " + std::to_string(index));
    return false;
  }
  const size_t slot = static_cast<size_t>(index);
  // Grows the table with zero slots, so gaps stay without a cursor.
  if (handles_.size() <= slot) handles_.resize(slot + 1, 0);
  // The old cursor in the slot is destroyed before it is replaced.
  if (handles_[slot] != 0) display_.DestroyCursor(handles_[slot]);
  handles_[slot] = display_.MakeCursor(received);
  display_.SetViewerCursor(handles_[slot]);
  shown_id_ = CURSOR_IMAGE_ID_BASE + index;
  return true;
}

void RemoteCursors::Release() {
  // The window's cursor is cleared first so that no destroyed handle stays in use.
  display_.SetViewerCursor(0);
  for (CursorHandle cursor : handles_) {
    if (cursor != 0) display_.DestroyCursor(cursor);
  }
  handles_.clear();
  table_.Clear();
  shown_id_ = 0;
}

}  // namespace qs
