/*
 * Runs the modal session-ID dialog. The edit field is subclassed by a ReturnAsCommandEdit, so
 * pressing Return there sends the same command as a click on Connect. Connect parses the text,
 * complains and stays open on bad input, sets the transfer log's file flag from the SHIFT
 * callback, and asks the optional share warning. Only when all of that passes does it store the
 * number and close. Run returns the stored number, so a cancel or a declined warning yields
 * nothing.
 */
#include "platform/win32/ui/session_id_dialog.h"

#include "core/diag/transfer_log.h"
#include "core/ui/dialog_layouts.h"
#include "core/ui/session_id_entry.h"
#include "platform/win32/ui/rr_button.h"

namespace qs {

namespace {

constexpr UINT kWarningStyle = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2;  // 0x134
constexpr COLORREF kDigitColour = RGB(255, 0, 0);
constexpr COLORREF kConnectTextColour = RGB(200, 0, 0);

}  // namespace

LRESULT ReturnAsCommandEdit::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // lparam can be null when the dialog manager asks without a pending key, so Return is claimed
    // only for an actual Return key-down.
    case WM_GETDLGCODE: {
      // Ask for Return, so that the dialog manager hands it to us instead of the default button.
      const auto* pending = reinterpret_cast<const MSG*>(lparam);
      const LRESULT codes = DefaultHandling(message, wparam, lparam);
      if (pending != nullptr && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN) {
        return codes | DLGC_WANTALLKEYS;
      }
      return codes;
    }
    case WM_KEYDOWN:
      if (wparam == VK_RETURN) {
        HWND dialog = GetParent(hwnd());
        // This is the same WM_COMMAND a click on the Connect control sends, so Return reaches
        // OnCommand and then Connect.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(command_id_, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, command_id_)));
        return 0;
      }
      break;
    case WM_CHAR:
      if (wparam == '\r') return 0;  // no beep for the Return already handled
      break;
    default:
      break;
  }
  return DefaultHandling(message, wparam, lparam);
}

SessionIdDialog::SessionIdDialog(SessionIdDialogParams params)
    : LayoutDialog(SessionIdDialogLayout(), params.resources, std::move(params.logo)),
      params_(std::move(params)),
      edit_(SESSION_ID_CONNECT) {
  texts().localized = params_.texts;
  texts().caption = params_.caption;
}

std::optional<int32_t> SessionIdDialog::Run(HWND owner) {
  RunLayoutModal(owner);
  return session_id_;
}

bool SessionIdDialog::OnLayoutReady() {
  decor().SetFont(Item(SESSION_ID_LABEL), MakePointFont("MS Sans Serif", 10, true));
  decor().SetFont(Item(SESSION_ID_EDIT), MakePointFont("MS Sans Serif", 10, true));
  if (HWND connect = Item(SESSION_ID_CONNECT)) {
    SendMessageA(connect, RRB_SET_TEXT_COLOUR, kConnectTextColour, 0);
    SendMessageA(connect, RRB_SET_FOCUSABLE, 1, 0);
  }
  // Subclassing before focusing puts the Return handling in place before the first key.
  edit_.Subclass(Item(SESSION_ID_EDIT));
  SetFocus(Item(SESSION_ID_EDIT));
  return false;
}

void SessionIdDialog::OnCommand(int id, int /*notification*/, HWND /*control*/) {
  if (id == SESSION_ID_CONNECT) {
    Connect();
  } else if (id == SESSION_ID_CANCEL) {
    Close(0);
  }
}

INT_PTR SessionIdDialog::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Only the session-ID edit gets red digits on the window colour. Every other message returns
  // FALSE and is left to default dialog handling.
  if (message == WM_CTLCOLOREDIT && reinterpret_cast<HWND>(lparam) == Item(SESSION_ID_EDIT)) {
    HDC dc = reinterpret_cast<HDC>(wparam);
    SetTextColor(dc, kDigitColour);
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
  }
  return FALSE;
}

void SessionIdDialog::Connect() {
  const std::optional<int32_t> id = ParseSessionIdEntry(WindowTextAnsi(Item(SESSION_ID_EDIT)));
  if (!id) {
    MessageBoxA(hwnd(), params_.texts->TextA(TEXT_SESSION_ID_INVALID).c_str(),
                params_.caption.c_str(), MB_ICONEXCLAMATION);
    return;
  }
  // The flag is read from SHIFT as Connect runs, before the warning, so it is set even if the user
  // then answers No. An empty shift_down counts as not pressed.
  CurrentTransferLog().SetLogToFile(params_.shift_down && params_.shift_down());
  // No is the default button, and any answer but Yes keeps the dialog open with no ID stored.
  if (params_.warning &&
      MessageBoxA(hwnd(), params_.texts->TextA(TEXT_SHARE_WARNING).c_str(),
                  params_.caption.c_str(), kWarningStyle) != IDYES) {
    return;
  }
  // This is the only place session_id_ is set, so Run returns a value just for a valid ID that got
  // past the warning.
  session_id_ = *id;
  Close(1);
}

}  // namespace qs
