// Gallery entries "tools-sample": a small dialog with an edit, a button that copies the edit's text
// into a label, and OK; and "tools-sample-message": the same with a message box it owns. The
// tests of the window tools drive them.
#include <windows.h>

#include <string>

#include "platform/win32/base/dialog.h"
#include "tests/win32/gallery/gallery.h"

namespace qs::gallery {
namespace {

// These IDs match the controls that ShowSample adds to the template.
enum SampleId : int { kEdit = 101, kApply = 102, kApplied = 103 };

// A private message in the WM_APP range, used only to open the message box.
constexpr UINT kShowMessage = WM_APP + 1;

class ToolsSample : public Dialog {
 public:
  explicit ToolsSample(bool with_message) : with_message_(with_message) {}

 protected:
  bool OnInit() override {
    // Posted so the message box opens after initialisation, once the dialog is up, owned by the
    // dialog.
    if (with_message_) PostMessageW(hwnd(), kShowMessage, 0, 0);
    // True lets the dialog give the focus its default way.
    return true;
  }
  INT_PTR HandleMessage(UINT message, WPARAM, LPARAM) override {
    // FALSE leaves every other message to default dialog handling.
    if (message != kShowMessage) return FALSE;
    MessageBoxW(hwnd(), L"A message over the sample.", L"Tools sample message", MB_OK);
    return TRUE;
  }
  void OnCommand(int id, int notification, HWND control) override {
    // Everything except an Apply click, OK included, goes to the base Dialog.
    if (id != kApply || notification != BN_CLICKED) {
      Dialog::OnCommand(id, notification, control);
      return;
    }
    // At most 255 characters are read; typing "abc" makes the label read "Applied: abc".
    wchar_t text[256] = L"";
    GetDlgItemTextW(hwnd(), kEdit, text, 256);
    SetDlgItemTextW(hwnd(), kApplied, (std::wstring(L"Applied: ") + text).c_str());
  }

 private:
  bool with_message_;
};

int ShowSample(bool with_message) {
  DialogTemplate dialog(L"Tools sample", {0, 0, 200, 70},
                        DialogTemplate::kDefaultStyle | DS_CENTER | WS_VISIBLE);
  dialog
      .Add(DialogControl::kEdit, kEdit, L"", {10, 10, 120, 14},
           ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP)
      .Add(DialogControl::kButton, kApply, L"Apply", {140, 10, 50, 14}, BS_PUSHBUTTON | WS_TABSTOP)
      .Add(DialogControl::kStatic, kApplied, L"Applied:", {10, 32, 180, 10}, SS_LEFT)
      .Add(DialogControl::kButton, IDOK, L"OK", {140, 48, 50, 14}, BS_DEFPUSHBUTTON | WS_TABSTOP);
  ToolsSample sample(with_message);
  // A negative RunModal result gives exit code 1, any other result 0.
  return sample.RunModal(dialog, nullptr) < 0 ? 1 : 0;
}

int ShowToolsSample(HINSTANCE) {
  return ShowSample(false);
}
int ShowToolsSampleMessage(HINSTANCE) {
  return ShowSample(true);
}

}  // namespace

QS_GALLERY_ENTRY("tools-sample", "an edit, a button and a label for the window tools' tests",
                 ShowToolsSample);
QS_GALLERY_ENTRY("tools-sample-message", "the tools sample with a message box it owns",
                 ShowToolsSampleMessage);

}  // namespace qs::gallery
