// Gallery entry "rrbutton": a small dialog with the rounded button in each of its looks.
#include <windows.h>

#include "platform/win32/base/dialog.h"
#include "platform/win32/base/resource_names.h"
#include "platform/win32/ui/rr_button.h"
#include "tests/win32/gallery/gallery.h"

namespace qs::gallery {
namespace {

// Control IDs for the gallery's buttons and labels; Cancel uses IDCANCEL instead so the base
// dialog can close on it.
enum ButtonId : int {
  kConnect = 1002,
  kStandard = 1003,
  kPlain = 1004,
  kRaisedIdle = 1005,
  kDisabled = 1006,
  kFlatLabel = 1010,
  kRaisedLabel = 1011,
  kSunkenLabel = 1012,
  kLink = 1020,
};

// The program's 16 x 16 icon `name` when the module carries it, else a system icon.
HICON SmallIcon(const char* name, LPCSTR system_fallback) {
  // Taken from the gallery executable itself; LR_SHARED means the icon is never destroyed here.
  HANDLE icon = LoadImageA(GetModuleHandleA(nullptr), name, IMAGE_ICON, 16, 16, LR_SHARED);
  // A null instance with an IDI_ identifier loads the system icon instead.
  if (icon == nullptr) icon = LoadImageA(nullptr, system_fallback, IMAGE_ICON, 16, 16, LR_SHARED);
  return static_cast<HICON>(icon);
}

// WS_VISIBLE is always added; the default style makes the button a tab stop.
HWND Button(HWND dialog, int id, const char* text, DialogRect r, DWORD style = WS_TABSTOP) {
  return CreateRRButton(dialog, id, text, r.x, r.y, r.width, r.height, WS_VISIBLE | style, 0,
                        TRUE, FALSE);
}

void Label(HWND dialog, int id, const char* text, DialogRect r, int look) {
  // Style 0 keeps labels out of the tab order.
  HWND label = Button(dialog, id, text, r, 0);
  // Looks 1, 2 and 3 give the flat, raised and sunken labels below.
  SendMessageA(label, RRB_SET_STATIC_LOOK, static_cast<WPARAM>(look), 0);
  SendMessageA(label, RRB_SET_CORNER_RADIUS, 8, 0);
}

class RoundButtonGallery : public Dialog {
 protected:
  // Four rows at y 10, 32, 56 and 78: standard buttons, other looks, labels, then the link.
  bool OnInit() override {
    HWND dialog = hwnd();
    HWND connect = Button(dialog, kConnect, "Connect", {10, 10, 65, 15});
    ApplyStandardButtonLook(connect, SmallIcon(ICON_OK, IDI_INFORMATION), 6);
    SendMessageA(connect, RRB_SET_TEXT_COLOUR, RGB(200, 0, 0), 0);
    // IDCANCEL is the only ID that OnCommand passes on, so this button closes the gallery.
    HWND standard = Button(dialog, IDCANCEL, "Cancel", {85, 10, 65, 15});
    ApplyStandardButtonLook(standard, SmallIcon(ICON_CANCEL, IDI_HAND), 6);

    HWND plain = Button(dialog, kPlain, "View", {160, 10, 65, 15});
    SendMessageA(plain, BM_SETIMAGE, IMAGE_ICON,
                 reinterpret_cast<LPARAM>(SmallIcon(ICON_EYE, IDI_QUESTION)));
    SendMessageA(plain, RRB_SET_IMAGE_MARGIN_LEFT, 5, 0);
    SendMessageA(plain, RRB_SET_TEXT_MARGIN_LEFT, 14, 0);

    HWND raised = Button(dialog, kRaisedIdle, "Raised idle", {10, 32, 65, 15});
    SendMessageA(raised, RRB_SET_RAISED_WHEN_IDLE, 1, 0);
    SendMessageA(raised, RRB_SET_CORNER_RADIUS, 10, 0);
    HWND disabled = Button(dialog, kDisabled, "Disabled", {85, 32, 65, 15});
    ApplyStandardButtonLook(disabled, SmallIcon(ICON_HAND_LOCK, IDI_WARNING), 6);
    EnableWindow(disabled, FALSE);
    // Empty text with the icon centred shows the icon-only look.
    HWND icon_only = Button(dialog, kStandard, "", {160, 32, 25, 15});
    SendMessageA(icon_only, BM_SETIMAGE, IMAGE_ICON,
                 reinterpret_cast<LPARAM>(SmallIcon(ResourceNumber(ICON_SWITCH_VIEW), IDI_WARNING)));
    SendMessageA(icon_only, RRB_SET_IMAGE_PLACEMENT, static_cast<WPARAM>(RRB_CENTRE), 0);

    Label(dialog, kFlatLabel, "Flat label", {10, 56, 65, 14}, 1);
    Label(dialog, kRaisedLabel, "Raised label", {85, 56, 65, 14}, 2);
    Label(dialog, kSunkenLabel, "Sunken label", {160, 56, 65, 14}, 3);

    MakeRRButtonURL(dialog, kLink, "www.quillscope.example", 10, 78, 215, 12,
                    WS_VISIBLE | WS_TABSTOP, 0, nullptr, nullptr, nullptr, TRUE);
    // Focus is set explicitly, and the false return, as with WM_INITDIALOG, keeps the dialog from
    // moving it to its first control.
    SetFocus(connect);
    return false;
  }
  // All other clicks are swallowed, so pressing Connect or the other buttons leaves the dialog
  // open.
  void OnCommand(int id, int notification, HWND control) override {
    if (id == IDCANCEL) Dialog::OnCommand(id, notification, control);
  }
};

int ShowRoundButtons(HINSTANCE) {
  RoundButtonGallery dialog;
  DialogTemplate dialog_template(L"Rounded buttons", {0, 0, 235, 100},
                                 DialogTemplate::kDefaultStyle | DS_CENTER);
  // Modeless, so PumpUntilClosed's loop, which already applies dialog keyboard handling, runs it.
  if (!dialog.CreateModeless(dialog_template, nullptr)) return 1;
  ShowWindow(dialog.hwnd(), SW_SHOW);
  return PumpUntilClosed(dialog.hwnd());
}

}  // namespace

QS_GALLERY_ENTRY("rrbutton", "rounded buttons in every look: standard, plain, labels, link",
                 ShowRoundButtons);

}  // namespace qs::gallery
