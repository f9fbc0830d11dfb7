// WinPlatform: the Windows program's ports for the client assembly: Winsock on the completion
// port and WinINet for the relay, the GDI screen, input through SendInput and SetCursorPos, the
// clipboard, the customer bar's banner in the captured picture, the system's cursors, the WinINet download and process start of the update, the
// dialogs and message boxes (WinUi), and the role windows (the customer bar with its
// input-locked indicator, the viewer frame).
// Threading: made and destroyed on the main thread; each port states its own threading.
// Lifetime: the settings and texts must outlive it; SetRunState names the run state of the
// assembly the platform serves, before the assembly runs.
#pragma once

#include <windows.h>

#include <atomic>

#include "core/app/client_platform.h"
#include "core/app/settings_block.h"
#include "core/base/run_state.h"
#include "core/ui/localized_texts.h"
#include "platform/win32/app/process_starter.h"
#include "platform/win32/input/win_clipboard.h"
#include "platform/win32/input/win_input.h"
#include "platform/win32/net/wininet_http_client.h"
#include "platform/win32/net/winsock_socket_port.h"
#include "platform/win32/screen/banner_cover.h"
#include "platform/win32/screen/gdi_screen.h"
#include "platform/win32/ui/locked_indicator.h"
#include "platform/win32/ui/win_ui.h"
#include "platform/win32/update/wininet_download.h"
#include "platform/win32/viewer/win_cursors.h"

namespace qs {

class WinPlatform final : public ClientPlatform {
 public:
  WinPlatform(HINSTANCE instance, SettingsStore& settings, const LocalizedTexts& texts);
  ~WinPlatform() override;
  WinPlatform(const WinPlatform&) = delete;
  WinPlatform& operator=(const WinPlatform&) = delete;

  void SetRunState(RunState* run) { run_ = run; }
  WinUi& ui() { return ui_; }

  UiPort& Ui() override { return ui_; }
  uint16_t SystemLanguageId() override { return GetSystemDefaultLangID(); }
  SocketPort& Sockets() override { return sockets_; }
  HttpClient& Http() override { return http_; }
  std::unique_ptr<CompletionBackend> MakeCompletionBackend() override;
  void PrepareCompletionWorker() override;
  void PrepareCaptureThread() override;
  void FinishCaptureThread() override;
  bool ShiftKeyDown() override { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }
  UpdateDownloadPort& Downloads() override { return downloads_; }
  ProcessStartPort& Processes() override { return processes_; }
  void SessionJoined(int32_t, Role) override {}

  ScreenPort& Screen() override { return screen_; }
  InputInjectionPort& Injection() override { return input_; }
  PointerPort& Pointer() override { return input_; }
  SystemClipboardPort& Clipboard() override { return clipboard_; }
  std::unique_ptr<CustomerBarPort> CreateCustomerBar(int32_t session_id,
                                                     CustomerCommands& commands) override;
  CustomerBarCoverPort* BarCover() override { return &banner_; }
  HotKeyPort* HotKeys() override { return nullptr; }

  CursorDisplayPort& Cursors() override { return cursors_; }
  std::unique_ptr<ViewerFramePort> CreateViewerFrame(RemoteScreen& screen,
                                                     SupportCommands& commands) override;

 private:
  const HINSTANCE instance_;
  SettingsStore& settings_;
  const LocalizedTexts& texts_;
  RunState* run_ = nullptr;
  WinUi ui_;
  WinsockSocketPort sockets_;
  WinInetHttpClient http_;
  GdiScreen screen_;
  BannerCover banner_;
  WinInput input_;
  WinClipboard clipboard_;
  WinCursors cursors_;
  WinInetDownloads downloads_;
  ProcessStarter processes_;
  LockedIndicatorTarget indicator_target_;
};

}  // namespace qs
