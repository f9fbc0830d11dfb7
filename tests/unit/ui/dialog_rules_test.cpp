/*
 * Tests the dialog rules that need no window. These are parsing a typed session id, deciding
 * whether the end dialog shows a provider link and which address that link may open, and the fixed
 * control layouts of each dialog with their localized texts and styles. Each rule is driven
 * through a table of inputs and expected results, with the failing input printed on mismatch.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "core/ui/dialog_layouts.h"
#include "core/ui/end_dialog_links.h"
#include "core/ui/session_id_entry.h"

namespace qs {
namespace {

TEST(SessionIdEntry, AcceptsOnlyFiveDigitNumbersInRange) {
  struct Case { const char* text; std::optional<int32_t> id; };
  // Only 10000 to 99999 written as exactly five digits pass. A leading zero, sign, blank, letter
  // or extra digit fails, and the twenty-digit input must be rejected without overflowing.
  const Case cases[] = {
      {"12345", 12345}, {"10000", 10000}, {"99999", 99999}, {"", std::nullopt},
      {"1234", std::nullopt}, {"123456", std::nullopt}, {"01234", std::nullopt},
      {"09999", std::nullopt}, {"9999", std::nullopt}, {"100000", std::nullopt},
      {"12a45", std::nullopt}, {" 12345", std::nullopt}, {"-12345", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSessionIdEntry(c.text), c.id) << '"' << c.text << '"';
}

TEST(EndDialogLinks, ProviderLinkOnlyWhenTextsDifferInLowerCase) {
  // Texts that are equal apart from letter case hide the link; the next line shows the comparison
  // also folds Windows-1252 letters above 0x7F.
  EXPECT_FALSE(ShowsProviderLink("www.Example.com", "WWW.EXAMPLE.COM"));
  EXPECT_FALSE(ShowsProviderLink("M\xDC" "LLER.de", "m\xFC" "ller.DE"));  // Windows-1252 umlaut
  EXPECT_TRUE(ShowsProviderLink("www.example.com", "Example GmbH"));
  // An empty second text still differs, so the link is shown.
  EXPECT_TRUE(ShowsProviderLink("www.example.com", ""));
}

TEST(EndDialogLinks, OpensOnlyPlainHttpAddresses) {
  struct Case { const char* text; std::optional<std::string> address; };
  const Case cases[] = {
      {"www.example.com", "http://www.example.com"},
      {"example.com:8080/help/index.html?x=1", "http://example.com:8080/help/index.html?x=1"},
      {"http://www.example.com/a", "http://www.example.com/a"},
      {"HTTPS://secure.example.com", "HTTPS://secure.example.com"},
      {"", std::nullopt},
      {"http://", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///c:/windows/system32/calc.exe", std::nullopt},
      {"ftp://example.com", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"user@example.com", std::nullopt},
      {"www.example.com\" /c calc", std::nullopt},
      {"www.example.com/a b", std::nullopt},
      {"www.example.com/'x'", std::nullopt},
      {"www.example.com/\tx", std::nullopt},
      {"www.example.com/\\\\server\\share", std::nullopt},
      {"c:\\windows\\notepad.exe", std::nullopt},
      {"example.com:80a", std::nullopt},
      {"http://http://x", std::nullopt},
      {"-flag.example.com", std::nullopt},
      {"www.ex\xE4mple.com", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LinkAddress(c.text), c.address) << '"' << c.text << '"';
}

// Every control of every dialog lies inside its dialog, and ids are unique within one.
TEST(DialogLayouts, ControlsFitTheirDialogAndIdsAreUnique) {
  // The five layouts; the FindControl lookups in later tests rely on ids being unique within each.
  for (const DialogLayout* layout :
       {&SessionIdDialogLayout(), &StatusWindowLayout(), &ProxyLoginDialogLayout(),
        &SessionInfoDialogLayout(), &EndDialogLayout()}) {
    std::set<int> ids;
    for (const ControlLayout& control : layout->controls) {
      EXPECT_TRUE(ids.insert(control.id).second) << control.id;
      EXPECT_GE(control.rect.x, 0);
      EXPECT_GE(control.rect.y, 0);
      // Right and bottom edges may touch the dialog's width and height but not pass them.
      EXPECT_LE(control.rect.x + control.rect.width, layout->width) << control.id;
      EXPECT_LE(control.rect.y + control.rect.height, layout->height) << control.id;
    }
  }
}

TEST(DialogLayouts, SessionIdDialogTextsComeFromTableA) {
  // German language id; control texts are references resolved against table A of these texts.
  const LocalizedTexts german(1031, "Quillscope");
  const DialogLayout& layout = SessionIdDialogLayout();
  EXPECT_EQ(layout.width, 260);
  EXPECT_EQ(layout.height, 80);
  EXPECT_EQ(ResolveText(FindControl(layout, SESSION_ID_LABEL)->text, german), "Sitzungsnummer");
  EXPECT_EQ(ResolveText(FindControl(layout, SESSION_ID_CONNECT)->text, german), "Verbinden");
  EXPECT_EQ(ResolveText(FindControl(layout, SESSION_ID_CANCEL)->text, german), "Abbrechen");
  const ControlLayout* edit = FindControl(layout, SESSION_ID_EDIT);
  // The edit must carry all three styles; masking keeps any other style bits from mattering.
  EXPECT_EQ(edit->style & (STYLE_DIGITS_ONLY | STYLE_RED_TEXT | STYLE_BOLD),
            STYLE_DIGITS_ONLY | STYLE_RED_TEXT | STYLE_BOLD);
  EXPECT_EQ(FindControl(layout, SESSION_ID_CONNECT)->kind, ControlKind::kRoundButton);
  EXPECT_TRUE(FindControl(layout, SESSION_ID_CONNECT)->style & STYLE_DEFAULT);
}

TEST(DialogLayouts, ProxyLoginTableAndLabel) {
  const DialogLayout& layout = ProxyLoginDialogLayout();
  struct Expected { int id; ControlKind kind; LayoutRect rect; };
  const Expected expected[] = {
      {PROXY_REALM_LABEL, ControlKind::kLabel, {5, 5, 220, 25}},
      {PROXY_GROUP, ControlKind::kGroupBox, {5, 30, 215, 45}},
      {PROXY_USER_LABEL, ControlKind::kLabel, {10, 42, 60, 10}},
      {PROXY_USER_EDIT, ControlKind::kEdit, {75, 40, 140, 13}},
      {PROXY_PASSWORD_LABEL, ControlKind::kLabel, {10, 58, 60, 10}},
      {PROXY_PASSWORD_EDIT, ControlKind::kEdit, {75, 56, 140, 13}},
      {PROXY_LOGIN, ControlKind::kPushButton, {95, 80, 60, 15}},
      {PROXY_CANCEL, ControlKind::kPushButton, {160, 80, 60, 15}},
  };
  // Checking the exact count means no control exists beyond these eight.
  ASSERT_EQ(layout.controls.size(), std::size(expected));
  for (const Expected& e : expected) {
    const ControlLayout* control = FindControl(layout, e.id);
    ASSERT_NE(control, nullptr) << e.id;
    EXPECT_EQ(control->kind, e.kind) << e.id;
    EXPECT_EQ(control->rect.x, e.rect.x) << e.id;
    EXPECT_EQ(control->rect.y, e.rect.y) << e.id;
    EXPECT_EQ(control->rect.width, e.rect.width) << e.id;
    EXPECT_EQ(control->rect.height, e.rect.height) << e.id;
  }
  EXPECT_TRUE(FindControl(layout, PROXY_PASSWORD_EDIT)->style & STYLE_PASSWORD);
  // ProxyLoginLabel takes only the realm and yields the German prompt, a CRLF and then the realm.
  EXPECT_EQ(ProxyLoginLabel("Proxy server"),
            "Der Server hat ein Passwort angefordert f\xFCr: \r\nProxy server");
}

}  // namespace
}  // namespace qs
