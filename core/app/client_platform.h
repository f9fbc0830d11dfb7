// ClientPlatform: everything the client assembly takes from the platform it runs on, in one
// factory each platform implements (the Win32 program, the headless client). The ports live as
// long as the platform; the role windows are made per role run. Optional capabilities return
// null where the platform has none.
// Threading: the accessors are called on the main thread while the assembly is built; each
// port states its own threading.
#pragma once

#include <cstdint>
#include <memory>

#include "core/app/customer_bar_port.h"
#include "core/app/support_commands.h"
#include "core/app/viewer_frame_port.h"
#include "core/input/customer_commands.h"
#include "core/input/hot_key_port.h"
#include "core/input/input_injection_port.h"
#include "core/input/pointer_port.h"
#include "core/input/system_clipboard_port.h"
#include "core/net/completion_backend.h"
#include "core/net/http_client.h"
#include "core/net/socket_port.h"
#include "core/screen/customer_bar_cover_port.h"
#include "core/screen/screen_port.h"
#include "core/ui/ui_port.h"
#include "core/update/process_start_port.h"
#include "core/update/update_download_port.h"
#include "core/viewer/cursor_display_port.h"
#include "core/viewer/remote_screen.h"

namespace qs {

class ClientPlatform {
 public:
  virtual ~ClientPlatform() = default;

  // ---- The whole run ----
  virtual UiPort& Ui() = 0;
  // The system's default language identifier, which picks the language of the texts.
  virtual uint16_t SystemLanguageId() = 0;
  virtual SocketPort& Sockets() = 0;
  virtual HttpClient& Http() = 0;
  // The completion backend (the system's completion port, else the emulation); null when the
  // system queue cannot be created.
  virtual std::unique_ptr<CompletionBackend> MakeCompletionBackend() = 0;
  // Runs first on the completion worker (thread priority, COM).
  virtual void PrepareCompletionWorker() = 0;
  // Run first and last on the capture thread (COM for the shell functions a capture may reach).
  virtual void PrepareCaptureThread() = 0;
  virtual void FinishCaptureThread() = 0;
  // The Shift key is held now (the transfer log then goes to a file).
  virtual bool ShiftKeyDown() = 0;
  virtual UpdateDownloadPort& Downloads() = 0;
  virtual ProcessStartPort& Processes() = 0;
  // The session `session_id` was joined and the first role is `first` (main thread).
  virtual void SessionJoined(int32_t session_id, Role first) = 0;

  // ---- Customer role ----
  virtual ScreenPort& Screen() = 0;
  virtual InputInjectionPort& Injection() = 0;
  virtual PointerPort& Pointer() = 0;
  virtual SystemClipboardPort& Clipboard() = 0;
  // The customer bar for the session `session_id` (0 during a playback); null when the window
  // cannot be made (the role then ends).
  virtual std::unique_ptr<CustomerBarPort> CreateCustomerBar(int32_t session_id,
                                                             CustomerCommands& commands) = 0;
  // Optional: the bar's cover in the captured picture, and the system-wide lock key.
  virtual CustomerBarCoverPort* BarCover() = 0;
  virtual HotKeyPort* HotKeys() = 0;

  // ---- Support role ----
  virtual CursorDisplayPort& Cursors() = 0;
  // The viewer frame showing `screen`; null when the window cannot be made (the role ends).
  virtual std::unique_ptr<ViewerFramePort> CreateViewerFrame(RemoteScreen& screen,
                                                             SupportCommands& commands) = 0;
};

}  // namespace qs
