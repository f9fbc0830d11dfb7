/*
 * Shows the modal end-of-session dialog from a fixed layout and turns clicks on its two link items
 * into opened web addresses. The constructor fills the runtime texts from the parameters,
 * OnLayoutReady adjusts the items once the layout exists, and OnCommand sends OK, cancel and link
 * clicks on. OpenLink hands the address to the injected opener, or to the shell when there is
 * none.
 */
#include "platform/win32/ui/end_dialog.h"

#include <shellapi.h>

#include "core/ui/dialog_layouts.h"
#include "core/ui/end_dialog_links.h"

namespace qs {

void OpenAddressWithShell(const std::string& address) {
  ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

EndDialog::EndDialog(EndDialogParams params)
    : LayoutDialog(EndDialogLayout(), params.resources, std::move(params.logo)),
      params_(std::move(params)) {
  texts().localized = params_.texts;
  texts().caption = params_.caption;
  // Texts that come from the parameters rather than the localized table; any other item id gets an
  // empty string.
  texts().runtime = [this](int id) {
    switch (id) {
      case END_URL_LINK:
        return params_.url;
      case END_PROVIDER_LINK:
        return params_.app_provider;
      case END_MESSAGE:
        return params_.end_message;
      default:
        return std::string();
    }
  };
}

void EndDialog::Run(HWND owner) {
  RunLayoutModal(owner);
}

bool EndDialog::OnLayoutReady() {
  decor().SetFont(Item(END_TITLE), MakePointFont("Arial", 12, true));
  // The provider link is destroyed, not hidden, when ShowsProviderLink rejects it, so its command
  // can no longer arrive.
  if (!ShowsProviderLink(params_.url, params_.app_provider)) {
    DestroyWindow(Item(END_PROVIDER_LINK));
  }
  SetFocus(Item(END_OK));
  return false;
}

void EndDialog::OnCommand(int id, int /*notification*/, HWND /*control*/) {
  switch (id) {
    case END_OK:
    case IDCANCEL:
      Close(id);
      break;
    case END_URL_LINK:
      OpenLink(params_.url);
      break;
    case END_PROVIDER_LINK:
      OpenLink(params_.app_provider);
      break;
    default:
      break;
  }
}

void EndDialog::OpenLink(const std::string& link_text) {
  const std::optional<std::string> address = LinkAddress(link_text);
  // Link text that LinkAddress does not accept opens nothing.
  if (!address) return;
  if (params_.open_address) {
    params_.open_address(*address);
  } else {
    OpenAddressWithShell(*address);
  }
}

}  // namespace qs
