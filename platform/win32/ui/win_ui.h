// WinUi: the Windows client's UiPort: message boxes, the session-ID, session-information,
// proxy login and end dialogs, the status window and the save dialog.
// Threading: every method may be called from any thread; modal dialogs run on the calling
// thread, the status window on its own. Lifetime: the texts must outlive it; the destructor
// closes the status window.
#pragma once

#include <windows.h>

#include <functional>

#include "core/app/settings_block.h"
#include "core/ui/localized_texts.h"
#include "core/ui/ui_port.h"
#include "platform/win32/ui/end_dialog.h"
#include "platform/win32/ui/status_window.h"

namespace qs {

struct WinUiParams {
  // The settings as they are now (the peer may replace them): caption, Warning, Url,
  // AppProvider, EndMessage.
  std::function<Settings()> settings;
  HINSTANCE resources = nullptr;        // the module holding icons and the logo; null: ours
  AddressOpener open_address;           // empty: the shell opens links
  std::function<bool()> shift_down;     // empty: the SHIFT key's state right now
};

class WinUi : public UiPort {
 public:
  WinUi(const LocalizedTexts& texts, WinUiParams params);

  int ShowMessage(std::string_view text, std::string_view caption, uint32_t style) override;
  std::optional<std::string> AskSessionInfo(const SessionInfoTexts& texts) override;
  std::optional<int32_t> AskSessionId() override;
  void ShowStatus(std::string_view text, Event* cancel) override;
  void HideStatus() override;
  std::string ProxyLoginDialog(std::string_view realm) override;
  std::optional<std::string> AskSaveFileName(std::string_view title, std::string_view filter_name,
                                             std::string_view pattern) override;
  void ShowEndDialog() override;

  StatusWindow& status() { return status_; }

 private:
  const LocalizedTexts& texts_;
  const WinUiParams params_;
  StatusWindow status_;
};

}  // namespace qs
