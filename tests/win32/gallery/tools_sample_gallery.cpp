// Gallery entry "tools-sample": a small dialog with an edit, a button that copies the edit's text
// into a label, and OK; the tests of the window tools drive it.
#include <windows.h>

#include <string>

#include "platform/win32/base/dialog.h"
#include "tests/win32/gallery/gallery.h"

namespace qs::gallery {
namespace {

enum SampleId : int { kEdit = 101, kApply = 102, kApplied = 103 };

class ToolsSample : public Dialog {
 protected:
  void OnCommand(int id, int notification, HWND control) override {
    if (id != kApply || notification != BN_CLICKED) {
      Dialog::OnCommand(id, notification, control);
      return;
    }
    wchar_t text[256] = L"";
    GetDlgItemTextW(hwnd(), kEdit, text, 256);
    SetDlgItemTextW(hwnd(), kApplied, (std::wstring(L"Applied: ") + text).c_str());
  }
};

int ShowToolsSample(HINSTANCE) {
  DialogTemplate dialog(L"Tools sample", {0, 0, 200, 70},
                        DialogTemplate::kDefaultStyle | DS_CENTER | WS_VISIBLE);
  dialog
      .Add(DialogControl::kEdit, kEdit, L"", {10, 10, 120, 14},
           ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP)
      .Add(DialogControl::kButton, kApply, L"Apply", {140, 10, 50, 14}, BS_PUSHBUTTON | WS_TABSTOP)
      .Add(DialogControl::kStatic, kApplied, L"Applied:", {10, 32, 180, 10}, SS_LEFT)
      .Add(DialogControl::kButton, IDOK, L"OK", {140, 48, 50, 14}, BS_DEFPUSHBUTTON | WS_TABSTOP);
  ToolsSample sample;
  return sample.RunModal(dialog, nullptr) < 0 ? 1 : 0;
}

}  // namespace

QS_GALLERY_ENTRY("tools-sample", "an edit, a button and a label for the window tools' tests",
                 ShowToolsSample);

}  // namespace qs::gallery
