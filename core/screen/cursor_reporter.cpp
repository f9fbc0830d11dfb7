/*
 * Maps a window class to the arrow or I-beam cursor and reports the pointer's shape and position
 * to the peer. ReportCursorShape loads the predefined cursor handles once, then acts only when the
 * current handle changes. It resolves an identifier from a predefined cursor, then from the window
 * class when the image is unreadable, then from the image table. A table miss appends the image
 * and sends it instead of a shape. A shape message goes out only when the identifier differs from
 * the last one sent.
 */
#include "core/screen/cursor_reporter.h"

#include <cctype>

#include "core/session/peer_message.h"

namespace qs {

int32_t StandardCursorForClass(std::string_view class_name) {
  constexpr int32_t kArrow = FIRST_PREDEFINED_CURSOR;  // 32512
  constexpr int32_t kIBeam = FIRST_PREDEFINED_CURSOR + 1;
  const auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(a[i])) !=
          std::tolower(static_cast<unsigned char>(b[i]))) {
        return false;
      }
    }
    return true;
  };
  const bool text = same(class_name, "Edit") ||
                    (class_name.size() >= 8 && same(class_name.substr(0, 8), "RichEdit"));
  return text ? kIBeam : kArrow;
}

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
    // Zero handles are skipped, so a predefined cursor that could not be loaded never matches a
    // current handle of 0.
    if (predefined_[i] != 0 && predefined_[i] == current) {
      id = FIRST_PREDEFINED_CURSOR + static_cast<int32_t>(i);
      break;
    }
  }
  std::optional<CursorImage> readable;
  if (id == CURSOR_ID_NONE) {
    readable = screen_.MakeCursorImage(current);
    // An unreadable cursor takes the standard shape of the control under the pointer.
    if (!readable) {
      if (const auto class_name = screen_.WindowClassUnderPointer()) {
        id = StandardCursorForClass(*class_name);
      }
    }
  }
  if (id == CURSOR_ID_NONE) {
    // A shape the system does not predefine; one whose icon information is unreadable and
    // whose control is unknown is sent as an all-zero (empty) image.
    const CursorImage image = readable.value_or(CursorImage{});
    if (const auto index = table_.Find(image)) {
      // For example, table entry 3 is named 40003.
      id = CURSOR_IMAGE_ID_BASE + *index;
    } else {
      const int32_t index_sent = table_.Append(image);
      Bytes& message = ScratchMessageBuffer();
      BuildCursorImage(message, index_sent, image.Bytes());
      sender_.SendToPeer(message);
      // Resetting to -1 makes the next resolved identifier be sent even if it equals the one sent
      // before this image.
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
  // The first call always sends, because last_position_ starts empty.
  if (!force && last_position_ == position) return;
  Bytes& message = ScratchMessageBuffer();
  BuildCursorPosition(message, static_cast<int16_t>(position.x), static_cast<int16_t>(position.y));
  sender_.SendToPeer(message);
  last_position_ = position;
}

}  // namespace qs
