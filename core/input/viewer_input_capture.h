// ViewerInputCapture: turns the support user's mouse and keyboard messages in the viewer window
// into InputEvents for the customer. Client points become customer screen pixels through the
// view's mapping; a held key is sent once (no repeats); a double click goes as one event with
// left down and left up; the wheel carries its amount. The middle button, the Windows and
// Applications keys, and moves to where the customer's pointer already is are not sent.
// Threading: the viewer window's thread. Lifetime: one per viewer window; the functions'
// targets must outlive it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/input/input_event.h"
#include "core/screen/screen_port.h"

namespace qs {

enum class ViewerMouseAction {
  kMove,
  kLeftDown,
  kLeftUp,
  kLeftDoubleClick,
  kRightDown,
  kRightUp,
  kRightDoubleClick,
  kMiddle,  // any middle-button message
  kWheel,
};

// A mouse message at a client point of the viewer; `wheel` is the wheel's amount (120 a notch).
struct ViewerMouseMessage {
  ViewerMouseAction action = ViewerMouseAction::kMove;
  int x = 0;
  int y = 0;
  int wheel = 0;
};

// A key or system key message: `repeat` when the key was already down (auto-repeat),
// `extended` from the message's extended-key bit.
struct ViewerKeyMessage {
  uint16_t virtual_key = 0;
  bool up = false;
  bool repeat = false;
  bool extended = false;
};

// Keys that stay with the support user's own desktop.
constexpr uint16_t VK_LEFT_WINDOWS_KEY = 0x5B;
constexpr uint16_t VK_RIGHT_WINDOWS_KEY = 0x5C;
constexpr uint16_t VK_APPLICATIONS_KEY = 0x5D;

class ViewerInputCapture {
 public:
  // `map_to_remote` gives the customer pixel of a client point (nothing while no remote screen
  // is shown); `send` sends an event (pointer moves paced and dropped when the link is busy)
  // and tells whether it went out.
  using MapToRemote = std::function<std::optional<ScreenPoint>(int x, int y)>;
  using Send = std::function<bool(const InputEvent& event)>;
  ViewerInputCapture(MapToRemote map_to_remote, Send send)
      : map_to_remote_(std::move(map_to_remote)), send_(std::move(send)) {}

  // The event for a message, if it is one to send; nothing for the others.
  std::optional<InputEvent> EventFor(const ViewerMouseMessage& message) const;
  static std::optional<InputEvent> EventFor(const ViewerKeyMessage& message);

  // Sends the event for a message, if any. True when an event went out.
  bool Mouse(const ViewerMouseMessage& message);
  bool Key(const ViewerKeyMessage& message);

 private:
  MapToRemote map_to_remote_;
  Send send_;
  // Where the last event that went out left the customer's pointer.
  std::optional<ScreenPoint> pointer_;
};

}  // namespace qs
