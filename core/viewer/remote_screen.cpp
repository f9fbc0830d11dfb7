/*
 * Carries the support side's screen messages from the dispatcher to the TileDecoder and on to an
 * optional viewer window, and sends back the visible rectangle. Every call into the window goes
 * through WithWindow, which holds window_lock_ shared, while SetWindow holds it exclusively, so
 * swapping windows waits for calls in flight. The format, the opened size and the pointer are kept
 * under state_lock_ and the last status under status_lock_, so a window attached later can be
 * brought up to date. SetRemoteFormat and AdaptPalette must come before OpenViewerImage, which
 * reads what both stored.
 */
#include "core/viewer/remote_screen.h"

#include <utility>

#include "core/session/peer_message.h"

namespace qs {

RemoteScreen::RemoteScreen(RunState& run, PeerMessageSender& sender, const LocalizedTexts& texts,
                           CursorDisplayPort& cursor_display, std::function<int()> window_fill)
    : run_(run),
      sender_(sender),
      texts_(texts),
      window_fill_(std::move(window_fill)),
      decoder_(image_, run),
      cursors_(cursor_display) {}

void RemoteScreen::SetWindow(ViewerWindowPort* window) {
  // The exclusive hold lasts through the replay below, so no WithWindow call reaches the new
  // window before it has its format and status. window_lock_ is always taken before state_lock_ or
  // status_lock_, and never while either is held.
  std::unique_lock<std::shared_mutex> hold(window_lock_);
  window_ = window;
  if (window_ == nullptr) return;
  // A window that opens late still fits the screen and shows the status line as it stands.
  std::optional<ScreenSize> opened;
  {
    std::lock_guard<std::mutex> state(state_lock_);
    opened = opened_;
  }
  if (opened) window_->FormatChanged(opened->width, opened->height);
  std::lock_guard<std::mutex> status(status_lock_);
  if (status_) window_->ShowStatus(status_->first, status_->second);
}

template <class F>
void RemoteScreen::WithWindow(F&& f) {
  std::shared_lock<std::shared_mutex> hold(window_lock_);
  if (window_ != nullptr) f(*window_);
}

std::optional<ScreenFormat> RemoteScreen::format() const {
  std::lock_guard<std::mutex> hold(state_lock_);
  return format_;
}

std::optional<ScreenPoint> RemoteScreen::pointer() const {
  std::lock_guard<std::mutex> hold(state_lock_);
  return pointer_;
}

void RemoteScreen::SetRemoteFormat(const ScreenFormat& format) {
  std::lock_guard<std::mutex> hold(state_lock_);
  format_ = format;
}

void RemoteScreen::AdaptPalette(const uint32_t* colours, size_t count) {
  // Cleared first so that colours from an earlier screen format do not pile up with the new ones.
  colours_ = {};
  for (size_t i = 0; i < count; ++i) {
    // SystemColours entries are the bytes red, green, blue, 0.
    colours_.Add({static_cast<uint8_t>(colours[i]), static_cast<uint8_t>(colours[i] >> 8),
                  static_cast<uint8_t>(colours[i] >> 16), 0});
  }
}

void RemoteScreen::OpenViewerImage() {
  const std::optional<ScreenFormat> remote = format();
  if (!remote) return;
  if (!decoder_.SetScreenFormat(remote->ScreenWidth, remote->ScreenHeight, remote->TileWidth,
                                remote->TileHeight, colours_)) {
    // opened_ and the window keep the last accepted size, so a late window is never told of a
    // refused geometry.
    return;  // refused: the picture keeps its size
  }
  {
    std::lock_guard<std::mutex> hold(state_lock_);
    opened_ = ScreenSize{remote->ScreenWidth, remote->ScreenHeight};
  }
  WithWindow([&](ViewerWindowPort& window) {
    window.FormatChanged(remote->ScreenWidth, remote->ScreenHeight);
  });
}

void RemoteScreen::DecodeTileRecord(std::string_view record) {
  const std::optional<DecodedTile> tile = decoder_.DecodeTileRecord(record);
  if (!tile) return;
  ++tiles_shown_;
  WithWindow([&](ViewerWindowPort& window) { window.TileShown(tile->rect); });
  // Each decoded tile carries the pointer position at encoding time, so the pointer follows the
  // tiles as well as the position messages.
  MoveRemotePointer(tile->pointer_x, tile->pointer_y);
}

void RemoteScreen::NoteScreenUpdated() { ++screen_updates_; }

void RemoteScreen::MoveRemotePointer(int16_t x, int16_t y) {
  {
    std::lock_guard<std::mutex> hold(state_lock_);
    pointer_ = ScreenPoint{x, y};
  }
  WithWindow([&](ViewerWindowPort& window) { window.PointerMoved(x, y); });
}

void RemoteScreen::ShowStatus(int text_number, bool attention) {
  ShowStatusText(texts_.TextB(text_number), attention);
}

void RemoteScreen::ShowStatusText(std::string_view text, bool attention) {
  {
    std::lock_guard<std::mutex> status(status_lock_);
    status_.emplace(std::string(text), attention);
  }
  WithWindow([&](ViewerWindowPort& window) { window.ShowStatus(text, attention); });
}

void RemoteScreen::NotifyDataArrived() {
  WithWindow([](ViewerWindowPort& window) { window.DataArrived(); });
}

void RemoteScreen::SendViewRect() {
  // Skipped, not queued, at any fill above the limit: at 81 percent nothing is sent, at 80 it is.
  if (window_fill_() > VIEW_RECT_MAX_FILL) return;
  std::optional<ViewRect> visible;
  WithWindow([&](ViewerWindowPort& window) { visible = window.VisibleRect(); });
  ViewRect rect;
  if (visible) {
    rect = *visible;
  } else if (const auto remote = format()) {
    rect = {0, 0, remote->ScreenWidth, remote->ScreenHeight};
  }
  Bytes& message = ScratchMessageBuffer();
  BuildViewRect(message, rect);
  sender_.SendToCustomer(message);
}

void RemoteScreen::Release() {
  decoder_.ReleaseDecoder();
  cursors_.Release();
}

}  // namespace qs
