// ViewerView: what the viewer window shows of the remote screen and how, as plain values: the
// zoom (scaled) picture's rectangle, the scroll bars and scroll position of the one-to-one view,
// the window's place for a new screen format, when full screen is offered, the limit on the
// window's size, the auto-scroll zones, the pointer mark, and the mapping of client points to
// remote pixels and back. The window feeds it sizes and requests and applies its decisions; it
// never touches a window itself.
// Threading: one thread (the window's). Lifetime: one per viewer window.
#pragma once

#include <cstdint>
#include <optional>

#include "core/screen/screen_port.h"
#include "core/screen/tile_layout.h"
#include "core/session/peer_message.h"
#include "core/ui/role_window_layout.h"
#include "core/viewer/view_geometry.h"

namespace qs {

// Free space the placement keeps around a window for a new screen (more at the bottom, for the
// task bar).
inline constexpr int VIEWER_PLACEMENT_MARGIN = 20;
inline constexpr int VIEWER_PLACEMENT_BOTTOM_MARGIN = 60;
// A line scroll, in pixels.
inline constexpr int VIEWER_SCROLL_LINE = 20;
// The auto-scroll zone along each edge, in percent of the client's width or height.
inline constexpr int AUTO_SCROLL_ZONE_PERCENT = 6;
// The period of the auto-scroll timer.
inline constexpr int AUTO_SCROLL_PERIOD_MS = 5;
// The pointer mark: a square centred on the remote pointer.
inline constexpr int POINTER_MARK_SIZE = 16;

// Auto-scroll direction bits.
enum AutoScrollBits : uint32_t {
  AUTO_SCROLL_LEFT = 1,
  AUTO_SCROLL_UP = 2,
  AUTO_SCROLL_RIGHT = 4,
  AUTO_SCROLL_DOWN = 8,
};

// The window edge being dragged while sizing, numbered as the system numbers them.
enum class SizingEdge : int {
  kLeft = 1,
  kRight = 2,
  kTop = 3,
  kTopLeft = 4,
  kTopRight = 5,
  kBottom = 6,
  kBottomLeft = 7,
  kBottomRight = 8,
};

enum class ScrollAxis { kHorizontal, kVertical };

// A scroll bar request: lines and pages back or forward, the thumb dragged (tracking) or
// dropped at a position, the end of a scroll action.
enum class ScrollRequest { kLineBack, kLineForward, kPageBack, kPageForward, kThumbTrack,
                           kThumbPosition, kEnd };

// One scroll bar: whether it is in use, and its range (both ends included), page and position.
struct ScrollBarState {
  bool shown = false;
  int min = 0;
  int max = 0;
  int page = 0;
  int position = 0;
  bool operator==(const ScrollBarState&) const = default;
};

// The window's place for a new remote screen of `remote` pixels on a desktop of `desktop`
// pixels, for a window whose frame (window size less client size) is `frame`: centred, at least
// 20 pixels from the desktop's left and top edges, 20 from its right edge and 60 from its
// bottom, and no larger than the remote screen plus the frame. Never smaller than one pixel.
WindowPlacement PlaceForNewScreen(ScreenSize desktop, ScreenSize remote, ScreenSize frame);

// Full screen is offered unless the remote screen is narrower or lower than the desktop and the
// view is one to one (full screen would show the picture in a corner).
constexpr bool FullScreenOffered(ScreenSize desktop, ScreenSize remote, bool scaled) {
  return scaled || (remote.width >= desktop.width && remote.height >= desktop.height);
}

class ViewerView {
 public:
  // The remote screen's size: a new screen format. Until the window applied it (see
  // TakeNewFormatPlacement) scroll bars stay as they are.
  void SetRemoteSize(int width, int height);
  int remote_width() const { return remote_.width; }
  int remote_height() const { return remote_.height; }
  // gNewFormat: a format arrived that the window has not applied yet.
  bool new_format() const { return new_format_; }
  // On the paint after a new format, with a remote screen of some width: where the window goes
  // (the window also rebuilds its buffers, says it is ready and updates its scroll bars).
  // Clears the new format and the scroll position. Nothing otherwise.
  std::optional<WindowPlacement> TakeNewFormatPlacement(ScreenSize desktop, ScreenSize frame);

  // The client area as it would be without scroll bars, and the system's scroll bar sizes
  // (a vertical bar's width, a horizontal bar's height). Clamps the scroll position.
  void SetClientArea(int width, int height);
  void SetScrollBarSizes(int vertical_bar_width, int horizontal_bar_height);
  // The client area less the scroll bars in use: what the picture is shown in.
  ScreenSize view_size() const;

  // gScaled: "Zoom" mode. Scaled mode shows no scroll bars and scrolls to the origin.
  bool scaled() const { return scaled_; }
  void SetScaled(bool scaled);
  // The Zoom command; returns the new mode.
  bool ToggleZoom();
  bool FullScreenOffered(ScreenSize desktop) const {
    return qs::FullScreenOffered(desktop, remote_, scaled_);
  }

  // DrawRect: where the scaled picture sits in the client area (scaled mode; ScaledDrawRect).
  TileRect DrawRect() const;

  // ScrollX, ScrollY: the remote pixel at the client's top-left corner (0 in scaled mode).
  ScreenPoint scroll() const { return scroll_; }
  // Back to the top-left corner (full screen on and off).
  void ResetScroll() { scroll_ = {}; }
  // The scroll bars (one-to-one mode; none in use when scaled): a bar is used when the picture
  // does not fit that way, with the range 0 to remote size - 1, the view's size as page and the
  // scroll position. The window applies them once a new format's placement is done.
  ScrollBarState HorizontalBar() const;
  ScrollBarState VerticalBar() const;
  // A scroll request on one axis; `thumb` is the thumb's position for the thumb requests.
  // Returns true when the position changed: the window repaints and sends its view rectangle.
  bool Scroll(ScrollAxis axis, ScrollRequest request, int thumb = 0);
  // The horizontal thumb is being dragged: auto-scroll holds still.
  bool thumb_dragging() const { return thumb_dragging_; }

  // The window being sized by dragging `edge` to `proposed` (window rectangle): in one-to-one
  // mode the client (with the scroll bars in use) is held no larger than the remote screen by
  // moving back the dragged edge. Scaled mode keeps every size.
  ScreenRect LimitSizing(SizingEdge edge, const ScreenRect& proposed, ScreenSize frame) const;

  // Auto-scroll: the pointer moved to a client point; the direction bits of the edge zones it
  // is in (opposite pairs dropped). True while the timer should run.
  bool AutoScrollPointerMoved(int x, int y);
  uint32_t auto_scroll_directions() const { return auto_scroll_; }
  // A tick of the auto-scroll timer: a line scroll in every set direction whose scroll bar is
  // in use, unless the pointer left the client area or the thumb is being dragged. True when
  // the position changed.
  bool AutoScrollTick(bool pointer_over_client);

  // The part of the remote screen in view (MSG_VIEW_RECT): the whole screen when scaled, else
  // the view moved by the scroll position, within the remote screen.
  ViewRect VisibleRect() const;

  // A client point in remote pixels (MapToRemote); nothing while there is no remote screen or
  // the scaled picture has no area.
  std::optional<ScreenPoint> MapToRemote(int x, int y) const;
  // A remote pixel's client point (the inverse).
  std::optional<ScreenPoint> MapToClient(int x, int y) const;

  // The client pixels that show a part of the remote screen (a decoded tile): moved by the
  // scroll position one to one, scaled into DrawRect (grown for smoothing) when zoomed.
  TileRect ClientPartOf(const TileRect& remote) const;

  // The remote pointer, in remote pixels; true when it moved (the mark is due elsewhere).
  bool MoveRemotePointer(int x, int y) {
    const ScreenPoint to{x, y};
    if (pointer_ == to) return false;
    pointer_ = to;
    return true;
  }
  std::optional<ScreenPoint> remote_pointer() const { return pointer_; }
  // The top-left corner, in client pixels, of the pointer mark for the remote pointer; nothing
  // before the pointer is known.
  std::optional<ScreenPoint> PointerMarkAt() const;
  // Where the mark was last drawn (the window removes it from there before drawing it anew).
  void NoteMarkDrawn(std::optional<ScreenPoint> at) { drawn_mark_ = at; }
  std::optional<ScreenPoint> drawn_mark() const { return drawn_mark_; }

 private:
  // Which bars the one-to-one view needs for the current sizes.
  void FitScrollBars();
  int MaxScroll(ScrollAxis axis) const;
  void ClampScroll();

  ScreenSize remote_;  // none before the first screen format
  ScreenSize area_;
  int vertical_bar_width_ = 0;
  int horizontal_bar_height_ = 0;
  bool horizontal_in_use_ = false;
  bool vertical_in_use_ = false;
  bool new_format_ = false;
  bool scaled_ = false;
  bool thumb_dragging_ = false;
  ScreenPoint scroll_;
  uint32_t auto_scroll_ = 0;
  std::optional<ScreenPoint> pointer_;
  std::optional<ScreenPoint> drawn_mark_;
};

}  // namespace qs
