#include "platform/win32/app/win_platform.h"

#include <objbase.h>

#include "platform/win32/net/iocp_completion_backend.h"
#include "platform/win32/ui/customer_bar.h"
#include "platform/win32/ui/viewer_frame.h"

namespace qs {
namespace {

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

WinPlatform::~WinPlatform() { input_.SetIndicatorSink(nullptr); }

std::unique_ptr<CompletionBackend> WinPlatform::MakeCompletionBackend() {
  return ChooseCompletionBackend(sockets_);
}

void WinPlatform::PrepareCompletionWorker() {
  RaiseWorkerPriority();
  // Input injected on this thread may reach shell functions that expect COM.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

std::unique_ptr<CustomerBarPort> WinPlatform::CreateCustomerBar(int32_t session_id,
                                                                CustomerCommands& commands) {
  const Settings settings = settings_.Current();
  CustomerBarOptions options;
  options.session_id = session_id;
  options.caption = settings_.Caption();
  options.back_colour = static_cast<uint32_t>(settings.BackColor);
  options.allow_switch = settings.AllowSwitch != 0;
  options.control_forbidden = run_ != nullptr && run_->gControlForbidden;
  options.indicator_target = &indicator_target_;
  auto bar = std::make_unique<CustomerBar>(commands, texts_, std::move(options));
  if (!bar->Open()) return nullptr;
  return bar;
}

std::unique_ptr<ViewerFramePort> WinPlatform::CreateViewerFrame(RemoteScreen& screen,
                                                                SupportCommands& commands) {
  ViewerFrameOptions options;
  options.caption = settings_.Caption();
  auto frame = std::make_unique<ViewerFrame>(screen, commands, texts_, std::move(options));
  if (!frame->Open()) return nullptr;
  return frame;
}

}  // namespace qs
