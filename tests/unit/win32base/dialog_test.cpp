// Dialogs from in-memory templates: the controls are where and what the template says, and
// modal and modeless dialogs end as they should.
#include "platform/win32/base/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/win32/base/device_context.h"

namespace qs {
namespace {

// Reads at most 255 characters plus the terminator, so a longer title comes back cut short. If the
// call fails, the zero-filled buffer makes the result an empty string.
std::wstring TextOf(HWND hwnd) {
  wchar_t text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  return text;
}

// Adds nothing to Dialog, so these tests see only the base class's own handling.
class PlainDialog : public Dialog {};

// Controls named by atom and by class name; texts of odd and even lengths, so that items start
// both on and off 4-byte boundaries.
struct ItemCase {
  int id;
  // Holds either a DialogControl value or a class-name string; the std::visit in TemplateWithItems
  // turns each form into the matching Add call, so both ways of naming a control get used.
  std::variant<DialogControl, const wchar_t*> control;
  const wchar_t* text;
  // In dialog units; the test maps it to pixels with MapDialogRect before comparing.
  DialogRect rect;
  // Only these bits are checked, as a subset of the control's real style together with WS_CHILD
  // and WS_VISIBLE.
  DWORD style;
  // Compared with _wcsicmp, so the reported class name may differ from this one in case.
  const wchar_t* expected_class;
};
using enum DialogControl;
// clang-format off
const ItemCase kItems[] = {
  {101, kButton,   L"OK",          {7, 7, 50, 14},   BS_DEFPUSHBUTTON | WS_TABSTOP,     L"Button"},
  {102, kEdit,     L"Größe",       {7, 25, 101, 13}, ES_AUTOHSCROLL | WS_TABSTOP,       L"Edit"},
  {103, L"Static", L"odd",         {60, 7, 33, 9},   SS_RIGHT,                          L"Static"},
  {104, L"Button", L"Remember me", {7, 44, 80, 10},  BS_AUTOCHECKBOX,                   L"Button"},
  {105, kListBox,  L"",            {120, 7, 60, 40}, LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, L"ListBox"},
};
// clang-format on

DialogTemplate TemplateWithItems(const wchar_t* title) {
  DialogTemplate dialog_template(title, {10, 10, 200, 80});
  for (const ItemCase& item : kItems) {
    // The generic lambda takes `control` by its own type, so one loop reaches whichever Add
    // overload fits each item.
    std::visit(
        [&](auto control) {
          dialog_template.Add(control, item.id, item.text, item.rect, item.style);
        },
        item.control);
  }
  return dialog_template;
}

TEST(DialogTemplate, ControlsHaveTheGivenIdsTextsClassesStylesAndPlaces) {
  PlainDialog dialog;
  // The template is a temporary that dies at the end of this statement, so the dialog must not
  // depend on it after CreateModeless returns.
  ASSERT_TRUE(dialog.CreateModeless(TemplateWithItems(L"Quillscope"), nullptr));
  EXPECT_EQ(TextOf(dialog.hwnd()), L"Quillscope");

  for (const ItemCase& item : kItems) {
    // Tags every failure in this iteration with the item id, because the loop otherwise gives no
    // hint which control failed.
    SCOPED_TRACE(item.id);
    HWND control = dialog.Item(item.id);
    // Stops the test at the first missing control; the calls below would otherwise run on a null
    // handle.
    ASSERT_NE(control, nullptr);
    // For item 105 the text is empty, so the list box is expected to have no window text.
    EXPECT_EQ(TextOf(control), item.text);

    wchar_t class_name[64] = {};
    GetClassNameW(control, class_name, 64);
    EXPECT_EQ(_wcsicmp(class_name, item.expected_class), 0) << class_name;

    const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
    // The control may carry more style bits than asked for. For item 101, `wanted` is
    // BS_DEFPUSHBUTTON | WS_TABSTOP | WS_CHILD | WS_VISIBLE, and every one of those bits must be
    // set.
    const DWORD wanted = item.style | WS_CHILD | WS_VISIBLE;
    EXPECT_EQ(style & wanted, wanted);

    // The dialog converts position and size each on its own, so map them the same way.
    RECT expected = {item.rect.x, item.rect.y, item.rect.width, item.rect.height};
    // After mapping, `expected.right` and `expected.bottom` hold the pixel width and height, which
    // is why they are compared with right minus left and bottom minus top below.
    ASSERT_TRUE(MapDialogRect(dialog.hwnd(), &expected));
    RECT actual{};
    GetWindowRect(control, &actual);
    // GetWindowRect gives screen coordinates. Mapping from the desktop (nullptr) into the dialog's
    // client area converts both corners, because the count of 2 treats the RECT as two POINTs.
    MapWindowPoints(nullptr, dialog.hwnd(), reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right - actual.left, expected.right);
    EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
  }
}

TEST(DialogTemplate, TheDialogUsesMsSansSerifEightPoint) {
  PlainDialog dialog;
  ASSERT_TRUE(dialog.CreateModeless(TemplateWithItems(L"Font"), nullptr));
  // WM_GETFONT answers null when a window uses the system font, hence the assertion that follows.
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog.hwnd(), WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTW logical{};
  ASSERT_NE(GetObjectW(font, sizeof logical, &logical), 0);
  EXPECT_EQ(std::wstring(logical.lfFaceName), L"MS Sans Serif");
  WindowDC screen(nullptr);
  // A negative lfHeight is a character height in logical units. At 96 dpi, MulDiv(8, 96, 72)
  // rounds 10.67 up to 11, so the expected value is -11.
  EXPECT_EQ(logical.lfHeight, -MulDiv(8, GetDeviceCaps(screen.get(), LOGPIXELSY), 72));
}

// Posts a WM_COMMAND for `command` from OnInit, as a click would, and records what arrives.
class CommandDialog : public Dialog {
 public:
  // An id other than IDOK and IDCANCEL, so that only the branch in OnCommand can end the dialog,
  // and it ends it with 42.
  static constexpr int kGo = 201;
  explicit CommandDialog(int command) : command_(command) {}

  HWND hwnd_at_init = nullptr;
  std::vector<int> commands;
  int notification = -1;
  HWND control = nullptr;

 protected:
  // Posts rather than sends, so the command is handled by the dialog's own message loop after
  // initialisation ends, as a real click would be. The button's handle from Item is passed in
  // lParam, as a real click would pass it.
  bool OnInit() override {
    hwnd_at_init = hwnd();
    PostMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(command_, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Item(command_)));
    return true;
  }
  // Records every command before acting on it. IDOK and IDCANCEL go on to Dialog::OnCommand, and
  // the test expects each of them to end RunModal with its own id.
  void OnCommand(int id, int code, HWND from) override {
    commands.push_back(id);
    notification = code;
    control = from;
    if (id == kGo) {
      Close(42);
    } else {
      Dialog::OnCommand(id, code, from);
    }
  }

 private:
  int command_;
};

TEST(Dialog, RunModalReturnsWhatCloseWasGiven) {
  const struct {
    int command;
    INT_PTR result;
  } cases[] = {{CommandDialog::kGo, 42}, {IDOK, IDOK}, {IDCANCEL, IDCANCEL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    DialogTemplate dialog_template(L"Modal", {0, 0, 120, 50});
    dialog_template.Add(DialogControl::kButton, c.command, L"Go", {5, 5, 40, 14});
    CommandDialog dialog(c.command);
    // RunModal returns only once the dialog has ended, and it returns the value given to Close.
    EXPECT_EQ(dialog.RunModal(dialog_template, nullptr), c.result);

    ASSERT_NE(dialog.hwnd_at_init, nullptr);
    // The handle captured in OnInit must no longer name a window. The object itself must also drop
    // it, which the check on hwnd() below confirms.
    EXPECT_FALSE(IsWindow(dialog.hwnd_at_init));
    EXPECT_EQ(dialog.hwnd(), nullptr);
    // Exactly one command arrives: the one posted from OnInit.
    EXPECT_EQ(dialog.commands, std::vector<int>{c.command});
    EXPECT_EQ(dialog.notification, BN_CLICKED);
    EXPECT_NE(dialog.control, nullptr);
  }
}

TEST(Dialog, AModelessDialogEndsWithCloseOrWithItsObject) {
  const DialogTemplate dialog_template(L"Modeless", {0, 0, 100, 40});
  HWND raw = nullptr;
  {
    PlainDialog dialog;
    ASSERT_TRUE(dialog.CreateModeless(dialog_template, nullptr));
    // The raw handle is kept so that, once the object has left this scope, the test can check that
    // its destructor destroyed the window.
    raw = dialog.hwnd();
  }
  EXPECT_FALSE(IsWindow(raw));

  PlainDialog dialog;
  ASSERT_TRUE(dialog.CreateModeless(dialog_template, nullptr));
  raw = dialog.hwnd();
  // Closing a modeless dialog destroys its window at once, with no message loop running in
  // between.
  dialog.Close(0);
  EXPECT_FALSE(IsWindow(raw));
  EXPECT_EQ(dialog.hwnd(), nullptr);
}

}  // namespace
}  // namespace qs
