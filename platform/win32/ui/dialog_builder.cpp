/*
 * Turns a DialogLayout into a Win32 dialog in two stages. BuildDialogTemplate writes the frame and
 * the system controls into an in-memory template, mapping the layout's style bits to control
 * styles and leaving out rounded buttons and links. At WM_INITDIALOG DialogDecor::Apply creates
 * those kinds, loads icons and sets pictures and fonts, keeping each created icon and font so it
 * is freed with the decor. DialogTexts picks each control's text from a literal, localized or
 * runtime source, and LayoutDialog ties both stages to one layout.
 */
#include "platform/win32/ui/dialog_builder.h"

#include <utility>

#include "platform/win32/base/device_context.h"
#include "platform/win32/base/resource_names.h"
#include "platform/win32/ui/rr_button.h"

namespace qs {

namespace {

constexpr int kButtonIconMargin = 6;
constexpr int kButtonIconSize = 16;
constexpr int kStatusIconSize = 32;

// Maps layout style bits to control styles per kind; label alignment prefers right over centred
// over left, so both bits give SS_RIGHT, and the tab stop bit applies to any kind.
DWORD TemplateStyle(const ControlLayout& control) {
  const uint32_t notes = control.style;
  DWORD style = 0;
  switch (control.kind) {
    case ControlKind::kLabel:
      style = SS_NOPREFIX | ((notes & STYLE_RIGHT_ALIGNED) ? SS_RIGHT
                             : (notes & STYLE_CENTRED)     ? SS_CENTER
                                                           : SS_LEFT);
      break;
    case ControlKind::kEdit:
      if (notes & STYLE_DIGITS_ONLY) style |= ES_NUMBER;
      if (notes & STYLE_AUTO_SCROLL) style |= ES_AUTOHSCROLL;
      if (notes & STYLE_PASSWORD) style |= ES_PASSWORD;
      break;
    case ControlKind::kPicture:
      style = SS_BITMAP;  // takes the logo's own size from its top-left corner
      break;
    case ControlKind::kIcon:
      style = SS_ICON;  // takes the icon's own size
      break;
    case ControlKind::kGroupBox:
      style = BS_GROUPBOX;
      break;
    case ControlKind::kPushButton:
      style = (notes & STYLE_DEFAULT) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      if (notes & STYLE_CENTRED) style |= BS_CENTER;
      break;
    // No template style, since DialogDecor makes these kinds at init.
    case ControlKind::kRoundButton:
    case ControlKind::kLinkButton:
      break;
  }
  if (notes & STYLE_TAB_STOP) style |= WS_TABSTOP;
  return style;
}

// Labels, pictures, icons and the init-made kinds all fall to the static class; only edits, group
// boxes and push buttons differ.
DialogControl TemplateClass(ControlKind kind) {
  switch (kind) {
    case ControlKind::kEdit:
      return DialogControl::kEdit;
    case ControlKind::kGroupBox:
    case ControlKind::kPushButton:
      return DialogControl::kButton;
    default:
      return DialogControl::kStatic;
  }
}

// The kinds that BuildDialogTemplate skips and DialogDecor::Apply creates.
bool MadeAtInit(ControlKind kind) {
  return kind == ControlKind::kRoundButton || kind == ControlKind::kLinkButton;
}

const char* IconName(ControlIcon icon) {
  switch (icon) {
    case ControlIcon::kOk:
      return ICON_OK;
    case ControlIcon::kCancel:
      return ICON_CANCEL;
    case ControlIcon::kStatus:
      return ICON_STATUS;
    case ControlIcon::kNone:
      break;
  }
  return nullptr;
}

int ScreenPixelsPerInch() {
  WindowDC screen(nullptr);
  // Falls back to 96 when the screen DC cannot be had.
  return screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
}

}  // namespace

std::wstring WidenAnsi(std::string_view text) {
  // Empty input returns at once; otherwise the first call measures the wide length and the second
  // fills a string of that size.
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  // A failed measure gives 0 and so an empty result.
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string WindowTextAnsi(HWND window) {
  const int length = GetWindowTextLengthA(window);
  // One extra character for the terminator GetWindowTextA writes, then trimmed to the count
  // copied, or to empty on failure.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int copied = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

std::string DialogTexts::For(const ControlLayout& control) const {
  // Runtime texts come from the callback, empty without one; literal texts, and every text when no
  // localized set is given, use the literal.
  if (control.text.source == TextSource::kRuntime) return runtime ? runtime(control.id) : "";
  if (control.text.source == TextSource::kLiteral || localized == nullptr) {
    return std::string(control.text.literal);
  }
  return ResolveText(control.text, *localized);
}

DialogTemplate BuildDialogTemplate(const DialogLayout& layout, const DialogTexts& texts) {
  // Every layout dialog is a popup with a modal frame; the caption bit adds a title bar and system
  // menu.
  DWORD style = WS_POPUP | DS_MODALFRAME;
  if (layout.style & DIALOG_CAPTION) style |= WS_CAPTION | WS_SYSMENU;
  if (layout.style & DIALOG_CENTRED) style |= DS_CENTER;
  const DWORD ex_style = (layout.style & DIALOG_TOPMOST) ? WS_EX_TOPMOST : 0;
  DialogTemplate dialog(WidenAnsi(texts.caption), {0, 0, layout.width, layout.height}, style,
                        ex_style);
  for (const ControlLayout& control : layout.controls) {
    if (MadeAtInit(control.kind)) continue;
    // The sunken edge bit becomes WS_EX_STATICEDGE for any kind.
    const DWORD control_ex_style = (control.style & STYLE_SUNKEN_EDGE) ? WS_EX_STATICEDGE : 0;
    dialog.Add(TemplateClass(control.kind), control.id, WidenAnsi(texts.For(control)),
               {control.rect.x, control.rect.y, control.rect.width, control.rect.height},
               TemplateStyle(control), control_ex_style);
  }
  return dialog;
}

GdiFont MakePointFont(const char* face, int points, bool bold, bool underline) {
  // A negative height asks for the character height: 9 points at 96 dpi gives -MulDiv(9, 96, 72) =
  // -12 pixels.
  const int height = -MulDiv(points, ScreenPixelsPerInch(), 72);
  return GdiFont(CreateFontA(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, underline, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face));
}

void DialogDecor::Apply(HWND dialog, const DialogLayout& layout, const DialogTexts& texts) {
  for (const ControlLayout& control : layout.controls) {
    switch (control.kind) {
      case ControlKind::kRoundButton:
        MakeRoundButton(dialog, control, texts.For(control));
        break;
      case ControlKind::kLinkButton:
        MakeLink(dialog, control, texts.For(control));
        break;
      case ControlKind::kIcon:
        if (HICON icon = LoadIconSized(control.icon, kStatusIconSize)) {
          SendDlgItemMessageA(dialog, control.id, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        }
        break;
      case ControlKind::kPicture:
        if (logo_) {
          SendDlgItemMessageA(dialog, control.id, STM_SETIMAGE, IMAGE_BITMAP,
                              reinterpret_cast<LPARAM>(logo_.get()));
        }
        break;
      default:
        break;
    }
    // Any control with the default bit becomes the dialog's default id; with several, the last in
    // layout order wins.
    if (control.style & STYLE_DEFAULT) SendMessageA(dialog, DM_SETDEFID, control.id, 0);
  }
}

void DialogDecor::SetFont(HWND control, GdiFont font) {
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  // Kept so the font lives as long as the control that uses it.
  fonts_.push_back(std::move(font));
}

HICON DialogDecor::LoadIconSized(ControlIcon icon, int size) {
  const char* name = IconName(icon);
  if (name == nullptr) return nullptr;
  // Loaded from resources_ at the requested size; only successful loads are kept, and the returned
  // handle stays valid while the decor lives.
  IconHandle loaded(static_cast<HICON>(LoadImageA(resources_, name, IMAGE_ICON, size, size, 0)));
  HICON handle = loaded.get();
  if (loaded) icons_.push_back(std::move(loaded));
  return handle;
}

void DialogDecor::MakeRoundButton(HWND dialog, const ControlLayout& control,
                                  const std::string& text) {
  DWORD style = WS_CHILD | WS_TABSTOP;
  // STYLE_HIDDEN leaves a rounded button invisible.
  if (!(control.style & STYLE_HIDDEN)) style |= WS_VISIBLE;
  HWND button = CreateRRButton(dialog, control.id, text.c_str(), control.rect.x, control.rect.y,
                               control.rect.width, control.rect.height, style, 0, TRUE, FALSE);
  if (button == nullptr) return;
  // The button takes the dialog's own font.
  SendMessageA(button, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  // Null when the control has no icon or it fails to load.
  HICON icon = LoadIconSized(control.icon, kButtonIconSize);
  ApplyStandardButtonLook(button, icon, kButtonIconMargin);
  // The text is centred in the room right of the icon, so that short buttons keep them apart.
  if (icon != nullptr) {
    // The margin is 6 + 16 = 22 pixels, the icon's margin plus its width.
    SendMessageA(button, RRB_SET_TEXT_MARGIN_LEFT, kButtonIconMargin + kButtonIconSize, 0);
  }
}

void DialogDecor::MakeLink(HWND dialog, const ControlLayout& control, const std::string& text) {
  HWND link = MakeRRButtonURL(dialog, control.id, text.c_str(), control.rect.x, control.rect.y,
                              control.rect.width, control.rect.height,
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, nullptr, nullptr, nullptr,
                              TRUE);
  if (link == nullptr) return;
  // The system's GUI font, bold and underlined, like a hyperlink.
  LOGFONTA face{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof face, &face);
  face.lfWeight = FW_BOLD;
  face.lfUnderline = TRUE;
  // SetFont keeps the new font so it lives as long as the dialog.
  SetFont(link, GdiFont(CreateFontIndirectA(&face)));
}

}  // namespace qs
