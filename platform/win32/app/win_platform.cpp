/*
 * Implements the Windows platform's ports. Most of them hand out member objects; the methods here
 * set up COM on worker and capture threads and build the two role windows. The customer bar takes
 * its options from the current settings and from the run state named by SetRunState. It reports
 * its placement back to the banner cover.
 */
#include "platform/win32/app/win_platform.h"

#include <objbase.h>

#include "platform/win32/net/iocp_completion_backend.h"
#include "platform/win32/ui/customer_bar.h"
#include "platform/win32/ui/viewer_frame.h"

namespace qs {
namespace {

// Whether PrepareCaptureThread initialised COM on this thread.
thread_local bool capture_com = false;

// The callable holds the store by reference, so each call reads the settings current at that
// moment; the store must outlive the UI.
WinUiParams UiParams(HINSTANCE instance, SettingsStore& settings) {
  WinUiParams params;
  params.settings = [&settings] { return settings.Current(); };
  params.resources = instance;
  return params;
}

}  // namespace

WinPlatform::WinPlatform(HINSTANCE instance, SettingsStore& settings, const LocalizedTexts& texts)
    : instance_(instance),
      settings_(settings),
      texts_(texts),
      ui_(texts, UiParams(instance, settings)) {
  input_.SetIndicatorSink([this](int x, int y) { indicator_target_.Set(x, y); });
}

// The sink uses indicator_target_, which is destroyed before input_ because members go in reverse
// order, so the sink is cleared first.
WinPlatform::~WinPlatform() { input_.SetIndicatorSink(nullptr); }

std::unique_ptr<CompletionBackend> WinPlatform::MakeCompletionBackend() {
  return ChooseCompletionBackend(sockets_);
}

void WinPlatform::PrepareCompletionWorker() {
  RaiseWorkerPriority();
  // Input injected on this thread may reach shell functions that expect COM.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void WinPlatform::PrepareCaptureThread() {
  // Capture reaches shell and window functions that expect COM on the calling thread.
  capture_com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void WinPlatform::FinishCaptureThread() {
  // Uninitialises only when this thread's own CoInitializeEx succeeded, keeping COM's per-thread
  // count balanced; the flag is thread_local, so each capture thread tracks its own.
  if (capture_com) CoUninitialize();
  capture_com = false;
}

std::unique_ptr<CustomerBarPort> WinPlatform::CreateCustomerBar(int32_t session_id,
                                                                CustomerCommands& commands) {
  const Settings settings = settings_.Current();
  CustomerBarOptions options;
  options.session_id = session_id;
  options.caption = settings_.Caption();
  options.back_colour = static_cast<uint32_t>(settings.BackColor);
  options.allow_switch = settings.AllowSwitch != 0;
  // Control stays allowed until SetRunState names a run state.
  options.control_forbidden = run_ != nullptr && run_->gControlForbidden;
  options.indicator_target = &indicator_target_;
  options.view_sources.picture = [&commands] { return commands.CapturedPicture(); };
  options.view_sources.view = [&commands] { return commands.SupportView(); };
  // The colour is copied into the lambda by value, since options is moved into the bar below.
  const COLORREF back_colour = options.back_colour;
  options.placed = [this, back_colour](const RECT* place) {
    if (place == nullptr) {
      banner_.SetBar(std::nullopt, back_colour);
    } else {
      banner_.SetBar(ScreenRect{place->left, place->top, place->right, place->bottom}, back_colour);
    }
  };
  banner_.SetText(texts_.TextB(49));
  auto bar = std::make_unique<CustomerBar>(commands, texts_, std::move(options));
  // A bar that fails to open is destroyed here, and the caller gets null.
  if (!bar->Open()) return nullptr;
  return bar;
}

std::unique_ptr<ViewerFramePort> WinPlatform::CreateViewerFrame(RemoteScreen& screen,
                                                                SupportCommands& commands) {
  ViewerFrameOptions options;
  options.caption = settings_.Caption();
  options.remote_cursor = [this] { return reinterpret_cast<HCURSOR>(cursors_.ViewerCursor()); };
  auto frame = std::make_unique<ViewerFrame>(screen, commands, texts_, std::move(options));
  if (!frame->Open()) return nullptr;
  return frame;
}

}  // namespace qs
