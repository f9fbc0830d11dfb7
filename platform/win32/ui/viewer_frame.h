// ViewerFrame: the support side's window during a support role. A control panel along its top
// carries the session's buttons (rounded buttons) and the status line; below it the
// ViewerWindow shows the remote screen. The frame applies the viewer's placement for a new
// screen format, holds the window's size within the picture one to one, switches full screen,
// shows whether data still arrives (a silence timer), and sends the view rectangle after a
// scroll or size change. Its first paint tells the SupportCommands that the viewer is ready.
// Threading: made, pumped and destroyed on the main thread. The ViewerWindowPort methods may be
// called from the receive or playback thread: they only post to the window (Caller()), except
// VisibleRect, which reads a copy under a lock.
// Lifetime: the screen, commands and texts must outlive it; destroying it closes the window.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "core/app/support_commands.h"
#include "core/app/viewer_frame_port.h"
#include "core/ui/localized_texts.h"
#include "core/viewer/link_liveness.h"
#include "core/viewer/remote_screen.h"
#include "core/viewer/viewer_panel.h"
#include "platform/win32/base/dialog.h"
#include "platform/win32/base/handles.h"
#include "platform/win32/ui/role_window_support.h"
#include "platform/win32/ui/viewer_window.h"

namespace qs {

inline constexpr int VIEWER_STATUS_STRIP_ID = 1100;
// The narrow button at the panel's right edge that collapses and expands the panel.
inline constexpr int VIEWER_PANEL_TOGGLE_ID = 1101;
// The timer that notices six seconds without data.
inline constexpr UINT_PTR VIEWER_SILENCE_TIMER = 2;

struct ViewerFrameOptions {
  std::string caption;             // gCaption
  DroppedFilesHook files_dropped;  // files dropped on the frame; nothing happens without it
  // The remote cursor to show over the picture; the arrow without it (or while it gives null).
  std::function<HCURSOR()> remote_cursor;
  // Opens the file transfer window; the "File" button is disabled without it.
  std::function<void()> open_file_transfer;
  // The clock of the data-arrived display (a test's own clock; the steady clock without it).
  std::function<LinkLiveness::Clock::time_point()> clock;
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
  void DataArrived() override;
  void PointerMoved(int16_t x, int16_t y) override;
  void TileShown(const TileRect& rect) override;
  void FormatChanged(int width, int height) override;
  std::optional<ViewRect> VisibleRect() override { return viewer_.VisibleRect(); }

  // ViewerFramePort (main thread).
  bool PumpMessages(std::chrono::milliseconds wait) override;
  // Disables the playback's buttons; the status line stays as the playback left it.
  void PlaybackEnded() override;

  // The picture's window (main thread).
  ViewerWindow& viewer() { return viewer_; }
  bool full_screen() const { return full_screen_; }
  bool panel_collapsed() const { return panel_collapsed_; }
  // Whether a panel button is drawn latched (Zoom while scaled, HiCol while on, Fullscrn).
  bool latched(int button_id) const;

 protected:
  bool OnInit() override;
  void OnCommand(int id, int notification, HWND control) override;
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void MakePanel();
  void LayOut();
  int PanelHeight() const;
  void SetPanelCollapsed(bool collapsed);
  ScreenSize FrameExtra() const;
  void PlaceFrame(const WindowPlacement& place);
  void SetStatus(const std::string& text, bool attention);
  void ShowNotice(std::optional<LinkNotice> notice);
  void OnDataArrived();
  void OnSilenceTimer();
  void ArmSilenceTimer();
  void SetLatched(int button_id, bool latched);
  void UpdateFullScreenOffer();
  // Playback: "Play" and pressed while paused, "Pause" while playing.
  void ShowPauseButton();
  void SetFullScreen(bool on);
  LinkLiveness::Clock::time_point Now() const;

  RemoteScreen& screen_;
  SupportCommands& commands_;
  const LocalizedTexts& texts_;
  ViewerFrameOptions options_;
  ViewerWindow viewer_;
  LinkLiveness liveness_;
  GdiFont status_font_;
  GdiFont button_font_;
  GdiBrush panel_brush_;
  bool status_attention_ = false;
  bool full_screen_ = false;
  bool panel_collapsed_ = false;
  RECT restored_place_{};
  std::vector<int> latched_;
};

}  // namespace qs
