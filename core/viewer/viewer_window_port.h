// ViewerWindowPort: the window that shows the remote screen, as the support side's screen
// pipeline (RemoteScreen) drives it: the status line, the data-arrived light, the remote pointer
// mark, repaints of decoded tiles, a new screen format, and the part of the remote screen in
// view.
// Called on the receive (or playback) thread; implementations post to their window's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/screen/tile_layout.h"
#include "core/session/peer_message.h"

namespace qs {

class ViewerWindowPort {
 public:
  virtual ~ViewerWindowPort() = default;
  // A text in the status line, with or without the attention flag.
  virtual void ShowStatus(std::string_view text, bool attention) = 0;
  // Data arrived (at most every 0.2 s while it does): the link is alive.
  virtual void DataArrived() = 0;
  // The customer's pointer, in its screen pixels.
  virtual void PointerMoved(int16_t x, int16_t y) = 0;
  // A tile was copied into the ViewerImage: the window repaints that part.
  virtual void TileShown(const TileRect& rect) = 0;
  // A screen format arrived (or the window attached after one did): the remote screen is now
  // width x height pixels; the window fits itself to it at its next paint.
  virtual void FormatChanged(int width, int height) = 0;
  // The part of the remote screen the window shows; nothing means all of it.
  virtual std::optional<ViewRect> VisibleRect() = 0;
};

}  // namespace qs
