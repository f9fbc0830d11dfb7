/*
 * Turns viewer mouse and key messages into InputEvents and sends them. Mouse actions pick a flag
 * set and client points are mapped to customer pixels. Keys lose the system keys and auto-repeats.
 * The last position that went out suppresses moves that would not change anything.
 */
#include "core/input/viewer_input_capture.h"

namespace qs {
namespace {

constexpr uint32_t POSITIONED = MOUSE_ABSOLUTE | MOUSE_MOVE;

std::optional<uint32_t> MouseFlagsFor(ViewerMouseAction action) {
  switch (action) {
    case ViewerMouseAction::kMove:
      return POSITIONED;
    case ViewerMouseAction::kLeftDown:
      return POSITIONED | MOUSE_LEFT_DOWN;
    case ViewerMouseAction::kLeftUp:
      return POSITIONED | MOUSE_LEFT_UP;
    case ViewerMouseAction::kLeftDoubleClick:
      return POSITIONED | MOUSE_LEFT_DOWN | MOUSE_LEFT_UP;
    case ViewerMouseAction::kRightDown:
    case ViewerMouseAction::kRightDoubleClick:  // the second press of a right double click
      return POSITIONED | MOUSE_RIGHT_DOWN;
    case ViewerMouseAction::kRightUp:
      return POSITIONED | MOUSE_RIGHT_UP;
    case ViewerMouseAction::kWheel:
      // The wheel event has no move bit, so sending it never updates pointer_.
      return MOUSE_WHEEL;
    case ViewerMouseAction::kMiddle:
      return std::nullopt;
  }
  // Reached only for a value outside the enumerators.
  return std::nullopt;
}

}  // namespace

std::optional<InputEvent> ViewerInputCapture::EventFor(const ViewerMouseMessage& message) const {
  const std::optional<uint32_t> flags = MouseFlagsFor(message.action);
  if (!flags) return std::nullopt;
  const std::optional<ScreenPoint> at = map_to_remote_(message.x, message.y);
  // When the point cannot be mapped (no remote screen shown), even a wheel event is dropped.
  if (!at) return std::nullopt;
  const int wheel = message.action == ViewerMouseAction::kWheel ? message.wheel : 0;
  return InputEvent::Mouse(at->x, at->y, *flags, wheel);
}

std::optional<InputEvent> ViewerInputCapture::EventFor(const ViewerKeyMessage& message) {
  switch (message.virtual_key) {
    case VK_LEFT_WINDOWS_KEY:
    case VK_RIGHT_WINDOWS_KEY:
    case VK_APPLICATIONS_KEY:
      return std::nullopt;
    default:
      break;
  }
  // Repeated downs are dropped, but an up is always sent, so the key is released on the customer.
  if (!message.up && message.repeat) return std::nullopt;
  uint32_t flags = message.extended ? KEY_EXTENDED : 0;
  if (message.up) flags |= KEY_UP;
  return InputEvent::Key(message.virtual_key, flags);
}

bool ViewerInputCapture::Mouse(const ViewerMouseMessage& message) {
  const std::optional<InputEvent> event = EventFor(message);
  if (!event) return false;
  const ScreenPoint at{event->x, event->y};
  const bool move_only = message.action == ViewerMouseAction::kMove;
  // Only plain moves are suppressed; a click at the current position still goes out.
  if (move_only && pointer_ == at) return false;  // the pointer is there already
  if (!send_(*event)) return false;
  // pointer_ changes only after a successful send, so a move dropped on a busy link is retried by
  // the next move to that point.
  if ((event->mouse_flags & MOUSE_MOVE) != 0) pointer_ = at;
  return true;
}

bool ViewerInputCapture::Key(const ViewerKeyMessage& message) {
  const std::optional<InputEvent> event = EventFor(message);
  return event && send_(*event);
}

}  // namespace qs
