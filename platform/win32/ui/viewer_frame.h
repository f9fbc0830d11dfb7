// ViewerFrame: the support side's window during a support role. It shows the RemoteScreen's
// picture scaled to its client area (keeping the aspect ratio), repaints the parts the decoder
// reports, and shows the status line in a strip along its bottom. Its first paint tells the
// SupportCommands that the viewer is ready.
// Threading: made, pumped and destroyed on the main thread. The ViewerWindowPort methods may be
// called from the receive or playback thread: they only post to the window (Caller()).
// Lifetime: the screen, commands and texts must outlive it; destroying it closes the window.
#pragma once

#include <windows.h>

#include <string>

#include "core/app/support_commands.h"
#include "core/app/viewer_frame_port.h"
#include "core/ui/localized_texts.h"
#include "core/viewer/remote_screen.h"
#include "platform/win32/base/dialog.h"
#include "platform/win32/base/handles.h"
#include "platform/win32/ui/role_window_support.h"

namespace qs {

inline constexpr int VIEWER_STATUS_STRIP_ID = 1100;

struct ViewerFrameOptions {
  std::string caption;              // gCaption
  DroppedFilesHook files_dropped;   // files dropped on the frame; nothing happens without it
};

class ViewerFrame final : public ViewerFramePort, public Dialog {
 public:
  ViewerFrame(RemoteScreen& screen, SupportCommands& commands, const LocalizedTexts& texts,
              ViewerFrameOptions options);
  ~ViewerFrame() override;

  // Makes the window and brings it to the front; false when it could not be made.
  bool Open();

  // ViewerWindowPort (any thread).
  void ShowStatus(std::string_view text, bool attention) override;
  void DataArrived() override {}
  void PointerMoved(int16_t, int16_t) override {}
  void TileShown(const TileRect& rect) override;
  void FormatChanged(int width, int height) override;
  std::optional<ViewRect> VisibleRect() override { return std::nullopt; }

  // ViewerFramePort (main thread).
  bool PumpMessages(std::chrono::milliseconds wait) override;
  void PlaybackEnded() override;

  // The client rectangle the picture is painted in (above the status strip).
  RECT PictureArea() const;

 protected:
  bool OnInit() override;
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Paint();
  void LayOutStatusStrip();
  void SetStatus(const std::string& text, bool attention);
  void InvalidateRemotePart(const TileRect& rect);

  RemoteScreen& screen_;
  SupportCommands& commands_;
  const LocalizedTexts& texts_;
  ViewerFrameOptions options_;
  GdiFont status_font_;
  bool status_attention_ = false;
  bool painted_ = false;
};

}  // namespace qs
