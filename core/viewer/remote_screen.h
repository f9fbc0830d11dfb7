// RemoteScreen: the support side's screen pipeline behind the dispatcher. It takes the
// customer's screen format, has the TileDecoder rebuild every tile into the ViewerImage, shows
// the remote cursor and pointer, and answers with the view rectangle; the window that paints the
// ViewerImage is its ViewerWindowPort, attached once the window exists.
// Threading: the ViewerPort methods run on the receive (or playback) thread; image() is shared
// with the painter under the ViewerImage's lock; the counters are atomic. SetWindow may be
// called from any thread; it returns once no call into the previous window is in flight.
// One RemoteScreen per support role run (its caches start empty); the run state, sender, texts,
// cursor display and an attached window must outlive it (or be detached first).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "core/base/run_state.h"
#include "core/screen/palette.h"
#include "core/screen/screen_port.h"
#include "core/session/dispatch_ports.h"
#include "core/session/peer_message_sender.h"
#include "core/ui/localized_texts.h"
#include "core/viewer/remote_cursors.h"
#include "core/viewer/tile_decoder.h"
#include "core/viewer/viewer_image.h"
#include "core/viewer/viewer_window_port.h"

namespace qs {

// The view rectangle is not sent (nor queued) while the send window is fuller than this, in
// percent.
constexpr int VIEW_RECT_MAX_FILL = 80;

class RemoteScreen final : public ViewerPort {
 public:
  // `window_fill` gives the packet layer's send window fill in percent.
  RemoteScreen(RunState& run, PeerMessageSender& sender, const LocalizedTexts& texts,
               CursorDisplayPort& cursor_display, std::function<int()> window_fill);
  RemoteScreen(const RemoteScreen&) = delete;
  RemoteScreen& operator=(const RemoteScreen&) = delete;

  // The window that shows the picture; null detaches it (calls for the window are dropped). A
  // window that attaches after a screen format is told of it at once.
  void SetWindow(ViewerWindowPort* window);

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
  void MoveRemotePointer(int16_t x, int16_t y) override;
  void ShowStatus(int text_number, bool attention) override;
  // A status text composed elsewhere (the playback's).
  void ShowStatusText(std::string_view text, bool attention);
  void NotifyDataArrived() override;
  // Sends the window's visible part (the whole screen without a window) unless the send window
  // is more than VIEW_RECT_MAX_FILL percent full. Any thread (the viewer window's after a
  // scroll, the receive thread after a screen format).
  void SendViewRect() override;

 private:
  template <class F>
  void WithWindow(F&& f);

  RunState& run_;
  PeerMessageSender& sender_;
  const LocalizedTexts& texts_;
  const std::function<int()> window_fill_;
  std::shared_mutex window_lock_;  // window_ against calls in flight
  ViewerWindowPort* window_ = nullptr;
  std::mutex status_lock_;  // the status line as it stands, for a window that opens later
  std::optional<std::pair<std::string, bool>> status_;
  ViewerImage image_;
  TileDecoder decoder_;
  RemoteCursors cursors_;
  SystemColourSet colours_;  // from the last screen format, used when the image opens
  mutable std::mutex state_lock_;  // format_, opened_ and pointer_
  std::optional<ScreenFormat> format_;
  std::optional<ScreenSize> opened_;  // the picture's size since the last accepted format
  std::optional<ScreenPoint> pointer_;
  std::atomic<int> screen_updates_{0};
  std::atomic<int> tiles_shown_{0};
};

}  // namespace qs
