/*
 * Runs the modal dialog that asks for a free-form note. Texts are copied in at construction, the
 * edit takes the focus, and OK stores the edit's text before closing. Run returns that text, or
 * nothing after Cancel.
 */
#include "platform/win32/ui/session_info_dialog.h"

#include "core/ui/dialog_layouts.h"

namespace qs {

SessionInfoDialog::SessionInfoDialog(const UiPort::SessionInfoTexts& texts, HINSTANCE resources)
    : LayoutDialog(SessionInfoDialogLayout(), resources) {
  this->texts().caption = std::string(texts.caption);
  // The strings are copied into the lambda, so it keeps no reference to `texts`. The OK and Cancel
  // buttons get their labels, and every other control id gets the prompt.
  this->texts().runtime = [prompt = std::string(texts.prompt), ok = std::string(texts.ok),
                           cancel = std::string(texts.cancel)](int id) {
    return id == SESSION_INFO_OK_BUTTON ? ok : id == SESSION_INFO_CANCEL_BUTTON ? cancel : prompt;
  };
}

std::optional<std::string> SessionInfoDialog::Run(HWND owner) {
  RunLayoutModal(owner);
  return note_;
}

bool SessionInfoDialog::OnLayoutReady() {
  SetFocus(Item(SESSION_INFO_EDIT));
  return false;
}

void SessionInfoDialog::OnCommand(int id, int /*notification*/, HWND /*control*/) {
  if (id == SESSION_INFO_OK_BUTTON) {
    // An empty edit still gives a value on OK, which Run tells apart from Cancel.
    note_ = WindowTextAnsi(Item(SESSION_INFO_EDIT));
    Close(1);
  } else if (id == SESSION_INFO_CANCEL_BUTTON) {
    Close(0);
  }
}

}  // namespace qs
