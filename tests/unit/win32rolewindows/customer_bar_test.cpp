// The customer bar: its window, its status labels in the four states, its buttons reaching the
// customer's commands, its permissions, the indicator, and the end of its message pump.
#include "platform/win32/ui/customer_bar.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/base/device_context.h"
#include "platform/win32/base/resource_names.h"
#include "platform/win32/ui/rr_button.h"
#include "tests/support/role_window_parts.h"
#include "tests/support/wait.h"
#include "tests/unit/win32rolewindows/window_text.h"

namespace qs {
namespace {

using namespace std::chrono_literals;

using test::TextOf;

// Builds a bar over customer-side parts with fixed options. The hooks capture this, so the bar
// reads picture and view from the fixture and writes its presses, drops and places back into it.
// Fields are built in declaration order, so target, picture, view and the counters exist before
// bar takes &target and the hooks.
struct BarFixture {
  explicit BarFixture(bool allow_switch = true, bool control_forbidden = false)
      : parts(allow_switch),
        bar(parts.commands, parts.texts,
            {.session_id = 12345,
             .caption = "Quillscope 1.70",
             .back_colour = 0x33CCFF,
             .allow_switch = allow_switch,
             .control_forbidden = control_forbidden,
             .indicator_target = &target,
             .view_sources = {.picture = [this] { return picture; },
                              .view = [this] { return view; }},
             .viewer_position = [this] { ++viewer_position_presses; },
             .files_dropped = [this](const std::vector<std::string>& paths) {
               dropped = paths;
             },
             .placed = [this](const RECT* place) {
               // A null place clears the last reported place. The final test relies on this after
               // the bar closes.
               reported_place = place != nullptr ? std::optional<RECT>(*place) : std::nullopt;
             }}) {
    // The run state is set after the bar is built but before Open. A forbidden control also starts
    // with control disabled.
    parts.run.gControlForbidden = control_forbidden;
    parts.run.gControlEnabled = !control_forbidden;
  }

  HWND Item(int id) const { return GetDlgItem(bar.hwnd(), id); }
  // The text colour the bar gives a label when it is drawn.
  COLORREF LabelColour(int id) {
    // Sends WM_CTLCOLORSTATIC directly with a memory DC, so the text colour the bar sets on the DC
    // can be read without painting anything.
    MemoryDC dc;
    SendMessageW(bar.hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.get()),
                 reinterpret_cast<LPARAM>(Item(id)));
    return GetTextColor(dc.get());
  }
  // Reads the font the label returns for WM_GETFONT. A label with no font set yields a null
  // handle, and GetObject then fails and leaves the LOGFONT zeroed.
  LOGFONTA LabelFont(int id) {
    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageW(Item(id), WM_GETFONT, 0, 0)), sizeof font,
               &font);
    return font;
  }
  // The icon a button shows (a shared icon of the program).
  HICON ButtonIcon(int id) {
    // The tests compare this handle for identity against LoadProgramIcon, so a match needs the bar
    // and LoadProgramIcon to return the same shared handle.
    return reinterpret_cast<HICON>(SendMessageW(Item(id), BM_GETIMAGE, IMAGE_ICON, 0));
  }
  // Presses a button the way a click does and pumps until `condition` holds.
  template <typename Condition>
  bool Press(int id, Condition condition) {
    // BM_CLICK is posted rather than sent, so the click is handled by the bar's own pump, as a
    // user's click would be. Returns false if the condition never holds within the wait.
    PostMessageW(Item(id), BM_CLICK, 0, 0);
    return test::WaitUntil([&] {
      bar.PumpMessages(1ms);
      return condition();
    });
  }
  // What the customer role does after a command: show the run state on the bar.
  void ShowRunState() {
    // The tests call this after a command and before checking the labels, passing the run state's
    // halted and control flags to the bar.
    bar.UpdateCustomerStatus(parts.run.gHalted, parts.run.gControlEnabled);
  }

  LockedIndicatorTarget target;
  PixelImage picture{400, 300};
  // This view lies inside the 400 by 300 picture. The indicator test scales its corner 100,75 to
  // the client area.
  std::optional<ViewRect> view = ViewRect{100, 75, 300, 225};
  int viewer_position_presses = 0;
  std::vector<std::string> dropped;
  std::optional<RECT> reported_place;  // the last place the bar reported
  test::CustomerSideParts parts;
  CustomerBar bar;
};

TEST(CustomerBar, IsACaptionlessTopMostToolBarCentredAtTheTopWithItsLabels) {
  BarFixture fixture;
  ASSERT_TRUE(fixture.bar.Open());
  HWND bar = fixture.bar.hwnd();
  EXPECT_TRUE(IsWindowVisible(bar));
  // WS_CAPTION is WS_BORDER combined with WS_DLGFRAME. Requiring the masked style to equal
  // WS_BORDER's share means a border without a dialog frame, so there is no title bar.
  EXPECT_EQ(GetWindowLongW(bar, GWL_STYLE) & WS_CAPTION, WS_BORDER & WS_CAPTION);
  const LONG ex_style = GetWindowLongW(bar, GWL_EXSTYLE);
  EXPECT_EQ(ex_style & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW), WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
  EXPECT_NE(ex_style & WS_EX_ACCEPTFILES, 0);
  RECT place;
  GetWindowRect(bar, &place);
  EXPECT_EQ(place.top, 0);
  // Centred: half the screen width minus half the bar width. A 1920-pixel screen with a 1000-pixel
  // bar gives 460.
  EXPECT_EQ(place.left, GetSystemMetrics(SM_CXSCREEN) / 2 - (place.right - place.left) / 2);
  // The place is reported for the banner that covers the bar in the captured picture.
  ASSERT_TRUE(fixture.reported_place.has_value());
  EXPECT_TRUE(EqualRect(&*fixture.reported_place, &place));
  // 650 x 30 dialog units.
  RECT units{0, 0, CUSTOMER_BAR_WIDTH, CUSTOMER_BAR_HEIGHT};
  // MapDialogRect turns the dialog units into pixels for the bar's font, so the client size can be
  // compared in pixels.
  MapDialogRect(bar, &units);
  RECT client;
  GetClientRect(bar, &client);
  EXPECT_EQ(client.right, units.right);
  EXPECT_EQ(client.bottom, units.bottom);

  EXPECT_EQ(TextOf(bar), "Quillscope 1.70");
  EXPECT_EQ(TextOf(fixture.Item(BAR_LABEL_CAPTION)), "Quillscope 1.70");
  EXPECT_GE(fixture.LabelFont(BAR_LABEL_CAPTION).lfWeight, FW_BOLD);
  EXPECT_EQ(TextOf(fixture.Item(BAR_LABEL_VERSION)), "Version 1.70");
  EXPECT_EQ(TextOf(fixture.Item(BAR_LABEL_SESSION)), "12345");
  EXPECT_EQ(fixture.LabelColour(BAR_LABEL_SESSION), RGB(0, 200, 0));
  // Before the first update from the role the bar shows both flags set.
  EXPECT_EQ(TextOf(fixture.Item(BAR_LABEL_TRANSMISSION)), "Transmitting screen data to");
  EXPECT_EQ(TextOf(fixture.Item(BAR_LABEL_CONTROL)), "Input is controlled by");
  // Every listed button must be an RR button, must be enabled, and must have a face colour equal
  // to the back_colour option.
  for (const BarButton& button : CUSTOMER_BAR_BUTTONS) {
    HWND control = fixture.Item(button.id);
    ASSERT_NE(control, nullptr) << button.id;
    char class_name[32] = {};
    GetClassNameA(control, class_name, sizeof class_name);
    EXPECT_STREQ(class_name, RRBUTTON_CLASS);
    EXPECT_TRUE(IsWindowEnabled(control)) << button.id;
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(control, RRB_GET_FACE_COLOUR, 0, 0)),
              COLORREF{0x33CCFF});
  }
  EXPECT_EQ(TextOf(fixture.Item(BAR_BUTTON_HALT)), "Halt");
  EXPECT_EQ(TextOf(fixture.Item(BAR_BUTTON_QUIT)), "Quit");
}

TEST(CustomerBar, StatusLabelsShowTextColourAndWeightOfEachState) {
  struct Case {
    bool halted, control;
    const char* transmission;
    COLORREF transmission_colour;
    bool transmission_bold;
    const char* control_text;
    COLORREF control_colour;
    bool control_bold;
    const char* lock_button;
    const char* lock_icon;
    const char* halt_icon;
  };
  const Case cases[] = {
      {false, true, "Transmitting screen data to", RGB(255, 0, 0), true,
       "Input is controlled by", RGB(255, 0, 0), true, "Lock (F11)", ICON_HAND_LOCK,
       ResourceNumber(ICON_HALT)},
      {false, false, "Transmitting screen data to", RGB(255, 0, 0), true,
       "Input is not controlled.", RGB(50, 50, 150), false, "Unlock", ICON_HAND_UNLOCK,
       ResourceNumber(ICON_HALT)},
      {true, true, "Screen transmission inactive.", RGB(128, 128, 128), false,
       "Input is controlled by", RGB(255, 0, 0), true, "Lock (F11)", ICON_HAND_LOCK,
       ResourceNumber(ICON_RESUME)},
      {true, false, "Screen transmission inactive.", RGB(128, 128, 128), false,
       "Input is not controlled.", RGB(50, 50, 150), false, "Unlock", ICON_HAND_UNLOCK,
       ResourceNumber(ICON_RESUME)},
  };
  // These two icons are checked to be non-null first, so the icon comparisons below cannot pass
  // merely by comparing two nulls.
  ASSERT_NE(LoadProgramIcon(ICON_HAND_LOCK, 16), nullptr);
  ASSERT_NE(LoadProgramIcon(ResourceNumber(ICON_RESUME), 16), nullptr);
  BarFixture fixture;
  ASSERT_TRUE(fixture.bar.Open());
  for (const Case& c : cases) {
    // Each failure is tagged with the case's two flags.
    SCOPED_TRACE(::testing::Message() << "halted " << c.halted << " control " << c.control);
    fixture.bar.UpdateCustomerStatus(c.halted, c.control);
    EXPECT_EQ(TextOf(fixture.Item(BAR_LABEL_TRANSMISSION)), c.transmission);
    EXPECT_EQ(fixture.LabelColour(BAR_LABEL_TRANSMISSION), c.transmission_colour);
    EXPECT_EQ(fixture.LabelFont(BAR_LABEL_TRANSMISSION).lfWeight >= FW_BOLD, c.transmission_bold);
    EXPECT_STREQ(fixture.LabelFont(BAR_LABEL_TRANSMISSION).lfFaceName, "Arial");
    EXPECT_EQ(TextOf(fixture.Item(BAR_LABEL_CONTROL)), c.control_text);
    EXPECT_EQ(fixture.LabelColour(BAR_LABEL_CONTROL), c.control_colour);
    EXPECT_EQ(fixture.LabelFont(BAR_LABEL_CONTROL).lfWeight >= FW_BOLD, c.control_bold);
    EXPECT_EQ(TextOf(fixture.Item(BAR_BUTTON_LOCK)), c.lock_button);
    EXPECT_EQ(fixture.ButtonIcon(BAR_BUTTON_LOCK), LoadProgramIcon(c.lock_icon, 16));
    EXPECT_EQ(fixture.ButtonIcon(BAR_BUTTON_HALT), LoadProgramIcon(c.halt_icon, 16));
  }
}

TEST(CustomerBar, HaltPressedTwiceRestoresTheRedTransmittingText) {
  BarFixture fixture;
  ASSERT_TRUE(fixture.bar.Open());
  HWND label = fixture.Item(BAR_LABEL_TRANSMISSION);
  // Halt toggles gHalted, so the second press below must clear what the first one set.
  ASSERT_TRUE(fixture.Press(BAR_BUTTON_HALT, [&] { return fixture.parts.run.gHalted.load(); }));
  fixture.ShowRunState();
  EXPECT_EQ(TextOf(label), "Screen transmission inactive.");
  EXPECT_EQ(fixture.LabelColour(BAR_LABEL_TRANSMISSION), RGB(128, 128, 128));
  ASSERT_TRUE(fixture.Press(BAR_BUTTON_HALT, [&] { return !fixture.parts.run.gHalted; }));
  fixture.ShowRunState();
  EXPECT_EQ(TextOf(label), "Transmitting screen data to");
  EXPECT_EQ(fixture.LabelColour(BAR_LABEL_TRANSMISSION), RGB(255, 0, 0));
}

TEST(CustomerBar, ButtonsReachTheCustomerCommands) {
  BarFixture fixture;
  ASSERT_TRUE(fixture.bar.Open());
  RunState& run = fixture.parts.run;
  // Each button is pressed, then the bar is pumped until its effect shows. Lock is pressed twice,
  // so control ends enabled again.
  EXPECT_TRUE(fixture.Press(BAR_BUTTON_SWITCH_VIEW, [&] { return run.gSwitchViewRequested.load(); }));
  EXPECT_TRUE(fixture.Press(BAR_BUTTON_LOCK, [&] { return !run.gControlEnabled; }));
  EXPECT_TRUE(fixture.Press(BAR_BUTTON_LOCK, [&] { return run.gControlEnabled.load(); }));
  EXPECT_TRUE(fixture.Press(BAR_BUTTON_HALT, [&] { return run.gHalted.load(); }));
  EXPECT_TRUE(fixture.Press(BAR_BUTTON_VIEWER_POSITION,
                            [&] { return fixture.viewer_position_presses == 1; }));
  EXPECT_FALSE(run.gLeaveRole);
  // Quit destroys the bar's window and sets gLeaveRole. PumpMessages then returns false to end the
  // pump.
  EXPECT_TRUE(fixture.Press(BAR_BUTTON_QUIT, [&] { return fixture.bar.hwnd() == nullptr; }));
  EXPECT_TRUE(run.gLeaveRole);
  EXPECT_FALSE(fixture.bar.PumpMessages(0ms));
}

// F11 pressed as a user would, whichever window has the focus.
void PressF11() {
  // SendInput puts the down and the up into the system's input stream, so they reach whichever
  // window has the focus and are caught by a registered hot key.
  INPUT key[2]{};
  key[0].type = key[1].type = INPUT_KEYBOARD;
  key[0].ki.wVk = key[1].ki.wVk = VK_F11;
  key[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, key, sizeof(INPUT));
}

// Whether another program could take F11 now.
bool F11IsFree() {
  // RegisterHotKey fails while another registration holds F11. A registration that succeeds is
  // undone at once and means the key is free.
  constexpr int kProbe = 0x4242;
  if (!RegisterHotKey(nullptr, kProbe, 0, VK_F11)) return false;
  UnregisterHotKey(nullptr, kProbe);
  return true;
}

TEST(CustomerBar, F11TogglesControlLikeTheLockButtonForExactlyAsLongAsTheBarExists) {
  {
    BarFixture fixture;
    ASSERT_TRUE(fixture.bar.Open());
    ASSERT_TRUE(fixture.bar.holds_lock_key());
    EXPECT_FALSE(F11IsFree());
    const auto pump_until_control = [&](bool enabled) {
      return test::WaitUntil([&] {
        fixture.bar.PumpMessages(1ms);
        return fixture.parts.run.gControlEnabled == enabled;
      });
    };
    PressF11();
    EXPECT_TRUE(pump_until_control(false));
    PressF11();
    EXPECT_TRUE(pump_until_control(true));
  }
  EXPECT_TRUE(F11IsFree());
}

TEST(CustomerBar, F11ChangesNothingWhileControlIsForbidden) {
  BarFixture fixture(true, true);
  ASSERT_TRUE(fixture.bar.Open());
  ASSERT_TRUE(fixture.bar.holds_lock_key());
  PressF11();
  // The Lock button's command arrives after the key: once Halt's has been handled, the key's
  // has too.
  fixture.Press(BAR_BUTTON_HALT, [&] { return fixture.parts.run.gHalted.load(); });
  // Control stays disabled after F11 because it is forbidden.
  EXPECT_FALSE(fixture.parts.run.gControlEnabled);
}

TEST(CustomerBar, ViewerPositionOpensTheViewIndicatorFramingTheSupportView) {
  BarFixture fixture;
  ASSERT_TRUE(fixture.bar.Open());
  // Each press of this button also calls the viewer_position hook, so three presses leave the
  // counter at 3.
  ASSERT_TRUE(fixture.Press(BAR_BUTTON_VIEWER_POSITION,
                            [&] { return fixture.bar.view_indicator() != nullptr; }));
  HWND indicator = fixture.bar.view_indicator();
  EXPECT_EQ(test::TextOf(indicator), "Viewer scroll position");
  EXPECT_EQ(GetWindow(indicator, GW_OWNER), fixture.bar.hwnd());
  // The black picture scaled to the client, the view framed in red at the same scale.
  RECT client;
  GetClientRect(indicator, &client);
  // The wait lasts until the indicator has no update region, so it has painted before its pixels
  // are read.
  ASSERT_TRUE(test::WaitUntil([&] {
    fixture.bar.PumpMessages(1ms);
    return GetUpdateRect(indicator, nullptr, FALSE) == FALSE;
  }));
  WindowDC dc(indicator);
  // The view's corner is scaled from the 400 by 300 picture to the client area: with a 200 by 150
  // client, 100,75 becomes 50,37. The checks ten pixels along each edge expect red on the frame
  // line and black one pixel inside and outside it.
  const int left = MulDiv(100, client.right, 400);
  const int top = MulDiv(75, client.bottom, 300);
  EXPECT_EQ(GetPixel(dc.get(), left, top + 10), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc.get(), left + 1, top + 10), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc.get(), left + 10, top), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc.get(), left - 1, top + 10), RGB(0, 0, 0));

  // Pressed again it closes; closed by the user, the next press opens it anew.
  EXPECT_TRUE(fixture.Press(BAR_BUTTON_VIEWER_POSITION,
                            [&] { return fixture.bar.view_indicator() == nullptr; }));
  // The second press closes the indicator and destroys its window.
  EXPECT_FALSE(IsWindow(indicator));
  ASSERT_TRUE(fixture.Press(BAR_BUTTON_VIEWER_POSITION,
                            [&] { return fixture.bar.view_indicator() != nullptr; }));
  // A WM_CLOSE from the user must also clear the bar's pointer, so the next press opens a new
  // window.
  PostMessageW(fixture.bar.view_indicator(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(test::WaitUntil([&] {
    fixture.bar.PumpMessages(1ms);
    return fixture.bar.view_indicator() == nullptr;
  }));
  EXPECT_EQ(fixture.viewer_position_presses, 3);
}

TEST(CustomerBar, WithoutSwitchPermissionOrControlTheirButtonsAreDisabledAndDoNothing) {
  BarFixture fixture(/*allow_switch=*/false, /*control_forbidden=*/true);
  ASSERT_TRUE(fixture.bar.Open());
  RunState& run = fixture.parts.run;
  EXPECT_FALSE(IsWindowEnabled(fixture.Item(BAR_BUTTON_SWITCH_VIEW)));
  EXPECT_FALSE(IsWindowEnabled(fixture.Item(BAR_BUTTON_LOCK)));
  EXPECT_TRUE(IsWindowEnabled(fixture.Item(BAR_BUTTON_HALT)));
  // The posted clicks reach disabled buttons and must change nothing in the run state.
  PostMessageW(fixture.Item(BAR_BUTTON_SWITCH_VIEW), BM_CLICK, 0, 0);
  PostMessageW(fixture.Item(BAR_BUTTON_LOCK), BM_CLICK, 0, 0);
  // Halt, pressed last, has been handled once the earlier presses have.
  ASSERT_TRUE(fixture.Press(BAR_BUTTON_HALT, [&] { return run.gHalted.load(); }));
  EXPECT_FALSE(run.gSwitchViewRequested);
  EXPECT_FALSE(run.gControlEnabled);
  fixture.ShowRunState();
  // With control forbidden, the refreshed labels show the not-controlled text and the Unlock
  // label.
  EXPECT_EQ(TextOf(fixture.Item(BAR_LABEL_CONTROL)), "Input is not controlled.");
  EXPECT_EQ(TextOf(fixture.Item(BAR_BUTTON_LOCK)), "Unlock");
}

TEST(CustomerBar, ADisplayChangeOfSizeRestartsTheRoleAndClosingQuits) {
  BarFixture fixture;
  ASSERT_TRUE(fixture.bar.Open());
  RunState& run = fixture.parts.run;
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  // WM_DISPLAYCHANGE carries the bits per pixel in wparam and the width and height in lparam. A
  // depth change with the same size leaves the role alone, while a width change asks for a
  // restart.
  SendMessageW(fixture.bar.hwnd(), WM_DISPLAYCHANGE, 16, MAKELPARAM(width, height));
  EXPECT_FALSE(run.gRestartSameRole);
  SendMessageW(fixture.bar.hwnd(), WM_DISPLAYCHANGE, 32, MAKELPARAM(width - 256, height));
  EXPECT_TRUE(run.gRestartSameRole);

  // PumpMessages returns true while the bar lives. After WM_CLOSE it returns false once the window
  // is gone, and gLeaveRole is then set.
  EXPECT_TRUE(fixture.bar.PumpMessages(0ms));
  PostMessageW(fixture.bar.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(test::WaitUntil([&] { return !fixture.bar.PumpMessages(1ms); }));
  EXPECT_TRUE(run.gLeaveRole);
}

// A drop of `paths` as the shell hands it over (ANSI).
HDROP MakeDrop(const std::vector<std::string>& paths) {
  // The paths are laid out after the DROPFILES header as a list closed by an extra null: "a" and
  // "b" give "a\0b\0\0". pFiles is the offset of the list from the header's start, fWide FALSE
  // marks ANSI, and GHND zeroes the remaining fields.
  std::string list;
  for (const std::string& path : paths) list += path + '\0';
  list += '\0';
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size());
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = FALSE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size());
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

TEST(CustomerBar, DroppedFilesReachTheHookWithTheirFullPaths) {
  BarFixture fixture;
  ASSERT_TRUE(fixture.bar.Open());
  const std::vector<std::string> paths = {"C:\\users\\report.pdf", "D:\\photos\\a b.jpg"};
  // The message is sent, not posted, so the hook has stored the paths by the time SendMessageW
  // returns.
  SendMessageW(fixture.bar.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths)), 0);
  EXPECT_EQ(fixture.dropped, paths);
}

TEST(CustomerBar, TheIndicatorIsOwnedByTheBarAndGoesWhenRemovedOrWithTheBar) {
  BarFixture fixture;
  ASSERT_TRUE(fixture.bar.Open());
  // The indicator is an owned window of the bar. A second show keeps the same window, and removal
  // destroys it.
  fixture.bar.ShowInputLockedIndicator();
  HWND indicator = fixture.bar.indicator();
  ASSERT_NE(indicator, nullptr);
  EXPECT_EQ(GetWindow(indicator, GW_OWNER), fixture.bar.hwnd());
  EXPECT_TRUE(IsWindowVisible(indicator));
  fixture.bar.ShowInputLockedIndicator();  // a second show keeps the one there is
  EXPECT_EQ(fixture.bar.indicator(), indicator);
  fixture.bar.RemoveInputLockedIndicator();
  EXPECT_FALSE(IsWindow(indicator));

  fixture.bar.ShowInputLockedIndicator();
  indicator = fixture.bar.indicator();
  // Closing the bar also destroys its owned indicator, and the placed hook is then called with
  // null.
  PostMessageW(fixture.bar.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(test::WaitUntil([&] { return !fixture.bar.PumpMessages(1ms); }));
  EXPECT_FALSE(IsWindow(indicator));
  EXPECT_FALSE(fixture.reported_place.has_value());  // the banner has no bar to cover
}

}  // namespace
}  // namespace qs
