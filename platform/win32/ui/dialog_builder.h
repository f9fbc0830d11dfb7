// Turns the dialog layouts of core/ui into Win32 dialogs: the in-memory template for the
// system controls, and at WM_INITDIALOG the rounded buttons, links, icons, pictures and fonts.
// Texts are ANSI in the system code page.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ui/dialog_layouts.h"
#include "platform/win32/base/dialog.h"
#include "platform/win32/base/handles.h"

namespace qs {

// ANSI (system code page) to UTF-16 and back.
std::wstring WidenAnsi(std::string_view text);
std::string WindowTextAnsi(HWND window);

// The text of a kRuntime control, by id.
using RuntimeTexts = std::function<std::string(int id)>;

// The texts of one dialog: localized and literal texts from the layout, kRuntime ones from
// `runtime` (which may be empty when the dialog has none).
struct DialogTexts {
  const LocalizedTexts* localized = nullptr;
  RuntimeTexts runtime;
  std::string caption;

  std::string For(const ControlLayout& control) const;
};

// The template of `layout`: its frame and every system control (rounded buttons and links are
// made by DialogDecor).
DialogTemplate BuildDialogTemplate(const DialogLayout& layout, const DialogTexts& texts);

// A font in points for the screen's vertical pixels per inch (height -points * dpi / 72).
GdiFont MakePointFont(const char* face, int points, bool bold, bool underline = false);

// What a layout dialog makes at WM_INITDIALOG and must free after it: rounded buttons with the
// standard look and their icons, links, icon and picture images, fonts. Lives as long as its
// dialog, on the dialog's thread.
class DialogDecor {
 public:
  // Icons come from `resources` (the program's own module when null); `logo` may be empty.
  DialogDecor(HINSTANCE resources, GdiBitmap logo)
      : resources_(resources != nullptr ? resources : GetModuleHandleA(nullptr)),
        logo_(std::move(logo)) {}
  DialogDecor(const DialogDecor&) = delete;
  DialogDecor& operator=(const DialogDecor&) = delete;

  // Makes the rounded buttons and links of `layout`, fills icons and pictures, sets the
  // default button and the bold fonts.
  void Apply(HWND dialog, const DialogLayout& layout, const DialogTexts& texts);
  // Keeps `font` for the dialog's lifetime and sets it on `control`.
  void SetFont(HWND control, GdiFont font);

 private:
  HICON LoadIconSized(ControlIcon icon, int size);
  void MakeRoundButton(HWND dialog, const ControlLayout& control, const std::string& text);
  void MakeLink(HWND dialog, const ControlLayout& control, const std::string& text);

  HINSTANCE resources_;
  GdiBitmap logo_;
  std::vector<IconHandle> icons_;
  std::vector<GdiFont> fonts_;
};

// A dialog built from a layout: the template when it runs, the decorations at WM_INITDIALOG.
// Threading and lifetime as for Dialog.
class LayoutDialog : public Dialog {
 protected:
  LayoutDialog(const DialogLayout& layout, HINSTANCE resources, GdiBitmap logo = GdiBitmap())
      : layout_(layout), decor_(resources, std::move(logo)) {}

  INT_PTR RunLayoutModal(HWND owner) {
    return RunModal(BuildDialogTemplate(layout_, texts_), owner);
  }
  bool CreateLayoutModeless(HWND owner) {
    return CreateModeless(BuildDialogTemplate(layout_, texts_), owner);
  }
  // After the decorations are made; true lets the system focus the first tab stop.
  virtual bool OnLayoutReady() { return true; }

  DialogTexts& texts() { return texts_; }
  DialogDecor& decor() { return decor_; }

 private:
  bool OnInit() final {
    decor_.Apply(hwnd(), layout_, texts_);
    return OnLayoutReady();
  }

  const DialogLayout& layout_;
  DialogTexts texts_;
  DialogDecor decor_;
};

}  // namespace qs
