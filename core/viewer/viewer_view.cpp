/*
 * Keeps the viewer window's view of the remote screen: its size, the client area, scroll bar use
 * and scroll position, in one-to-one or scaled mode. It also maps points and rectangles between
 * remote and client pixels. Every setter that changes a size or the mode ends in FitScrollBars,
 * which picks the bars and clamps the scroll, so the position stays within MaxScroll. A new remote
 * size stays flagged until TakeNewFormatPlacement consumes it and resets the scroll. Auto-scroll
 * has two steps: AutoScrollPointerMoved records the edge zones, and each AutoScrollTick scrolls
 * one line per zone.
 */
#include "core/viewer/viewer_view.h"

#include <algorithm>
#include <cmath>

namespace qs {

namespace {

// round(value * to / from) for from > 0, halves away from zero.
int ScaleRounded(int value, int to, int from) {
  // A value of 3 scaled by 2 / 4 gives 1.5, which rounds to 2; -3 gives -2.
  return static_cast<int>(std::lround(static_cast<double>(value) * to / from));
}

bool DragsLeftEdge(SizingEdge edge) {
  return edge == SizingEdge::kLeft || edge == SizingEdge::kTopLeft ||
         edge == SizingEdge::kBottomLeft;
}

bool DragsTopEdge(SizingEdge edge) {
  return edge == SizingEdge::kTop || edge == SizingEdge::kTopLeft ||
         edge == SizingEdge::kTopRight;
}

}  // namespace

// Desktop 1920x1080, remote 1024x768 and frame 16x40 give left 960 - 512 - 8 = 440, top 540 - 384
// - 20 = 136 and size 1040x808, unless a margin clips them.
WindowPlacement PlaceForNewScreen(ScreenSize desktop, ScreenSize remote, ScreenSize frame) {
  const int left = std::max(desktop.width / 2 - remote.width / 2 - frame.width / 2,
                            VIEWER_PLACEMENT_MARGIN);
  const int top = std::max(desktop.height / 2 - remote.height / 2 - frame.height / 2,
                           VIEWER_PLACEMENT_MARGIN);
  // The first pixel right of and below the window.
  const int right =
      std::min(remote.width + left + frame.width, desktop.width - VIEWER_PLACEMENT_MARGIN);
  const int bottom = std::min(remote.height + top + frame.height,
                              desktop.height - VIEWER_PLACEMENT_BOTTOM_MARGIN);
  // A remote screen larger than the desktop is cut at the margins, and the size never drops below
  // 1.
  return {left, top, std::max(1, right - left), std::max(1, bottom - top)};
}

void ViewerView::SetRemoteSize(int width, int height) {
  remote_ = {std::max(0, width), std::max(0, height)};
  // Flagged even when the size is unchanged, so each accepted format places the window anew.
  new_format_ = true;
  FitScrollBars();
}

std::optional<WindowPlacement> ViewerView::TakeNewFormatPlacement(ScreenSize desktop,
                                                                  ScreenSize frame) {
  // A zero-width remote leaves the flag set for a later call.
  if (!new_format_ || remote_.width <= 0) return std::nullopt;
  new_format_ = false;
  scroll_ = {};
  return PlaceForNewScreen(desktop, remote_, frame);
}

void ViewerView::SetClientArea(int width, int height) {
  area_ = {std::max(0, width), std::max(0, height)};
  FitScrollBars();
}

void ViewerView::SetScrollBarSizes(int vertical_bar_width, int horizontal_bar_height) {
  vertical_bar_width_ = std::max(0, vertical_bar_width);
  horizontal_bar_height_ = std::max(0, horizontal_bar_height);
  FitScrollBars();
}

ScreenSize ViewerView::view_size() const {
  return {std::max(0, area_.width - (vertical_in_use_ ? vertical_bar_width_ : 0)),
          std::max(0, area_.height - (horizontal_in_use_ ? horizontal_bar_height_ : 0))};
}

void ViewerView::SetScaled(bool scaled) {
  scaled_ = scaled;
  FitScrollBars();
}

bool ViewerView::ToggleZoom() {
  SetScaled(!scaled_);
  return scaled_;
}

TileRect ViewerView::DrawRect() const {
  return ScaledDrawRect(area_.width, area_.height, remote_.width, remote_.height);
}

void ViewerView::FitScrollBars() {
  horizontal_in_use_ = false;
  vertical_in_use_ = false;
  if (!scaled_ && remote_.width > 0 && remote_.height > 0) {
    // A bar in use takes room from the other direction, which may then need its bar too.
    bool horizontal = area_.width < remote_.width;
    bool vertical = area_.height < remote_.height;
    // Area 1000x700, remote 1024x690 and bar height 17: the horizontal bar is needed because 1000
    // < 1024, and it leaves 683 < 690, so the vertical bar is needed too.
    if (horizontal && !vertical) vertical = area_.height - horizontal_bar_height_ < remote_.height;
    if (vertical && !horizontal) horizontal = area_.width - vertical_bar_width_ < remote_.width;
    horizontal_in_use_ = horizontal;
    vertical_in_use_ = vertical;
  }
  ClampScroll();
}

int ViewerView::MaxScroll(ScrollAxis axis) const {
  // Scaled mode has no scroll range, so the clamp pins the position to 0.
  if (scaled_) return 0;
  const ScreenSize view = view_size();
  return axis == ScrollAxis::kHorizontal ? std::max(0, remote_.width - view.width)
                                         : std::max(0, remote_.height - view.height);
}

void ViewerView::ClampScroll() {
  scroll_.x = std::clamp(scroll_.x, 0, MaxScroll(ScrollAxis::kHorizontal));
  scroll_.y = std::clamp(scroll_.y, 0, MaxScroll(ScrollAxis::kVertical));
}

ScrollBarState ViewerView::HorizontalBar() const {
  if (!horizontal_in_use_) return {};
  // The range is remote pixels 0 to width - 1, the page is the visible width, and the position is
  // the scroll offset.
  return {true, 0, remote_.width - 1, view_size().width, scroll_.x};
}

ScrollBarState ViewerView::VerticalBar() const {
  if (!vertical_in_use_) return {};
  return {true, 0, remote_.height - 1, view_size().height, scroll_.y};
}

// Returns true only when the position moved. From 100, with a view of 600 and a MaxScroll of 400,
// a page forward clamps to 400. kEnd only ends a thumb drag.
bool ViewerView::Scroll(ScrollAxis axis, ScrollRequest request, int thumb) {
  const bool horizontal = axis == ScrollAxis::kHorizontal;
  int& position = horizontal ? scroll_.x : scroll_.y;
  const int page = horizontal ? view_size().width : view_size().height;
  int wanted = position;
  switch (request) {
    case ScrollRequest::kLineBack:
      wanted -= VIEWER_SCROLL_LINE;
      break;
    case ScrollRequest::kLineForward:
      wanted += VIEWER_SCROLL_LINE;
      break;
    case ScrollRequest::kPageBack:
      wanted -= page;
      break;
    case ScrollRequest::kPageForward:
      wanted += page;
      break;
    case ScrollRequest::kThumbTrack:
      thumb_dragging_ = true;
      wanted = thumb;
      break;
    case ScrollRequest::kThumbPosition:
      wanted = thumb;
      break;
    case ScrollRequest::kEnd:
      thumb_dragging_ = false;
      return false;
  }
  wanted = std::clamp(wanted, 0, MaxScroll(axis));
  if (wanted == position) return false;
  position = wanted;
  return true;
}

ScreenRect ViewerView::LimitSizing(SizingEdge edge, const ScreenRect& proposed,
                                   ScreenSize frame) const {
  ScreenRect rect = proposed;
  // The window may grow to the remote size plus frame plus bars in use, and only the dragged edge
  // moves. A remote of 1024, a frame of 16 and a proposed 0..1200 dragged at the left give a left
  // edge of 1200 - 1040 = 160.
  if (scaled_ || remote_.width <= 0 || remote_.height <= 0) return rect;
  const int max_width =
      remote_.width + frame.width + (vertical_in_use_ ? vertical_bar_width_ : 0);
  const int max_height =
      remote_.height + frame.height + (horizontal_in_use_ ? horizontal_bar_height_ : 0);
  if (rect.right - rect.left > max_width) {
    if (DragsLeftEdge(edge)) {
      rect.left = rect.right - max_width;
    } else {
      rect.right = rect.left + max_width;
    }
  }
  if (rect.bottom - rect.top > max_height) {
    if (DragsTopEdge(edge)) {
      rect.top = rect.bottom - max_height;
    } else {
      rect.bottom = rect.top + max_height;
    }
  }
  return rect;
}

bool ViewerView::AutoScrollPointerMoved(int x, int y) {
  const ScreenSize view = view_size();
  // Each zone is the given percent of the view side, with integer division.
  const int zone_width = view.width * AUTO_SCROLL_ZONE_PERCENT / 100;
  const int zone_height = view.height * AUTO_SCROLL_ZONE_PERCENT / 100;
  uint32_t bits = 0;
  if (x < zone_width) bits |= AUTO_SCROLL_LEFT;
  if (x >= view.width - zone_width) bits |= AUTO_SCROLL_RIGHT;
  if (y < zone_height) bits |= AUTO_SCROLL_UP;
  if (y >= view.height - zone_height) bits |= AUTO_SCROLL_DOWN;
  // Both zones of one direction at once: the client is too small for either.
  if ((bits & (AUTO_SCROLL_LEFT | AUTO_SCROLL_RIGHT)) == (AUTO_SCROLL_LEFT | AUTO_SCROLL_RIGHT)) {
    bits &= ~(AUTO_SCROLL_LEFT | AUTO_SCROLL_RIGHT);
  }
  if ((bits & (AUTO_SCROLL_UP | AUTO_SCROLL_DOWN)) == (AUTO_SCROLL_UP | AUTO_SCROLL_DOWN)) {
    bits &= ~(AUTO_SCROLL_UP | AUTO_SCROLL_DOWN);
  }
  auto_scroll_ = bits;
  return bits != 0;
}

bool ViewerView::AutoScrollTick(bool pointer_over_client) {
  // Auto-scroll pauses while the thumb is dragged, and a direction scrolls only if its bar is in
  // use.
  if (!pointer_over_client || thumb_dragging_ || auto_scroll_ == 0) return false;
  bool changed = false;
  if (horizontal_in_use_) {
    if (auto_scroll_ & AUTO_SCROLL_LEFT) {
      changed |= Scroll(ScrollAxis::kHorizontal, ScrollRequest::kLineBack);
    }
    if (auto_scroll_ & AUTO_SCROLL_RIGHT) {
      changed |= Scroll(ScrollAxis::kHorizontal, ScrollRequest::kLineForward);
    }
  }
  if (vertical_in_use_) {
    if (auto_scroll_ & AUTO_SCROLL_UP) {
      changed |= Scroll(ScrollAxis::kVertical, ScrollRequest::kLineBack);
    }
    if (auto_scroll_ & AUTO_SCROLL_DOWN) {
      changed |= Scroll(ScrollAxis::kVertical, ScrollRequest::kLineForward);
    }
  }
  return changed;
}

ViewRect ViewerView::VisibleRect() const {
  // The last two values are the right and bottom edges, not sizes. A scroll of 200 with a view of
  // 800 on a 1024-wide remote gives a right edge of min(1000, 1024) = 1000.
  if (scaled_) return {0, 0, remote_.width, remote_.height};
  const ScreenSize view = view_size();
  return {scroll_.x, scroll_.y, std::min(scroll_.x + view.width, remote_.width),
          std::min(scroll_.y + view.height, remote_.height)};
}

std::optional<ScreenPoint> ViewerView::MapToRemote(int x, int y) const {
  if (remote_.width <= 0 || remote_.height <= 0) return std::nullopt;
  if (!scaled_) return ScreenPoint{x + scroll_.x, y + scroll_.y};
  const TileRect draw = DrawRect();
  if (draw.width <= 0 || draw.height <= 0) return std::nullopt;
  // With draw {0, 75, 800, 450} over a 1600x900 remote, client (400, 300) maps to (800, 450).
  // Points outside draw are not clamped.
  return ScreenPoint{ScaleRounded(x - draw.x, remote_.width, draw.width),
                     ScaleRounded(y - draw.y, remote_.height, draw.height)};
}

std::optional<ScreenPoint> ViewerView::MapToClient(int x, int y) const {
  if (remote_.width <= 0 || remote_.height <= 0) return std::nullopt;
  // The inverse of MapToRemote, with the same rounding, so a round trip may differ by a pixel.
  if (!scaled_) return ScreenPoint{x - scroll_.x, y - scroll_.y};
  const TileRect draw = DrawRect();
  if (draw.width <= 0 || draw.height <= 0) return std::nullopt;
  return ScreenPoint{draw.x + ScaleRounded(x, draw.width, remote_.width),
                     draw.y + ScaleRounded(y, draw.height, remote_.height)};
}

TileRect ViewerView::ClientPartOf(const TileRect& remote) const {
  if (scaled_) return MapRemoteToDrawRect(remote, DrawRect(), remote_.width, remote_.height);
  // Unscaled parts are only shifted by the scroll, with no outward rounding or growth.
  return {remote.x - scroll_.x, remote.y - scroll_.y, remote.width, remote.height};
}

std::optional<ScreenPoint> ViewerView::PointerMarkAt() const {
  if (!pointer_) return std::nullopt;
  const std::optional<ScreenPoint> at = MapToClient(pointer_->x, pointer_->y);
  if (!at) return std::nullopt;
  // The top-left corner of a POINTER_MARK_SIZE square centred on the pointer; there is nothing
  // without a pointer or a remote size.
  return ScreenPoint{at->x - POINTER_MARK_SIZE / 2, at->y - POINTER_MARK_SIZE / 2};
}

}  // namespace qs
