// ViewerWindow: the child of the viewer frame that shows the remote screen. It keeps a back
// buffer (a DIB section of the remote screen's size) that it refreshes from the ViewerImage only
// for the tiles it is told of, and repaints just the client part those tiles cover: scaled with
// halftone smoothing into the draw rectangle, or one to one at the scroll position with scroll
// bars. It overlays the remote pointer's mark, shows the remote cursor and auto-scrolls near its
// edges. The choices (geometry, bars, scroll steps, mark place) come from its ViewerView. Its
// mouse messages and the keyboard messages its frame routes to it become the user's input for
// the customer (ViewerInputCapture). It watches the clipboard while it exists.
// Threading: made, used and destroyed on the frame's thread; VisibleRect() may be read from
// any thread (a copy under a lock). Lifetime: the screen must outlive it; the frame owns it.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <optional>

#include "core/input/viewer_input_capture.h"
#include "core/session/peer_message.h"
#include "core/ui/role_window_layout.h"
#include "core/viewer/viewer_image.h"
#include "core/viewer/viewer_view.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/handles.h"
#include "platform/win32/base/window.h"
#include "platform/win32/ui/clipboard_viewer.h"

namespace qs {

inline constexpr int VIEWER_WINDOW_ID = 1200;

// What the window asks of its frame.
struct ViewerWindowHost {
  // The frame's size less the viewer's area (caption, borders, panel).
  std::function<ScreenSize()> frame_extra;
  // A new screen format: the frame goes to `place` (screen pixels, outer rectangle).
  std::function<void(const WindowPlacement& place)> place_frame;
  // The part in view changed (scrolled, sized, zoomed): the view rectangle goes out.
  std::function<void()> view_changed;
  // The first paint, and the paint that applied a new screen format.
  std::function<void()> ready;
  // The cursor to show over the picture; null keeps the arrow.
  std::function<HCURSOR()> cursor;
  // The user's mouse or keyboard event for the customer; true when it went out.
  std::function<bool(const InputEvent& event)> input;
  // The clipboard changed (also once when the window opens).
  std::function<void()> clipboard_changed;
};

class ViewerWindow final : public Window {
 public:
  ViewerWindow(ViewerImage& image, ViewerWindowHost host);
  ~ViewerWindow() override;

  bool Create(HWND parent);

  // A screen format of width x height: applied at the next paint.
  void FormatChanged(int width, int height);
  // A decoded tile: the back buffer takes it from the image and its client part is repainted.
  void TileShown(const TileRect& rect);
  // The remote pointer moved (remote pixels): the mark moves with it.
  void PointerMoved(int x, int y);
  // Zoom on or off; returns the new mode.
  bool ToggleZoom();
  void SetScaled(bool scaled);
  bool scaled() const { return view_.scaled(); }
  // Back to the picture's top-left corner (full screen on and off).
  void ResetScroll();

  const ViewerView& view() const { return view_; }
  // The remote part in view; nothing before the first screen format. Any thread.
  std::optional<ViewRect> VisibleRect() const;
  // Times the window painted, and the union of the areas the last paint covered (for tests and
  // diagnostics).
  int paints() const { return paints_; }
  RECT last_paint_area() const { return last_paint_area_; }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Paint();
  void ApplyNewFormat();
  // Makes the back buffer the image's size and copies the whole image into it.
  void RebuildBuffer();
  void CopyFromImage(const TileRect& rect);
  void Sized();
  void ApplyScrollBars();
  void OnScroll(ScrollAxis axis, WPARAM wparam);
  void ViewMoved();
  void InvalidateClientPart(const TileRect& part);
  void InvalidateMark(std::optional<ScreenPoint> at);
  void DrawMark(HDC dc);
  void OnMouseMove(int x, int y);
  // A mouse message at a client point goes to the capture.
  void CaptureMouse(ViewerMouseAction action, int x, int y, int wheel = 0);
  void CaptureKey(UINT message, WPARAM wparam, LPARAM lparam);
  void OnAutoScrollTimer();

  ViewerImage& image_;
  ViewerWindowHost host_;
  ViewerView view_;
  ViewerInputCapture capture_;
  GdiBitmap buffer_;
  uint32_t* buffer_bits_ = nullptr;
  ScreenSize buffer_size_;
  MemoryDC buffer_dc_;
  HGDIOBJ buffer_dc_original_ = nullptr;
  bool painted_ = false;
  bool applying_bars_ = false;
  bool tracking_leave_ = false;
  bool auto_scrolling_ = false;
  ScrollBarState shown_horizontal_;
  ScrollBarState shown_vertical_;
  int paints_ = 0;
  RECT last_paint_area_{};
  ClipboardViewer clipboard_viewer_;  // leaves the chain before the window goes
  mutable std::mutex visible_lock_;
  std::optional<ViewRect> visible_;
};

}  // namespace qs
