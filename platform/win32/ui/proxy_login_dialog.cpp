/*
 * Asks for a user name and password in a modal layout dialog and returns them as one credentials
 * string. Run clears the previous result, OnCommand fills it only when a non-empty user name is
 * confirmed, and a positive modal result decides that it is returned.
 */
#include "platform/win32/ui/proxy_login_dialog.h"

#include "core/net/proxy_login.h"
#include "core/ui/dialog_layouts.h"

namespace qs {

ProxyLoginDialog::ProxyLoginDialog(std::string_view realm)
    : LayoutDialog(ProxyLoginDialogLayout(), nullptr) {
  texts().caption = std::string(PROXY_LOGIN_CAPTION);
  // Every runtime text of the layout gets the same label, built once from the realm.
  texts().runtime = [label = ProxyLoginLabel(realm)](int) { return label; };
}

std::string ProxyLoginDialog::Run(HWND owner) {
  credentials_.clear();
  // Close(1) from the login button is the only positive result; cancel and any other close return
  // an empty string.
  return RunLayoutModal(owner) > 0 ? credentials_ : std::string();
}

bool ProxyLoginDialog::OnLayoutReady() {
  decor().SetFont(Item(PROXY_REALM_LABEL), MakePointFont("MS Sans Serif", 8, true));
  SetFocus(Item(PROXY_USER_EDIT));
  return false;
}

void ProxyLoginDialog::OnCommand(int id, int /*notification*/, HWND /*control*/) {
  if (id == PROXY_LOGIN) {
    const std::string user = WindowTextAnsi(Item(PROXY_USER_EDIT));
    // An empty user name keeps the dialog open and puts the focus back into the name field.
    if (user.empty()) {
      MessageBoxA(hwnd(), std::string(PROXY_LOGIN_NO_USER).c_str(),
                  std::string(PROXY_LOGIN_CAPTION).c_str(), MB_ICONEXCLAMATION);
      SetFocus(Item(PROXY_USER_EDIT));
      return;
    }
    credentials_ = JoinProxyCredentials(user, WindowTextAnsi(Item(PROXY_PASSWORD_EDIT)));
    Close(1);
  } else if (id == PROXY_CANCEL || id == IDCANCEL) {
    Close(0);
  }
}

}  // namespace qs
