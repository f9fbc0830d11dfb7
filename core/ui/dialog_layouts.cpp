/*
 * Keeps the constant control tables of five dialogs, hands each out through an accessor, and turns
 * a control's text description into a string. Each DialogLayout holds a span over a
 * namespace-scope array, so the layouts and the references the accessors return stay valid for the
 * whole program. FindControl searches one layout at a time, which matters because ids repeat
 * across dialogs (9100 is both the session note and the status icon). ResolveText fills only
 * literal and table texts; runtime texts are left to the code that shows the dialog.
 */
#include "core/ui/dialog_layouts.h"

namespace qs {

namespace {

// These helpers build ControlText values in constant expressions; a literal's view refers to
// static string data, and a table text carries only the id that ResolveText looks up later.
constexpr ControlText Literal(std::string_view text) { return {TextSource::kLiteral, text, 0}; }
constexpr ControlText TableA(TextId id) { return {TextSource::kTableA, {}, id}; }
constexpr ControlText TableB(TextId id) { return {TextSource::kTableB, {}, id}; }
constexpr ControlText Runtime() { return {TextSource::kRuntime, {}, 0}; }
constexpr ControlText NoText() { return {}; }

// Positions are in dialog units inside the 260 by 80 dialog: Connect spans x 110 to 175 and Cancel
// 185 to 250, leaving a 10-unit gap and 10 units to the right edge.
constexpr ControlLayout kSessionIdControls[] = {
    {LOGO_PICTURE_ID, ControlKind::kPicture, NoText(), {2, 5, 90, 70}},
    {SESSION_ID_LABEL, ControlKind::kLabel, TableA(1), {103, 6, 85, 10},
     STYLE_RIGHT_ALIGNED | STYLE_BOLD},
    {SESSION_ID_EDIT, ControlKind::kEdit, NoText(), {190, 6, 60, 11},
     STYLE_SUNKEN_EDGE | STYLE_DIGITS_ONLY | STYLE_AUTO_SCROLL | STYLE_TAB_STOP | STYLE_BOLD |
         STYLE_RED_TEXT},
    {SESSION_ID_NOTE, ControlKind::kLabel, TableA(2), {105, 20, 145, 35}},
    {SESSION_ID_CONNECT, ControlKind::kRoundButton, TableA(3), {110, 63, 65, 15},
     STYLE_DEFAULT | STYLE_TAB_STOP, ControlIcon::kOk},
    {SESSION_ID_CANCEL, ControlKind::kRoundButton, TableA(4), {185, 63, 65, 15}, STYLE_TAB_STOP,
     ControlIcon::kCancel},
};

// The Cancel button starts hidden through STYLE_HIDDEN, and the label's text is filled at run
// time.
constexpr ControlLayout kStatusControls[] = {
    {STATUS_ICON, ControlKind::kIcon, NoText(), {5, 15, 32, 32}, STYLE_PLAIN,
     ControlIcon::kStatus},
    {STATUS_TEXT, ControlKind::kLabel, Runtime(), {40, 20, 158, 20}, STYLE_CENTRED},
    {STATUS_CANCEL, ControlKind::kRoundButton, TableA(4), {200, 17, 50, 14},
     STYLE_HIDDEN | STYLE_TAB_STOP},
};

// Only the realm label is filled at run time, with the text ProxyLoginLabel builds; every other
// text here is a fixed literal.
constexpr ControlLayout kProxyLoginControls[] = {
    {PROXY_REALM_LABEL, ControlKind::kLabel, Runtime(), {5, 5, 220, 25}, STYLE_BOLD},
    {PROXY_GROUP, ControlKind::kGroupBox, Literal("Benutzerdaten"), {5, 30, 215, 45}},
    {PROXY_USER_LABEL, ControlKind::kLabel, Literal("Benutzername:"), {10, 42, 60, 10},
     STYLE_RIGHT_ALIGNED},
    {PROXY_USER_EDIT, ControlKind::kEdit, NoText(), {75, 40, 140, 13},
     STYLE_SUNKEN_EDGE | STYLE_AUTO_SCROLL | STYLE_TAB_STOP},
    {PROXY_PASSWORD_LABEL, ControlKind::kLabel, Literal("Passwort:"), {10, 58, 60, 10},
     STYLE_RIGHT_ALIGNED},
    {PROXY_PASSWORD_EDIT, ControlKind::kEdit, NoText(), {75, 56, 140, 13},
     STYLE_PASSWORD | STYLE_SUNKEN_EDGE | STYLE_AUTO_SCROLL | STYLE_TAB_STOP},
    {PROXY_LOGIN, ControlKind::kPushButton, Literal("Login"), {95, 80, 60, 15},
     STYLE_DEFAULT | STYLE_CENTRED | STYLE_TAB_STOP},
    {PROXY_CANCEL, ControlKind::kPushButton, Literal("Abbrechen"), {160, 80, 60, 15},
     STYLE_CENTRED | STYLE_TAB_STOP},
};

constexpr ControlLayout kSessionInfoControls[] = {
    {SESSION_INFO_PROMPT_LABEL, ControlKind::kLabel, Runtime(), {10, 10, 330, 30}},
    {SESSION_INFO_EDIT, ControlKind::kEdit, NoText(), {10, 50, 330, 20},
     STYLE_SUNKEN_EDGE | STYLE_AUTO_SCROLL | STYLE_TAB_STOP},
    {SESSION_INFO_OK_BUTTON, ControlKind::kRoundButton, Runtime(), {150, 80, 90, 30},
     STYLE_DEFAULT | STYLE_TAB_STOP, ControlIcon::kOk},
    {SESSION_INFO_CANCEL_BUTTON, ControlKind::kRoundButton, Runtime(), {250, 80, 90, 30},
     STYLE_TAB_STOP, ControlIcon::kCancel},
};

// The message (x 5 to 115) and the provider link (x 120 to 195) share the row at y 150 within the
// 200-unit width.
constexpr ControlLayout kEndControls[] = {
    {END_TITLE, ControlKind::kLabel, TableB(5), {4, 15, 192, 12}, STYLE_CENTRED | STYLE_BOLD},
    {LOGO_PICTURE_ID, ControlKind::kPicture, NoText(), {55, 30, 90, 70}},
    {END_OK, ControlKind::kRoundButton, Literal("OK"), {70, 105, 60, 20},
     STYLE_DEFAULT | STYLE_TAB_STOP, ControlIcon::kOk},
    {END_URL_LINK, ControlKind::kLinkButton, Runtime(), {4, 130, 192, 12}, STYLE_BOLD},
    {END_MESSAGE, ControlKind::kLabel, Runtime(), {5, 150, 110, 18}, STYLE_CENTRED},
    {END_PROVIDER_LINK, ControlKind::kLinkButton, Runtime(), {120, 150, 75, 12}, STYLE_BOLD},
};

const DialogLayout kSessionIdLayout{Runtime(), 260, 80, DIALOG_CAPTION | DIALOG_CENTRED,
                                    kSessionIdControls};
const DialogLayout kStatusLayout{NoText(), 260, 50, DIALOG_TOPMOST | DIALOG_CENTRED,
                                 kStatusControls};
const DialogLayout kProxyLoginLayout{Literal(PROXY_LOGIN_CAPTION), 230, 102,
                                     DIALOG_CAPTION | DIALOG_CENTRED, kProxyLoginControls};
const DialogLayout kSessionInfoLayout{Runtime(), 350, 120, DIALOG_CAPTION | DIALOG_CENTRED,
                                      kSessionInfoControls};
const DialogLayout kEndLayout{Runtime(), 200, 180,
                              DIALOG_CAPTION | DIALOG_TOPMOST | DIALOG_CENTRED, kEndControls};

}  // namespace

const DialogLayout& SessionIdDialogLayout() { return kSessionIdLayout; }
const DialogLayout& StatusWindowLayout() { return kStatusLayout; }
const DialogLayout& ProxyLoginDialogLayout() { return kProxyLoginLayout; }
const DialogLayout& SessionInfoDialogLayout() { return kSessionInfoLayout; }
const DialogLayout& EndDialogLayout() { return kEndLayout; }

// A linear scan that returns the first control with a matching id; the ids in each table here are
// unique, so the first match is the only one.
const ControlLayout* FindControl(const DialogLayout& layout, int id) {
  for (const ControlLayout& control : layout.controls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

std::string ResolveText(const ControlText& text, const LocalizedTexts& texts) {
  // kNone and kRuntime both break out to the empty string, so callers must supply runtime texts
  // themselves.
  switch (text.source) {
    case TextSource::kLiteral:
      return std::string(text.literal);
    case TextSource::kTableA:
      return texts.TextA(text.id);
    case TextSource::kTableB:
      return texts.TextB(text.id);
    case TextSource::kNone:
    case TextSource::kRuntime:
      break;
  }
  return {};
}

// For the realm "proxy" the result is PROXY_LOGIN_PROMPT, then a CRLF pair that starts a second
// line, then "proxy".
std::string ProxyLoginLabel(std::string_view realm) {
  std::string label(PROXY_LOGIN_PROMPT);
  label += "\r\n";
  label += realm;
  return label;
}

}  // namespace qs
