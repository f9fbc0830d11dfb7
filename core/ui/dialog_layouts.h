// The layouts of the client's dialogs as data: every control with its id, kind, text, position
// and size in dialog units and its style notes. The Win32 layer builds its dialog templates and
// its rounded buttons from these tables; native tests check them. Plain constant data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/ui/localized_texts.h"

namespace qs {

enum class ControlKind {
  kLabel,
  kEdit,
  kPicture,      // a bitmap (the logo)
  kIcon,         // an icon picture
  kGroupBox,
  kPushButton,   // the system push button
  kRoundButton,  // the rounded button, made at run time rather than by the template
  kLinkButton,   // a rounded button that looks like a hyperlink
};

// Style notes, combined as bits.
enum ControlStyle : uint32_t {
  STYLE_PLAIN = 0,
  STYLE_RIGHT_ALIGNED = 1u << 0,
  STYLE_CENTRED = 1u << 1,
  STYLE_SUNKEN_EDGE = 1u << 2,
  STYLE_DIGITS_ONLY = 1u << 3,
  STYLE_AUTO_SCROLL = 1u << 4,  // horizontal auto-scroll of an edit field
  STYLE_TAB_STOP = 1u << 5,
  STYLE_PASSWORD = 1u << 6,
  STYLE_DEFAULT = 1u << 7,      // the default button
  STYLE_HIDDEN = 1u << 8,
  STYLE_BOLD = 1u << 9,
  STYLE_RED_TEXT = 1u << 10,
};

// The icon a control shows; the Win32 layer maps it to its resource.
enum class ControlIcon { kNone, kOk, kCancel, kStatus };

// Where a control's text comes from.
enum class TextSource {
  kNone,
  kLiteral,  // `literal` as it stands
  kTableA,   // text A `id` of the localized texts
  kTableB,   // text B `id`
  kRuntime,  // filled in by the code that shows the dialog (settings, a realm, ...)
};

struct ControlText {
  TextSource source = TextSource::kNone;
  std::string_view literal;
  TextId id = 0;
};

struct LayoutRect {
  short x = 0;
  short y = 0;
  short width = 0;
  short height = 0;
};

struct ControlLayout {
  int id = 0;
  ControlKind kind = ControlKind::kLabel;
  ControlText text;
  LayoutRect rect;
  uint32_t style = STYLE_PLAIN;
  ControlIcon icon = ControlIcon::kNone;
};

// Window notes of a dialog, combined as bits.
enum DialogStyle : uint32_t {
  DIALOG_CAPTION = 1u << 0,  // modal frame with caption and system menu; none: a bare popup
  DIALOG_TOPMOST = 1u << 1,
  DIALOG_CENTRED = 1u << 2,
};

struct DialogLayout {
  ControlText caption;  // kRuntime: the program's caption
  short width = 0;
  short height = 0;
  uint32_t style = DIALOG_CAPTION | DIALOG_CENTRED;
  std::span<const ControlLayout> controls;
};

// Control ids.
constexpr int LOGO_PICTURE_ID = 9050;
constexpr int SESSION_ID_LABEL = 9001;
constexpr int SESSION_ID_EDIT = 9002;
constexpr int SESSION_ID_NOTE = 9100;
constexpr int SESSION_ID_CONNECT = 1002;
constexpr int SESSION_ID_CANCEL = 2;

constexpr int STATUS_ICON = 9100;
constexpr int STATUS_TEXT = 1001;
constexpr int STATUS_CANCEL = 1003;

constexpr int PROXY_REALM_LABEL = 1001;
constexpr int PROXY_USER_LABEL = 1002;
constexpr int PROXY_USER_EDIT = 1003;
constexpr int PROXY_GROUP = 1004;
constexpr int PROXY_PASSWORD_EDIT = 1005;
constexpr int PROXY_PASSWORD_LABEL = 1006;
constexpr int PROXY_LOGIN = 1007;
constexpr int PROXY_CANCEL = 1008;

constexpr int SESSION_INFO_PROMPT_LABEL = 1000;
constexpr int SESSION_INFO_EDIT = 1002;
constexpr int SESSION_INFO_OK_BUTTON = 1;
constexpr int SESSION_INFO_CANCEL_BUTTON = 2;

constexpr int END_TITLE = 101;
constexpr int END_OK = 102;
constexpr int END_URL_LINK = 307;
constexpr int END_MESSAGE = 308;
constexpr int END_PROVIDER_LINK = 309;

// Texts of the proxy login dialog (German only).
inline constexpr std::string_view PROXY_LOGIN_CAPTION = "Passwort erforderlich";
inline constexpr std::string_view PROXY_LOGIN_PROMPT = "Der Server hat ein Passwort angefordert f\xFCr: ";
inline constexpr std::string_view PROXY_LOGIN_NO_USER = "Bitte geben Sie einen Benutzernamen an";

// Text A 25 (out-of-range session number) and A 24 (the Warning question).
constexpr TextId TEXT_SESSION_ID_INVALID = 25;
constexpr TextId TEXT_SHARE_WARNING = 24;

const DialogLayout& SessionIdDialogLayout();
const DialogLayout& StatusWindowLayout();
const DialogLayout& ProxyLoginDialogLayout();
// The caption, prompt and button texts come from the caller (kRuntime).
const DialogLayout& SessionInfoDialogLayout();
// Link 309 is shown only when ShowsProviderLink says so.
const DialogLayout& EndDialogLayout();

// The control with `id`, or null.
const ControlLayout* FindControl(const DialogLayout& layout, int id);
// The text of a literal or table text; empty for kNone and kRuntime.
std::string ResolveText(const ControlText& text, const LocalizedTexts& texts);

// The proxy login dialog's label: the prompt, a line break and the realm.
std::string ProxyLoginLabel(std::string_view realm);

}  // namespace qs
