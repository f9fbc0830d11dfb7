#include "core/screen/cursor_reporter.h"

#include "core/session/peer_message.h"

namespace qs {

CursorReporter::CursorReporter(ScreenPort& screen, PeerMessageSender& sender)
    : screen_(screen), sender_(sender) {}

void CursorReporter::ReportCursorShape() {
  if (predefined_.empty()) {
    predefined_.reserve(PREDEFINED_CURSOR_COUNT);
    for (int32_t id = FIRST_PREDEFINED_CURSOR; id <= LAST_PREDEFINED_CURSOR; ++id) {
      predefined_.push_back(screen_.PredefinedCursor(id));
    }
  }
  const CursorHandle current = screen_.CurrentCursor();
  if (current == last_handle_) return;
  last_handle_ = current;

  int32_t id = CURSOR_ID_NONE;
  for (size_t i = 0; i < predefined_.size(); ++i) {
    if (predefined_[i] != 0 && predefined_[i] == current) {
      id = FIRST_PREDEFINED_CURSOR + static_cast<int32_t>(i);
      break;
    }
  }
  if (id == CURSOR_ID_NONE) {
    // A shape the system does not predefine; one whose icon information is unreadable is sent
    // as an all-zero (empty) image.
    const CursorImage image = screen_.MakeCursorImage(current).value_or(CursorImage{});
    if (const auto index = table_.Find(image)) {
      id = CURSOR_IMAGE_ID_BASE + *index;
    } else {
      const int32_t index_sent = table_.Append(image);
      Bytes& message = ScratchMessageBuffer();
      BuildCursorImage(message, index_sent, image.Bytes());
      sender_.SendToPeer(message);
      last_id_sent_ = -1;  // the support side shows the new image at once
      return;
    }
  }
  if (id != last_id_sent_) {
    Bytes& message = ScratchMessageBuffer();
    BuildCursorShape(message, id);
    sender_.SendToPeer(message);
    last_id_sent_ = id;
  }
}

void CursorReporter::ReportPointerPosition(bool force) {
  const ScreenPoint position = screen_.PointerPosition();
  if (!force && last_position_ == position) return;
  Bytes& message = ScratchMessageBuffer();
  BuildCursorPosition(message, static_cast<int16_t>(position.x), static_cast<int16_t>(position.y));
  sender_.SendToPeer(message);
  last_position_ = position;
}

}  // namespace qs
