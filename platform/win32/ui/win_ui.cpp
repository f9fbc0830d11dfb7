/*
 * Implements the Windows user-interface calls by running each modal dialog on the calling thread
 * with no owner window. Dialog parameters come from the texts, the resources and the settings,
 * which are read fresh for each call. The status window is handled by one member object that lives
 * as long as this one.
 */
#include "platform/win32/ui/win_ui.h"

#include <string>

#include "platform/win32/ui/logo.h"
#include "platform/win32/ui/proxy_login_dialog.h"
#include "platform/win32/ui/save_file_dialog.h"
#include "platform/win32/ui/session_id_dialog.h"
#include "platform/win32/ui/session_info_dialog.h"

namespace qs {

namespace {

// The high bit tells whether Shift is down at this moment, not when the last message was queued.
bool ShiftHeldNow() { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }

}  // namespace

WinUi::WinUi(const LocalizedTexts& texts, WinUiParams params)
    : texts_(texts), params_(std::move(params)), status_(texts, params_.resources) {}

int WinUi::ShowMessage(std::string_view text, std::string_view caption, uint32_t style) {
  // With no owner window the box is not tied to any window.
  return MessageBoxA(nullptr, std::string(text).c_str(), std::string(caption).c_str(), style);
}

std::optional<std::string> WinUi::AskSessionInfo(const SessionInfoTexts& texts) {
  SessionInfoDialog dialog(texts, params_.resources);
  return dialog.Run(nullptr);
}

std::optional<int32_t> WinUi::AskSessionId() {
  const Settings settings = params_.settings();
  SessionIdDialogParams dialog_params;
  dialog_params.texts = &texts_;
  dialog_params.caption = settings.Caption;
  dialog_params.warning = settings.Warning != 0;
  dialog_params.resources = params_.resources;
  dialog_params.logo = LoadLogo(params_.resources);
  // A supplied shift check wins; otherwise the live keyboard state is read.
  dialog_params.shift_down = params_.shift_down ? params_.shift_down : ShiftHeldNow;
  SessionIdDialog dialog(std::move(dialog_params));
  return dialog.Run(nullptr);
}

void WinUi::ShowStatus(std::string_view text, Event* cancel) { status_.ShowStatus(text, cancel); }

void WinUi::HideStatus() { status_.HideStatus(); }

std::string WinUi::ProxyLoginDialog(std::string_view realm) {
  // The qualified name reaches the dialog class, which the method's own name hides.
  qs::ProxyLoginDialog dialog(realm);
  return dialog.Run(nullptr);
}

std::optional<std::string> WinUi::AskSaveFileName(std::string_view title,
                                                  std::string_view filter_name,
                                                  std::string_view pattern) {
  // Qualified so that the call reaches the free function rather than this member.
  return qs::AskSaveFileName(title, filter_name, pattern);
}

void WinUi::ShowEndDialog() {
  const Settings settings = params_.settings();
  EndDialogParams dialog_params;
  dialog_params.texts = &texts_;
  dialog_params.caption = settings.Caption;
  dialog_params.url = settings.Url;
  dialog_params.app_provider = settings.AppProvider;
  dialog_params.end_message = settings.EndMessage;
  dialog_params.resources = params_.resources;
  dialog_params.logo = LoadLogo(params_.resources);
  dialog_params.open_address = params_.open_address;
  EndDialog dialog(std::move(dialog_params));
  dialog.Run(nullptr);
}

}  // namespace qs
