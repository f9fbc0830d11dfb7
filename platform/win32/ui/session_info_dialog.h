// The session-information dialog: a free-form note about the session, asked for at start-up.
// Threading: runs modally on the calling thread. Lifetime: one run per object.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "core/ui/ui_port.h"
#include "platform/win32/base/dialog.h"
#include "platform/win32/ui/dialog_builder.h"

namespace qs {

class SessionInfoDialog : public LayoutDialog {
 public:
  SessionInfoDialog(const UiPort::SessionInfoTexts& texts, HINSTANCE resources);

  // The text entered, or nothing when the user cancelled.
  std::optional<std::string> Run(HWND owner);

 protected:
  bool OnLayoutReady() override;
  void OnCommand(int id, int notification, HWND control) override;

 private:
  std::optional<std::string> note_;
};

}  // namespace qs
