// The end dialog: tells the user that the session is over, with the logo, the configured
// message and links to the web site and, when it differs, the provider.
// Threading: runs modally on the main thread. Lifetime: one run per object.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "core/ui/localized_texts.h"
#include "platform/win32/base/dialog.h"
#include "platform/win32/ui/dialog_builder.h"

namespace qs {

// Opens a web address (the shell's "open" verb); tests put a recorder in its place.
using AddressOpener = std::function<void(const std::string& address)>;
void OpenAddressWithShell(const std::string& address);

struct EndDialogParams {
  const LocalizedTexts* texts = nullptr;
  std::string caption;
  std::string url;
  std::string app_provider;
  std::string end_message;
  HINSTANCE resources = nullptr;
  GdiBitmap logo;  // may be empty
  AddressOpener open_address;
};

class EndDialog : public LayoutDialog {
 public:
  explicit EndDialog(EndDialogParams params);

  void Run(HWND owner);

 protected:
  bool OnLayoutReady() override;
  void OnCommand(int id, int notification, HWND control) override;

 private:
  // Opens "http://" + `link_text` when it is a plain web address; otherwise nothing.
  void OpenLink(const std::string& link_text);

  EndDialogParams params_;
};

}  // namespace qs
