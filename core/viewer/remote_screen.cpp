#include "core/viewer/remote_screen.h"

#include "core/session/peer_message.h"

namespace qs {

RemoteScreen::RemoteScreen(RunState& run, PeerMessageSender& sender,
                           CursorDisplayPort& cursor_display, ViewerHost* host)
    : run_(run),
      sender_(sender),
      host_(host != nullptr ? *host : default_host_),
      decoder_(image_, *this, run),
      cursors_(cursor_display) {}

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
  decoder_.SetScreenFormat(remote->ScreenWidth, remote->ScreenHeight, remote->TileWidth,
                           remote->TileHeight, colours_);
}

void RemoteScreen::DecodeTileRecord(std::string_view record) { decoder_.DecodeTileRecord(record); }

void RemoteScreen::NoteScreenUpdated() { ++screen_updates_; }

void RemoteScreen::MoveRemotePointer(int16_t x, int16_t y) {
  {
    std::lock_guard<std::mutex> hold(state_lock_);
    pointer_ = ScreenPoint{x, y};
  }
  host_.PointerMoved(x, y);
}

void RemoteScreen::ShowStatus(int text_number, bool attention) {
  host_.ShowStatus(text_number, attention);
}

void RemoteScreen::NotifyDataArrived() { host_.DataArrived(); }

void RemoteScreen::SendViewRect() {
  ViewRect rect;
  if (const auto visible = host_.VisibleRect()) {
    rect = *visible;
  } else if (const auto remote = format()) {
    rect = {0, 0, remote->ScreenWidth, remote->ScreenHeight};
  }
  Bytes& message = ScratchMessageBuffer();
  BuildViewRect(message, rect);
  sender_.SendToCustomer(message);
}

void RemoteScreen::TileShown(const TileRect& rect) {
  ++tiles_shown_;
  host_.TileShown(rect);
}

void RemoteScreen::Release() {
  decoder_.ReleaseDecoder();
  cursors_.Release();
}

}  // namespace qs
