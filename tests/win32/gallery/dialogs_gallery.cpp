// Gallery entries of the client's dialogs: the session-ID dialog (also with its warning
// question open), the status window with and without Cancel, the end dialog with one and two
// links, the proxy login and the session-information dialog.
#include <windows.h>

#include <string>

#include "core/app/command_line.h"
#include "core/base/event.h"
#include "core/net/proxy_login.h"
#include "core/ui/dialog_layouts.h"
#include "platform/win32/ui/win_ui.h"
#include "tests/win32/gallery/gallery.h"

namespace qs::gallery {
namespace {

// Used both as the dialog caption and by AskWarning's FindWindowA lookup, so the two must stay
// equal.
constexpr const char* kCaption = "Quillscope 1.70";

// Built once, on first use, for the system's default language, and shared by every entry in this
// file.
const LocalizedTexts& Texts() {
  static const LocalizedTexts texts(GetSystemDefaultLangID(), "Quillscope");
  return texts;
}

Settings GallerySettings(bool warning, const char* provider) {
  Settings settings;
  settings.Caption = kCaption;
  settings.Warning = warning ? 1 : 0;
  settings.Url = "www.quillscope.example";
  settings.AppProvider = provider;
  settings.EndMessage = "Thank you for using Quillscope.";
  return settings;
}

WinUiParams GalleryParams(HINSTANCE instance, bool warning, const char* provider) {
  WinUiParams params;
  // The lambda captures by value, so it stays valid after GalleryParams returns.
  params.settings = [warning, provider] { return GallerySettings(warning, provider); };
  params.resources = instance;
  // Opening an address does nothing, so a click on a link stays inside the gallery.
  params.open_address = [](const std::string&) {};
  return params;
}

int ShowSessionId(HINSTANCE instance) {
  WinUi ui(Texts(), GalleryParams(instance, false, "Quillscope"));
  ui.AskSessionId();
  return 0;
}

// Once the dialog is up, types a number and presses Connect, which opens the question.
void CALLBACK AskWarning(HWND, UINT, UINT_PTR timer, DWORD) {
  // Looks for a standard dialog class window with the gallery caption; until one exists the timer
  // keeps firing every 50 ms.
  HWND dialog = FindWindowA("#32770", kCaption);
  if (dialog == nullptr) return;
  // The timer is stopped once the dialog is found, so the number is typed and Connect pressed only
  // once.
  KillTimer(nullptr, timer);
  SetDlgItemTextA(dialog, SESSION_ID_EDIT, "12345");
  // Posting rather than sending lets this callback return before the dialog handles Connect and
  // opens its question.
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(SESSION_ID_CONNECT, BN_CLICKED), 0);
}

int ShowSessionIdWarning(HINSTANCE instance) {
  WinUi ui(Texts(), GalleryParams(instance, true, "Quillscope"));
  // A timer with no window calls AskWarning whenever this thread dispatches WM_TIMER, so it can
  // fire while AskSessionId has the dialog up.
  SetTimer(nullptr, 0, 50, &AskWarning);
  ui.AskSessionId();
  return 0;
}

int ShowStatusWindow(HINSTANCE instance, Event* cancel) {
  WinUi ui(Texts(), GalleryParams(instance, false, "Quillscope"));
  // The status text depends on whether a cancel event is passed.
  ui.ShowStatus(Texts().TextA(cancel != nullptr ? 35 : 31), cancel);
  // The handle is taken before waiting, because the window's lifetime is tracked only through
  // IsWindow.
  HWND window = ui.status().window();
  while (IsWindow(window)) Sleep(50);  // the window runs on its own thread
  ui.HideStatus();
  return 0;
}

int ShowStatus(HINSTANCE instance) { return ShowStatusWindow(instance, nullptr); }

int ShowStatusCancel(HINSTANCE instance) {
  // The event lives on this stack frame until ShowStatusWindow returns, which is only after the
  // status window has closed.
  Event cancel;
  return ShowStatusWindow(instance, &cancel);
}

int ShowEndOneLink(HINSTANCE instance) {
  // This provider differs from the Url only in letter case.
  WinUi ui(Texts(), GalleryParams(instance, false, "WWW.Quillscope.Example"));
  ui.ShowEndDialog();
  return 0;
}

int ShowEndTwoLinks(HINSTANCE instance) {
  WinUi ui(Texts(), GalleryParams(instance, false, "Quillscope Support"));
  ui.ShowEndDialog();
  return 0;
}

int ShowProxyLogin(HINSTANCE instance) {
  WinUi ui(Texts(), GalleryParams(instance, false, "Quillscope"));
  ui.ProxyLoginDialog(PROXY_REALM);
  return 0;
}

int ShowSessionInfo(HINSTANCE instance) {
  WinUi ui(Texts(), GalleryParams(instance, false, "Quillscope"));
  ui.AskSessionInfo(
      {SESSION_INFO_CAPTION, SESSION_INFO_PROMPT, SESSION_INFO_OK, SESSION_INFO_CANCEL});
  return 0;
}

}  // namespace

// Each name must be unique; a repeated name would replace the earlier entry in the registry.
QS_GALLERY_ENTRY("session-id", "the session-ID dialog", ShowSessionId);
QS_GALLERY_ENTRY("session-id-warning", "the session-ID dialog asking the Warning question",
                 ShowSessionIdWarning);
QS_GALLERY_ENTRY("status", "the status window while connecting", ShowStatus);
QS_GALLERY_ENTRY("status-cancel", "the status window of the reconnect wait, with Cancel",
                 ShowStatusCancel);
QS_GALLERY_ENTRY("end-one-link", "the end dialog, provider equal to the Url", ShowEndOneLink);
QS_GALLERY_ENTRY("end-two-links", "the end dialog with the provider link", ShowEndTwoLinks);
QS_GALLERY_ENTRY("proxy-login", "the proxy login dialog", ShowProxyLogin);
QS_GALLERY_ENTRY("session-info", "the session-information dialog", ShowSessionInfo);

}  // namespace qs::gallery
