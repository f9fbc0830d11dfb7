// RemoteScreen: the support side's screen pipeline behind the dispatcher. It takes the
// customer's screen format, has the TileDecoder rebuild every tile into the ViewerImage, shows
// the remote cursor and pointer, and answers with the view rectangle; the window that paints the
// ViewerImage (or the headless client) is its ViewerHost.
// Threading: the ViewerPort methods run on the receive (or playback) thread; image() is shared
// with the painter under the ViewerImage's lock; the counters are atomic. One RemoteScreen per
// support role run (its caches start empty); the run state, sender, cursor display and host
// must outlive it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/app/run_state.h"
#include "core/screen/palette.h"
#include "core/screen/screen_source.h"
#include "core/session/dispatch_ports.h"
#include "core/session/peer_message_sender.h"
#include "core/viewer/remote_cursors.h"
#include "core/viewer/tile_decoder.h"
#include "core/viewer/viewer_image.h"

namespace qs {

// What shows the remote screen: status line, pointer mark, repaints and the visible part.
// Called on the receive (or playback) thread; the defaults do nothing.
class ViewerHost {
 public:
  virtual ~ViewerHost() = default;
  virtual void ShowStatus(int /*text_number*/, bool /*attention*/) {}
  virtual void DataArrived() {}
  // MoveRemotePointer: the customer's pointer, in its screen pixels.
  virtual void PointerMoved(int16_t /*x*/, int16_t /*y*/) {}
  // A tile was copied into the ViewerImage (an unscaled view may copy it onto the window).
  virtual void TileShown(const TileRect& /*rect*/) {}
  // The part of the remote screen the viewer shows; nothing means all of it.
  virtual std::optional<ViewRect> VisibleRect() { return std::nullopt; }
};

class RemoteScreen final : public ViewerPort, private ViewerWindowPort {
 public:
  RemoteScreen(RunState& run, PeerMessageSender& sender, CursorDisplayPort& cursor_display,
               ViewerHost* host = nullptr);
  RemoteScreen(const RemoteScreen&) = delete;
  RemoteScreen& operator=(const RemoteScreen&) = delete;

  ViewerImage& image() { return image_; }
  const ViewerImage& image() const { return image_; }
  const RemoteCursors& cursors() const { return cursors_; }
  // The format of the last MSG_SCREEN_FORMAT, nothing before the first one.
  std::optional<ScreenFormat> format() const;
  // The remote pointer's last position, from a position message or a tile record.
  std::optional<ScreenPoint> pointer() const;
  // MSG_SCREEN_UPDATE messages and tiles decoded so far.
  int screen_updates() const { return screen_updates_.load(); }
  int tiles_shown() const { return tiles_shown_.load(); }
  uint32_t decode_problems() const { return decoder_.problems(); }

  // End of the support role: forgets decoded tiles and destroys received cursors.
  void Release();

  // ViewerPort.
  void SetRemoteFormat(const ScreenFormat& format) override;
  void AdaptPalette(const uint32_t* colours, size_t count) override;
  void OpenViewerImage() override;
  void DecodeTileRecord(std::string_view record) override;
  void NoteScreenUpdated() override;
  void SetRemoteCursor(int32_t cursor_id) override { cursors_.OnCursorShape(cursor_id); }
  void ShowCursorImage(int32_t index, std::string_view image) override {
    cursors_.OnCursorImage(index, image);
  }
  // Also the decoder's pointer move after each tile record.
  void MoveRemotePointer(int16_t x, int16_t y) override;
  void ShowStatus(int text_number, bool attention) override;
  void NotifyDataArrived() override;
  void SendViewRect() override;

 private:
  // ViewerWindowPort (from the decoder).
  void TileShown(const TileRect& rect) override;

  RunState& run_;
  PeerMessageSender& sender_;
  ViewerHost default_host_;
  ViewerHost& host_;
  ViewerImage image_;
  TileDecoder decoder_;
  RemoteCursors cursors_;
  SystemColourSet colours_;  // from the last screen format, used when the image opens
  mutable std::mutex state_lock_;  // format_ and pointer_
  std::optional<ScreenFormat> format_;
  std::optional<ScreenPoint> pointer_;
  std::atomic<int> screen_updates_{0};
  std::atomic<int> tiles_shown_{0};
};

}  // namespace qs
