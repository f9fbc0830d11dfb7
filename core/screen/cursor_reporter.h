// CursorReporter: the customer's report of the pointer. The captured picture never holds the
// pointer, so its position travels as MSG_CURSOR_POSITION and its shape as the identifier of a
// predefined system cursor (MSG_CURSOR_SHAPE); any other shape is sent once as a CursorImage
// (MSG_CURSOR_IMAGE) and afterwards named by 40000 plus its table index.
// Threading: capture thread only. One reporter per customer role run, so a new run sends its
// images again; the screen and sender must outlive it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/screen/cursor_image.h"
#include "core/screen/screen_port.h"
#include "core/session/peer_message_sender.h"

namespace qs {

// The predefined cursor a control of `class_name` shows by default: the I-beam over edit
// controls, else the arrow. Stands in for a cursor whose image cannot be read (under Wine,
// another program's cursor), so that the support side still sees a pointer of the right kind.
int32_t StandardCursorForClass(std::string_view class_name);

class CursorReporter {
 public:
  CursorReporter(ScreenPort& screen, PeerMessageSender& sender);

  // Once per screen step of the capture loop: reports a changed cursor shape.
  void ReportCursorShape();
  // When the capture loop goes idle: sends the pointer position if it moved since the last one
  // sent, or when `force` is set.
  void ReportPointerPosition(bool force);

  const CursorImageTable& table() const { return table_; }

 private:
  ScreenPort& screen_;
  PeerMessageSender& sender_;
  std::vector<CursorHandle> predefined_;  // loaded on first use, by id - 32512
  CursorHandle last_handle_ = 0;
  int32_t last_id_sent_ = -1;
  std::optional<ScreenPoint> last_position_;
  CursorImageTable table_;
};

}  // namespace qs
