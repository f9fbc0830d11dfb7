// The proxy login dialog (German only): user name and password for a proxy or server that
// asked for them.
// Threading: runs modally on the thread whose request was challenged. Lifetime: one run per
// object.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/win32/base/dialog.h"
#include "platform/win32/ui/dialog_builder.h"

namespace qs {

class ProxyLoginDialog : public LayoutDialog {
 public:
  explicit ProxyLoginDialog(std::string_view realm);

  // "user:password" with colons removed from both parts; empty when the user cancelled.
  std::string Run(HWND owner);

 protected:
  bool OnLayoutReady() override;
  void OnCommand(int id, int notification, HWND control) override;

 private:
  std::string credentials_;
};

}  // namespace qs
