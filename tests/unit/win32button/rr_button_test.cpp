// The rounded button control driven like a user would, by mouse and key messages, with a parent
// window that records the click commands and the drawn-look notifications.
#include "platform/win32/ui/rr_button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ui/round_button_layout.h"
#include "platform/win32/base/dialog.h"
#include "platform/win32/base/window.h"

namespace qs {
namespace {

// One WM_COMMAND as the parent received it: id from LOWORD, notification code from HIWORD, and the
// sending control from lParam.
struct Command {
  int id;
  int code;
  HWND control;
};

// A top-level window that records what its buttons tell it.
class RecordingParent : public Window {
 public:
  std::vector<Command> commands;
  std::vector<std::pair<HWND, UINT>> drawn;  // one entry per look drawn
  HBRUSH button_background = nullptr;         // the answer to WM_CTLCOLORBTN when set

  // Searches from the newest entry, so the most recent look of this button wins; 0 when the button
  // has no entry yet.
  UINT LastDrawn(HWND button) const {
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
      if (it->first == button) return it->second;
    }
    return 0;
  }
  // Counts over every control with that id, so ids reused across cases need the list cleared
  // between them.
  int CommandsFrom(int id) const {
    int count = 0;
    for (const Command& command : commands) count += command.id == id ? 1 : 0;
    return count;
  }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_COMMAND) {
      // Recorded and answered with 0, so default handling never sees a command.
      commands.push_back({LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam)});
      return 0;
    }
    // Without a brush set, WM_CTLCOLORBTN falls through to default handling.
    if (message == WM_CTLCOLORBTN && button_background != nullptr) {
      return reinterpret_cast<LRESULT>(button_background);
    }
    // Every message from RRB_DRAWN_RAISED through RRB_DRAWN_FLAT is taken as a look notice
    // carrying the button in wParam.
    if (message >= RRB_DRAWN_RAISED && message <= RRB_DRAWN_FLAT) {
      const HWND button = reinterpret_cast<HWND>(wparam);
      // The notice must carry the button's control id in lParam; a failure is reported against
      // whichever test is running.
      EXPECT_EQ(lparam, GetDlgCtrlID(button));
      drawn.emplace_back(button, message);
      return 0;
    }
    return DefaultHandling(message, wparam, lparam);
  }
};

// MAKELPARAM puts x in the low 16 bits and y in the high 16 bits, as mouse messages expect, in the
// button's client coordinates.
LPARAM At(POINT point) { return MAKELPARAM(point.x, point.y); }

// The messages are sent, not posted, so the click is complete before Press returns, and no
// WM_MOUSEMOVE comes in between.
void Press(HWND button, POINT down, POINT up) {
  SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, At(down));
  SendMessageA(button, WM_LBUTTONUP, 0, At(up));
}

void Key(HWND button, UINT message, WPARAM key) {
  // Standard key lParam bits: 1 is a repeat count of 1 with the key previously up. For WM_KEYUP,
  // bits 30 and 31 mark the key as previously down and now released.
  const LPARAM flags = message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001) : 1;
  SendMessageA(button, message, key, flags);
}

// Handles this thread's messages until `done` holds; waits for the next message in between.
template <typename Done>
void PumpUntil(Done done) {
  MSG message;
  // Never returns unless some dispatched message makes `done` true. WaitMessage blocks only while
  // the queue is empty, so timer messages still get through.
  while (!done()) {
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    } else {
      WaitMessage();
    }
  }
}

constexpr int kWidth = 100;
constexpr int kHeight = 30;
constexpr POINT kCentre{kWidth / 2, kHeight / 2};
constexpr POINT kCorner{0, 0};  // cut off by the rounding
// 20 pixels beyond the right edge, at mid-height, in client coordinates.
constexpr POINT kOutside{kWidth + 20, kHeight / 2};

// One shown parent for the whole suite (showing and hiding top-level windows is slow under
// Wine); each test starts with no buttons and no records.
class RoundButtonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    parent_ = new RecordingParent;
    // COLOR_BTNFACE + 1 follows the convention by which a system colour index plus one stands in
    // for a class background brush.
    ASSERT_TRUE(parent_->Create({.class_name = L"QsRoundButtonTestParent",
                                 .background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                                 .style = WS_POPUP | WS_VISIBLE,
                                 .x = 100,
                                 .y = 100,
                                 .width = 400,
                                 .height = 200}));
  }
  static void TearDownTestSuite() {
    // Deleting the object also destroys its window, as the Window tests show happens when an
    // object goes.
    delete parent_;
    parent_ = nullptr;
  }
  void TearDown() override {
    while (HWND child = GetWindow(parent_->hwnd(), GW_CHILD)) DestroyWindow(child);
    parent_->commands.clear();
    parent_->drawn.clear();
  }

  // A button of kWidth x kHeight at the given column of the parent, radius 10.
  HWND MakeButton(int id, int column = 0, DWORD style = WS_VISIBLE | WS_TABSTOP) {
    // Columns are 110 pixels apart: column 0 starts at x 10, column 1 at 120, and column 2 at 230,
    // ending at 330 inside the 400-wide parent.
    HWND button = CreateRRButton(parent_->hwnd(), id, "Press", 10 + column * (kWidth + 10), 10,
                                 kWidth, kHeight, style, 0, FALSE, FALSE);
    EXPECT_NE(button, nullptr);
    // Overrides the default radius of 5 with 10, so that kCorner lies well outside the rounding.
    SendMessageA(button, RRB_SET_CORNER_RADIUS, 10, 0);
    return button;
  }

  POINT ToScreen(HWND button, POINT point) {
    ClientToScreen(button, &point);
    return point;
  }

  // Shared by every test in the suite and created only once, which is why TearDown has to clear
  // its records.
  static RecordingParent* parent_;
};
RecordingParent* RoundButtonTest::parent_ = nullptr;

TEST_F(RoundButtonTest, ClickInsideSendsOneCommandAndFlipsTheCheck) {
  HWND button = MakeButton(7);
  Press(button, kCentre, kCentre);
  ASSERT_EQ(parent_->commands.size(), 1u);
  EXPECT_EQ(parent_->commands[0].id, 7);
  EXPECT_EQ(parent_->commands[0].code, BN_CLICKED);
  EXPECT_EQ(parent_->commands[0].control, button);
  // One click flips BM_GETCHECK to BST_CHECKED.
  EXPECT_EQ(SendMessageA(button, BM_GETCHECK, 0, 0), BST_CHECKED);
  // The mouse capture taken on the press is released on the release.
  EXPECT_EQ(GetCapture(), nullptr);
  // Clicking also gives the button the focus.
  EXPECT_EQ(GetFocus(), button);
}

TEST_F(RoundButtonTest, OnlyAPressAndReleaseInsideTheRoundedRegionClicks) {
  struct Case {
    const char* name;
    POINT down;
    std::vector<POINT> moves;
    POINT up;
    int commands;
  };
  const Case cases[] = {
      {"inside", kCentre, {}, kCentre, 1},
      {"released outside", kCentre, {}, kOutside, 0},
      {"dragged out and released outside", kCentre, {kOutside}, kOutside, 0},
      {"dragged out and back", kCentre, {kOutside, kCentre}, kCentre, 1},
      {"released in a cut-off corner", kCentre, {}, kCorner, 0},
      {"pressed in a cut-off corner", kCorner, {}, kCentre, 0},
      {"pressed and released in a corner", kCorner, {}, kCorner, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND button = MakeButton(8);
    // Clears commands left by the previous case, because TearDown runs only after the whole test.
    parent_->commands.clear();
    SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, At(c.down));
    // A press takes the capture only inside the rounded region. The cases press either at kCentre
    // or at kCorner, and only kCorner has x 0, so the x coordinate tells which kind of press this
    // was.
    EXPECT_EQ(GetCapture() == button, c.down.x != kCorner.x);
    for (POINT move : c.moves) SendMessageA(button, WM_MOUSEMOVE, MK_LBUTTON, At(move));
    SendMessageA(button, WM_LBUTTONUP, 0, At(c.up));
    EXPECT_EQ(parent_->CommandsFrom(8), c.commands);
    EXPECT_EQ(GetCapture(), nullptr);
    // Destroyed at the end of each case so that the id 8 can be reused without two buttons sharing
    // it.
    DestroyWindow(button);
  }
}

TEST_F(RoundButtonTest, PressedLookWhileHeldAndNoClickWhenDisabled) {
  HWND button = MakeButton(9);
  SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, At(kCentre));
  // Forces the pending repaint now, so its look notice is recorded before the check.
  UpdateWindow(button);
  EXPECT_EQ(parent_->LastDrawn(button), RRB_DRAWN_SUNKEN);
  SendMessageA(button, WM_MOUSEMOVE, MK_LBUTTON, At(kOutside));
  UpdateWindow(button);
  // Dragging out while the button is held turns it flat, not raised.
  EXPECT_EQ(parent_->LastDrawn(button), RRB_DRAWN_FLAT);
  SendMessageA(button, WM_LBUTTONUP, 0, At(kOutside));

  EnableWindow(button, FALSE);
  // A disabled button reports nothing from either the mouse or Enter.
  Press(button, kCentre, kCentre);
  Key(button, WM_KEYDOWN, VK_RETURN);
  EXPECT_TRUE(parent_->commands.empty());
}

TEST_F(RoundButtonTest, FlatLabelNeverTakesTheFocusButReportsClicks) {
  HWND label = MakeButton(10, 0, WS_VISIBLE);
  // Look 1 makes the button a label, which reports itself as not focusable.
  SendMessageA(label, RRB_SET_STATIC_LOOK, 1, 0);
  EXPECT_EQ(SendMessageA(label, RRB_GET_FOCUSABLE, 0, 0), 0);
  HWND next = MakeButton(11, 1);
  HWND after = MakeButton(12, 2);

  SetFocus(label);
  // A label given the focus passes it on to the next button, the one in column 1.
  EXPECT_EQ(GetFocus(), next);

  SetFocus(after);
  Press(label, kCentre, kCentre);
  // Clicking the label leaves the focus with `after`, yet it still reports the click.
  EXPECT_EQ(GetFocus(), after);
  EXPECT_EQ(parent_->CommandsFrom(10), 1);
  UpdateWindow(label);
  EXPECT_EQ(parent_->LastDrawn(label), RRB_DRAWN_FLAT);
}

TEST_F(RoundButtonTest, LabelsDrawTheirOwnLookWhateverTheMouseDoes) {
  struct Case { int look; UINT drawn; };
  // Looks 1, 2 and 3 draw flat, raised and sunken respectively.
  const Case cases[] = {{1, RRB_DRAWN_FLAT}, {2, RRB_DRAWN_RAISED}, {3, RRB_DRAWN_SUNKEN}};
  for (const Case& c : cases) {
    // Ids 31 to 33, each in its own column, so every case gets a fresh button.
    HWND label = MakeButton(30 + c.look, c.look - 1, WS_VISIBLE);
    SendMessageA(label, RRB_SET_STATIC_LOOK, static_cast<WPARAM>(c.look), 0);
    // Hover and press are both tried; neither changes a label's drawn look.
    SendMessageA(label, WM_MOUSEMOVE, 0, At(kCentre));
    SendMessageA(label, WM_LBUTTONDOWN, MK_LBUTTON, At(kCentre));
    UpdateWindow(label);
    EXPECT_EQ(parent_->LastDrawn(label), c.drawn) << "look " << c.look;
    SendMessageA(label, WM_LBUTTONUP, 0, At(kCentre));
    UpdateWindow(label);
    EXPECT_EQ(parent_->LastDrawn(label), c.drawn) << "look " << c.look;
    EXPECT_EQ(parent_->CommandsFrom(30 + c.look), 1);
  }
}

TEST_F(RoundButtonTest, CornersShowTheParentsButtonBackgroundAndTheMiddleTheFace) {
  const COLORREF bar = RGB(30, 60, 120);
  HBRUSH brush = CreateSolidBrush(bar);
  parent_->button_background = brush;
  HWND button = MakeButton(35);
  SendMessageA(button, RRB_SET_FACE_COLOUR, RGB(230, 210, 230), 0);
  // With empty text, no glyph covers the centre pixel that is sampled below.
  SendMessageA(button, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  UpdateWindow(button);
  HDC dc = GetDC(button);
  const COLORREF corner = GetPixel(dc, 0, 0);
  const COLORREF middle = GetPixel(dc, kCentre.x, kCentre.y);
  ReleaseDC(button, dc);
  // Reset before the checks, so that a failing check cannot leave the brush in use for later
  // tests.
  parent_->button_background = nullptr;
  DestroyWindow(button);
  DeleteObject(brush);
  EXPECT_EQ(corner, bar);
  EXPECT_EQ(middle, RGB(230, 210, 230));
}

TEST_F(RoundButtonTest, ResizingMovesTheHitRegionWithTheEdges) {
  HWND button = MakeButton(34);
  // At x 110, this point lies 10 pixels beyond the 100-wide button. After widening to 140 pixels,
  // the same point is inside.
  const POINT beyond{kWidth + 10, kHeight / 2};
  Press(button, beyond, beyond);
  EXPECT_EQ(parent_->CommandsFrom(34), 0);
  SetWindowPos(button, nullptr, 0, 0, kWidth + 40, kHeight, SWP_NOMOVE | SWP_NOZORDER);
  Press(button, beyond, beyond);
  EXPECT_EQ(parent_->CommandsFrom(34), 1);
  // At x 139, y 0 is the top-right corner of the new 140-wide button, which the radius of 10 cuts
  // away, so no click is added.
  Press(button, {kWidth + 39, 0}, {kWidth + 39, 0});  // the new top-right corner is cut off
  EXPECT_EQ(parent_->CommandsFrom(34), 1);
}

TEST_F(RoundButtonTest, FocusPassesOverLabelsToTheNextButtonThatKeepsIt) {
  HWND labels[3];
  for (int i = 0; i < 3; ++i) {
    // Label 0 has no WS_TABSTOP while labels 1 and 2 do, yet being labels they still cannot keep
    // the focus.
    labels[i] = MakeButton(40 + i, i, WS_VISIBLE | (i == 0 ? 0 : WS_TABSTOP));
    SendMessageA(labels[i], RRB_SET_STATIC_LOOK, 1, 0);
  }
  SetFocus(labels[0]);  // only labels: the focus stays where it was put
  EXPECT_EQ(GetFocus(), labels[0]);

  // A button that can keep the focus, placed below the row of labels.
  HWND button = CreateRRButton(parent_->hwnd(), 43, "Keeps", 10, 50, kWidth, kHeight,
                               WS_VISIBLE | WS_TABSTOP, 0, FALSE, FALSE);
  // Moves the focus away first, so the next SetFocus is a real change of focus.
  SetFocus(parent_->hwnd());
  SetFocus(labels[0]);
  EXPECT_EQ(GetFocus(), button);
}

TEST_F(RoundButtonTest, LabelHandsTheFocusBackwardsWithShiftHeld) {
  HWND before = MakeButton(13, 0);
  HWND label = MakeButton(14, 1, WS_VISIBLE | WS_TABSTOP);
  SendMessageA(label, RRB_SET_STATIC_LOOK, 2, 0);
  MakeButton(15, 2);
  BYTE keys[256] = {};
  ASSERT_TRUE(GetKeyboardState(keys));
  BYTE shifted[256];
  std::copy(std::begin(keys), std::end(keys), shifted);
  // The high bit of a keyboard state entry marks the key as down, so Shift appears held.
  shifted[VK_SHIFT] = 0x80;
  SetKeyboardState(shifted);
  SetFocus(label);
  // The old state is restored straight away so that no later test sees Shift as held.
  SetKeyboardState(keys);
  // The label, having look 2, passes the focus backwards to the button before it.
  EXPECT_EQ(GetFocus(), before);
}

TEST_F(RoundButtonTest, HoverRaisesAndLeavingReturnsToFlatOnTheTimer) {
  HWND button = MakeButton(16);
  UpdateWindow(button);
  EXPECT_EQ(parent_->LastDrawn(button), RRB_DRAWN_FLAT);

  const POINT inside = ToScreen(button, kCentre);
  // The real cursor is put inside too, because hover ends on a timer, not on WM_MOUSELEAVE.
  ASSERT_TRUE(SetCursorPos(inside.x, inside.y));
  SendMessageA(button, WM_MOUSEMOVE, 0, At(kCentre));
  UpdateWindow(button);
  EXPECT_EQ(parent_->LastDrawn(button), RRB_DRAWN_RAISED);

  const POINT away = ToScreen(button, kOutside);
  // 100 pixels below the outside point, which is well clear of the button.
  ASSERT_TRUE(SetCursorPos(away.x, away.y + 100));
  // Waits with no time limit for the timer-driven repaint to draw the button flat.
  PumpUntil([&] { return parent_->LastDrawn(button) == RRB_DRAWN_FLAT; });
}

TEST_F(RoundButtonTest, EnterClicksAndSpaceClicksOnRelease) {
  HWND button = MakeButton(17);
  // Enter clicks as soon as it goes down.
  Key(button, WM_KEYDOWN, VK_RETURN);
  EXPECT_EQ(parent_->CommandsFrom(17), 1);

  Key(button, WM_KEYDOWN, VK_SPACE);
  SendMessageA(button, WM_KEYDOWN, VK_SPACE, 0x40000001);  // auto-repeat
  // Space does not click on key-down or on auto-repeat; it only shows the sunken look.
  EXPECT_EQ(parent_->CommandsFrom(17), 1);
  UpdateWindow(button);
  EXPECT_EQ(parent_->LastDrawn(button), RRB_DRAWN_SUNKEN);
  Key(button, WM_KEYUP, VK_SPACE);
  // Releasing Space adds the second click.
  EXPECT_EQ(parent_->CommandsFrom(17), 2);
  UpdateWindow(button);
  EXPECT_EQ(parent_->LastDrawn(button), RRB_DRAWN_FLAT);

  Key(button, WM_KEYUP, VK_SPACE);  // a release without a press
  EXPECT_EQ(parent_->CommandsFrom(17), 2);
}

TEST_F(RoundButtonTest, MouseComingAndGoingDoesNotCancelASpacePress) {
  HWND button = MakeButton(36);
  Key(button, WM_KEYDOWN, VK_SPACE);
  SendMessageA(button, WM_MOUSEMOVE, 0, At(kCentre));
  SendMessageA(button, WM_MOUSEMOVE, 0, At(kOutside));
  Key(button, WM_KEYUP, VK_SPACE);
  // Hover changes do not cancel a keyboard press.
  EXPECT_EQ(parent_->CommandsFrom(36), 1);
}

TEST_F(RoundButtonTest, LosingTheFocusWhileSpaceIsHeldCancelsTheClick) {
  HWND button = MakeButton(18);
  HWND other = MakeButton(19, 1);
  SetFocus(button);
  Key(button, WM_KEYDOWN, VK_SPACE);
  // Moving the focus while Space is held cancels the press, so the later release clicks nothing.
  SetFocus(other);
  Key(button, WM_KEYUP, VK_SPACE);
  EXPECT_EQ(parent_->CommandsFrom(18), 0);
}

TEST_F(RoundButtonTest, AsksForEnterOnlyWhenItCanBeUsedFromTheKeyboard) {
  HWND button = MakeButton(20);
  HWND label = MakeButton(21, 1);
  SendMessageA(label, RRB_SET_STATIC_LOOK, 3, 0);
  // Fields in order are hwnd, message, wParam, lParam, time and pt. WM_GETDLGCODE gets the MSG's
  // address in lParam.
  MSG enter{button, WM_KEYDOWN, VK_RETURN, 1, 0, {}};
  MSG tab{button, WM_KEYDOWN, VK_TAB, 1, 0, {}};
  EXPECT_EQ(SendMessageA(button, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&enter)),
            DLGC_WANTALLKEYS);
  EXPECT_EQ(SendMessageA(button, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&tab)),
            DLGC_UNDEFPUSHBUTTON);
  // A label (look 3) does not ask for Enter until RRB_SET_FOCUSABLE turns focusing back on.
  EXPECT_EQ(SendMessageA(label, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&enter)),
            DLGC_UNDEFPUSHBUTTON);
  SendMessageA(label, RRB_SET_FOCUSABLE, 1, 0);
  EXPECT_EQ(SendMessageA(label, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&enter)),
            DLGC_WANTALLKEYS);
}

TEST_F(RoundButtonTest, CommandsReachingTheButtonGoToItsParent) {
  HWND button = MakeButton(22);
  // A WM_COMMAND sent to the button reaches the parent with its id and code unchanged.
  SendMessageA(button, WM_COMMAND, MAKEWPARAM(555, 3), 0);
  ASSERT_EQ(parent_->commands.size(), 1u);
  EXPECT_EQ(parent_->commands[0].id, 555);
  EXPECT_EQ(parent_->commands[0].code, 3);
}

TEST_F(RoundButtonTest, StartsWithTheDocumentedDefaults) {
  // Created directly, not through MakeButton, so it keeps its default radius of 5.
  HWND button = CreateRRButton(parent_->hwnd(), 23, "x", 0, 0, 50, 20, WS_VISIBLE, 0, FALSE,
                               FALSE);
  // The expected face is derived from the current system button face by InitialFace.
  const COLORREF face = round_button::InitialFace(GetSysColor(COLOR_BTNFACE));
  struct Case { UINT get; LRESULT expected; };
  const Case cases[] = {
      {RRB_GET_CORNER_RADIUS, 5},
      {RRB_GET_FACE_COLOUR, static_cast<LRESULT>(face)},
      {RRB_GET_TEXT_BACKGROUND_MODE, TRANSPARENT},
      {RRB_GET_TEXT_BACKGROUND_COLOUR, static_cast<LRESULT>(face)},
      {RRB_GET_TEXT_COLOUR, static_cast<LRESULT>(GetSysColor(COLOR_BTNTEXT))},
      {RRB_GET_PRESSED_TEXT_COLOUR, static_cast<LRESULT>(GetSysColor(COLOR_BTNTEXT))},
      {RRB_GET_HOT_TEXT_COLOUR, static_cast<LRESULT>(GetSysColor(COLOR_BTNTEXT))},
      {RRB_GET_EMBOSSED, 0},
      {RRB_GET_RAISED_WHEN_IDLE, 0},
      {RRB_GET_STATIC_LOOK, 0},
      {RRB_GET_FOCUSABLE, 1},
      {RRB_GET_TEXT_FORMAT, DT_CENTER | DT_VCENTER | DT_SINGLELINE},
      {RRB_GET_IMAGE_PLACEMENT, RRB_MIDDLE_LEFT},
      {RRB_GET_IMAGE_WIDTH, 16},
      {RRB_GET_IMAGE_HEIGHT, 16},
      {RRB_GET_TEXT_MARGIN_LEFT, 0},
      {RRB_GET_IMAGE_MARGIN_LEFT + 3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessageA(button, c.get, 0, 0), c.expected) << "message " << c.get;
  }
  EXPECT_NE(SendMessageA(button, RRB_GET_FACE_BRUSH, 0, 0), 0);
}

TEST_F(RoundButtonTest, SetMessagesAreReadBackByTheirGetMessages) {
  HWND button = MakeButton(24);
  struct Case {
    UINT set;
    WPARAM wparam;
    LPARAM lparam;
    UINT get;
    LRESULT expected;
  };
  // Casting through INT_PTR sign-extends to the width of WPARAM, so -3 arrives as a negative
  // value, not a large positive one.
  const auto minus = [](int value) { return static_cast<WPARAM>(static_cast<INT_PTR>(value)); };
  const Case cases[] = {
      {RRB_SET_CORNER_RADIUS, 12, 0, RRB_GET_CORNER_RADIUS, 12},
      {RRB_SET_CORNER_RADIUS, minus(-3), 0, RRB_GET_CORNER_RADIUS, 0},
      {RRB_SET_FACE_COLOUR, RGB(230, 210, 230), 1, RRB_GET_FACE_COLOUR, RGB(230, 210, 230)},
      {RRB_SET_TEXT_BACKGROUND_MODE, OPAQUE, 0, RRB_GET_TEXT_BACKGROUND_MODE, OPAQUE},
      {RRB_SET_TEXT_BACKGROUND_COLOUR, RGB(1, 2, 3), 0, RRB_GET_TEXT_BACKGROUND_COLOUR,
       RGB(1, 2, 3)},
      {RRB_SET_TEXT_COLOUR, RGB(200, 0, 0), 0, RRB_GET_TEXT_COLOUR, RGB(200, 0, 0)},
      {RRB_SET_PRESSED_TEXT_COLOUR, 255, 0, RRB_GET_PRESSED_TEXT_COLOUR, 255},
      {RRB_SET_HOT_TEXT_COLOUR, 254, 0, RRB_GET_HOT_TEXT_COLOUR, 254},
      {RRB_SET_EMBOSSED, 1, 0, RRB_GET_EMBOSSED, 1},
      {RRB_SET_RAISED_WHEN_IDLE, 7, 0, RRB_GET_RAISED_WHEN_IDLE, 1},
      {RRB_SET_FOCUSABLE, 0, 0, RRB_GET_FOCUSABLE, 0},
      {RRB_SET_FOCUSABLE, 1, 0, RRB_GET_FOCUSABLE, 1},
      {RRB_SET_STATIC_LOOK, 2, 0, RRB_GET_STATIC_LOOK, 2},
      {RRB_SET_STATIC_LOOK, 2, 0, RRB_GET_FOCUSABLE, 0},
      {RRB_SET_TEXT_FORMAT, DT_LEFT | DT_SINGLELINE, 0, RRB_GET_TEXT_FORMAT,
       DT_LEFT | DT_SINGLELINE},
      {RRB_SET_TEXT_MARGIN_LEFT, 8, 0, RRB_GET_TEXT_MARGIN_LEFT, 8},
      {RRB_SET_TEXT_MARGIN_LEFT + 1, 9, 0, RRB_GET_TEXT_MARGIN_LEFT + 1, 9},
      {RRB_SET_TEXT_MARGIN_LEFT + 2, 10, 0, RRB_GET_TEXT_MARGIN_LEFT + 2, 10},
      {RRB_SET_TEXT_MARGIN_LEFT + 3, 11, 0, RRB_GET_TEXT_MARGIN_LEFT + 3, 11},
      {RRB_SET_IMAGE_PLACEMENT, minus(RRB_BOTTOM_RIGHT), 0, RRB_GET_IMAGE_PLACEMENT, -9},
      {RRB_SET_IMAGE_PLACEMENT, 5, 6, RRB_GET_IMAGE_PLACEMENT, 0},
      {RRB_SET_IMAGE_SIZE, 24, 20, RRB_GET_IMAGE_WIDTH, 24},
      {RRB_SET_IMAGE_SIZE, 24, 20, RRB_GET_IMAGE_HEIGHT, 20},
      {RRB_SET_IMAGE_MARGIN_LEFT, 6, 1, RRB_GET_IMAGE_MARGIN_LEFT, 6},
      {RRB_SET_IMAGE_MARGIN_LEFT + 1, 3, 0, RRB_GET_IMAGE_MARGIN_LEFT + 1, 3},
      {RRB_SET_IMAGE_MARGIN_LEFT + 2, 4, 0, RRB_GET_IMAGE_MARGIN_LEFT + 2, 4},
      {RRB_SET_IMAGE_MARGIN_LEFT + 3, 5, 0, RRB_GET_IMAGE_MARGIN_LEFT + 3, 5},
  };
  // All rows run in order on the same button, so each row sees what the rows before it set.
  for (const Case& c : cases) {
    SendMessageA(button, c.set, c.wparam, c.lparam);
    EXPECT_EQ(SendMessageA(button, c.get, 0, 0), c.expected)
        << "set " << c.set << " then get " << c.get;
  }
}

TEST_F(RoundButtonTest, StandardLookSetsItsAttributesAndLendsTheIcon) {
  HWND button = MakeButton(25);
  HICON icon = CopyIcon(LoadIconA(nullptr, IDI_APPLICATION));
  // Besides the listed attributes, the icon is lent to the button, not given to it.
  ApplyStandardButtonLook(button, icon, 6);
  EXPECT_EQ(SendMessageA(button, RRB_GET_CORNER_RADIUS, 0, 0), 10);
  EXPECT_EQ(SendMessageA(button, RRB_GET_EMBOSSED, 0, 0), 1);
  EXPECT_EQ(SendMessageA(button, RRB_GET_HOT_TEXT_COLOUR, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(SendMessageA(button, RRB_GET_PRESSED_TEXT_COLOUR, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(SendMessageA(button, RRB_GET_FACE_COLOUR, 0, 0), RGB(230, 210, 230));
  EXPECT_EQ(SendMessageA(button, RRB_GET_IMAGE_MARGIN_LEFT, 0, 0), 6);
  EXPECT_EQ(SendMessageA(button, BM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(icon));
  EXPECT_EQ(SendMessageA(button, RRB_GET_IMAGE_WIDTH, 0, 0), 16);

  // The lent icon comes back from the next set-image and outlives the button.
  EXPECT_EQ(SendMessageA(button, BM_SETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(icon));
  // Once the image is cleared, the image width reads 0.
  EXPECT_EQ(SendMessageA(button, RRB_GET_IMAGE_WIDTH, 0, 0), 0);
  // The icon is set again, so that the button is destroyed while still holding the lent icon.
  SendMessageA(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
  const auto brush = reinterpret_cast<HGDIOBJ>(SendMessageA(button, RRB_GET_FACE_BRUSH, 0, 0));
  DestroyWindow(button);
  // The face brush was deleted along with the button.
  EXPECT_EQ(GetObjectType(brush), 0u);
  // DestroyIcon still succeeds, so the button did not destroy the icon it held.
  EXPECT_TRUE(DestroyIcon(icon));
}

// A 16 x 16 24-bit bitmap file in the temp directory; removed when it goes.
class BitmapFile {
 public:
  BitmapFile() {
    char directory[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, directory);
    // A fixed name in the temp directory, so every BitmapFile in the suite uses the same file.
    path_ = std::string(directory) + "qs_rr_button_test.bmp";
    constexpr int kSide = 16;
    // 16 pixels at 3 bytes each make 48-byte rows, already a multiple of 4, so no padding is
    // needed: 16 * 48 = 768 bytes in all.
    constexpr DWORD kPixelBytes = kSide * kSide * 3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    file.bfType = 0x4D42;
    // The 14-byte file header plus the 40-byte info header put the pixels at offset 54, which
    // makes bfSize 822.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + kPixelBytes;
    info.biSize = sizeof info;
    info.biWidth = info.biHeight = kSide;
    info.biPlanes = 1;
    info.biBitCount = 24;
    // Every byte is the same, so the image is one uniform colour and the row order of a bottom-up
    // bitmap does not matter.
    const std::string pixels(kPixelBytes, '\x40');
    FILE* out = std::fopen(path_.c_str(), "wb");
    // If the file cannot be opened, no file is written, and the destructor's delete simply fails.
    if (out == nullptr) return;
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info, sizeof info, 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
  }
  ~BitmapFile() { DeleteFileA(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ImageNameOf(HWND button) {
  char name[64] = {};
  // wParam carries the address of the 64-byte buffer. The buffer is zero-filled, so if nothing is
  // written, the result is empty.
  SendMessageA(button, RRB_GET_IMAGE_NAME, reinterpret_cast<WPARAM>(name), 0);
  return name;
}

TEST_F(RoundButtonTest, ImagesLoadFromFilesByNameAndGoAgain) {
  BitmapFile file;
  HWND button = MakeButton(26);
  // Set to 3 x 3 first, yet loading the 16 x 16 bitmap makes the width read 16.
  SendMessageA(button, RRB_SET_IMAGE_SIZE, 3, 3);
  SendMessageA(button, RRB_SET_NORMAL_IMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(file.path().c_str()));
  EXPECT_NE(SendMessageA(button, BM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  EXPECT_EQ(SendMessageA(button, RRB_GET_IMAGE_WIDTH, 0, 0), 16);
  // The stored name keeps at most the first 40 characters; substr returns the whole path when it
  // is shorter than that.
  EXPECT_EQ(ImageNameOf(button), file.path().substr(0, 40));
  UpdateWindow(button);  // paints the bitmap

  SendMessageA(button, RRB_SET_NORMAL_IMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>("no_such_picture.bmp"));
  EXPECT_EQ(SendMessageA(button, BM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  EXPECT_EQ(SendMessageA(button, RRB_GET_IMAGE_WIDTH, 0, 0), 0);
  // A file that fails to load clears the image, its size and its name.
  EXPECT_EQ(ImageNameOf(button), "");

  SendMessageA(button, RRB_SET_NORMAL_IMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(file.path().c_str()));
  // A null name also clears the image.
  SendMessageA(button, RRB_SET_NORMAL_IMAGE, IMAGE_BITMAP, 0);
  EXPECT_EQ(SendMessageA(button, BM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  EXPECT_EQ(SendMessageA(button, RRB_GET_IMAGE_HEIGHT, 0, 0), 0);
}

// Live GDI objects of this process. Windows counts them (GetGuiResources); Wine answers 0, but
// its handles carry a small table index that GetObjectType accepts on its own.
DWORD LiveGdiObjects() {
  const DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (counted != 0) return counted;
  DWORD live = 0;
  // Probes every index from 1 to 65535 and counts the ones GetObjectType accepts.
  for (ULONG_PTR index = 1; index <= 0xFFFF; ++index) {
    live += GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0 ? 1 : 0;
  }
  return live;
}

TEST(RoundButtonLeaks, GdiObjectsAreCounted) {
  const DWORD before = LiveGdiObjects();
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  // Two new objects must show up as exactly two more.
  EXPECT_EQ(LiveGdiObjects(), before + 2);
  DeleteObject(brush);
  DeleteObject(pen);
  EXPECT_EQ(LiveGdiObjects(), before);
}

TEST_F(RoundButtonTest, RepeatedButtonsLeaveNoGdiObjectsBehind) {
  BitmapFile file;
  HICON lent = CopyIcon(LoadIconA(nullptr, IDI_APPLICATION));
  auto cycle = [&] {
    // A URL button, with images in all four states, a lent icon, a resize and a repaint, to
    // exercise as many GDI objects per cycle as possible.
    HWND button = MakeRRButtonURL(parent_->hwnd(), 27, "link", 0, 0, 80, 20, WS_VISIBLE, 0,
                                  nullptr, nullptr, nullptr, FALSE);
    for (UINT message : {RRB_SET_NORMAL_IMAGE, RRB_SET_HOT_IMAGE, RRB_SET_PRESSED_IMAGE,
                         RRB_SET_DISABLED_IMAGE}) {
      SendMessageA(button, message, IMAGE_BITMAP, reinterpret_cast<LPARAM>(file.path().c_str()));
    }
    SendMessageA(button, RRB_SET_FACE_COLOUR, RGB(10, 20, 30), 0);
    SendMessageA(button, RRB_SET_CORNER_RADIUS, 8, 0);
    SendMessageA(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(lent));
    SetWindowPos(button, nullptr, 0, 0, 90, 24, SWP_NOMOVE | SWP_NOZORDER);
    SendMessageA(button, RRB_REPAINT, 0, 0);
    DestroyWindow(button);
  };
  // The first cycle is left out of the count.
  cycle();  // first-use allocations (class, stock objects) happen here
  const DWORD before = LiveGdiObjects();
  for (int i = 0; i < 200; ++i) cycle();
  // 200 further cycles must leave exactly as many live GDI objects as before.
  EXPECT_EQ(LiveGdiObjects(), before);
  // The lent icon is still there to destroy after 201 buttons held it.
  EXPECT_TRUE(DestroyIcon(lent));
}

TEST_F(RoundButtonTest, DefaultFaceFollowsAHighContrastSystemFace) {
  HWND plain = MakeButton(28);
  HWND chosen = MakeButton(29, 1);
  SendMessageA(chosen, RRB_SET_FACE_COLOUR, RGB(230, 210, 230), 0);
  const int element = COLOR_BTNFACE;
  const COLORREF original = GetSysColor(COLOR_BTNFACE);
  for (COLORREF contrast : {RGB(0, 0, 0), RGB(255, 255, 255)}) {
    // SetSysColors changes the colour for the whole system, so the original is restored before any
    // check that might fail.
    ASSERT_TRUE(SetSysColors(1, &element, &contrast));
    SendMessageA(plain, RRB_REPAINT, 0, 0);
    SendMessageA(chosen, RRB_REPAINT, 0, 0);
    const LRESULT plain_face = SendMessageA(plain, RRB_GET_FACE_COLOUR, 0, 0);
    const LRESULT chosen_face = SendMessageA(chosen, RRB_GET_FACE_COLOUR, 0, 0);
    ASSERT_TRUE(SetSysColors(1, &element, &original));
    SendMessageA(plain, RRB_REPAINT, 0, 0);
    // A button left at its default face follows a high-contrast system face exactly. A button
    // given its own colour keeps that colour.
    EXPECT_EQ(plain_face, static_cast<LRESULT>(contrast));
    EXPECT_EQ(chosen_face, RGB(230, 210, 230));
    // After the system colour is restored, the default face returns to InitialFace of the
    // original.
    EXPECT_EQ(SendMessageA(plain, RRB_GET_FACE_COLOUR, 0, 0),
              static_cast<LRESULT>(round_button::InitialFace(original)));
  }
}

class EmptyDialog : public Dialog {};

class CommandDialog : public Dialog {
 public:
  std::vector<int> commands;

 protected:
  // Records each command id and does not call the base class, so nothing it receives ends the
  // dialog.
  void OnCommand(int id, int, HWND) override { commands.push_back(id); }
};

// What a dialog's message loop does with a key typed into `target`.
void TypeIntoDialog(HWND dialog, HWND target, WPARAM key) {
  for (UINT message : {WM_KEYDOWN, WM_KEYUP}) {
    // The lParam flags are the same as in Key.
    MSG typed{target, message, key, message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001) : 1, 0,
              {}};
    // Keys IsDialogMessageA does not take are dispatched to `target`, as a dialog's message loop
    // would do.
    if (!IsDialogMessageA(dialog, &typed)) DispatchMessageA(&typed);
  }
}

TEST(RoundButtonInDialog, TabSkipsLabelsAndEnterOrSpaceClicksTheFocusedButton) {
  CommandDialog dialog;
  ASSERT_TRUE(dialog.CreateModeless(DialogTemplate(L"keys", {0, 0, 200, 60}), nullptr));
  HWND first = CreateRRButton(dialog.hwnd(), 1, "First", 5, 5, 50, 14,
                              WS_VISIBLE | WS_TABSTOP, 0, TRUE, FALSE);
  HWND label = CreateRRButton(dialog.hwnd(), 2, "Label", 60, 5, 50, 14, WS_VISIBLE, 0, TRUE,
                              FALSE);
  SendMessageA(label, RRB_SET_STATIC_LOOK, 1, 0);
  HWND second = CreateRRButton(dialog.hwnd(), 3, "Second", 115, 5, 50, 14,
                               WS_VISIBLE | WS_TABSTOP, 0, TRUE, FALSE);
  SetFocus(first);
  TypeIntoDialog(dialog.hwnd(), first, VK_TAB);
  // Tab skips the label, which has no WS_TABSTOP and is not focusable.
  EXPECT_EQ(GetFocus(), second);
  TypeIntoDialog(dialog.hwnd(), second, VK_RETURN);
  TypeIntoDialog(dialog.hwnd(), second, VK_SPACE);
  // Enter and Space each click the focused button once, giving id 3 twice.
  EXPECT_EQ(dialog.commands, (std::vector<int>{3, 3}));
}

TEST(RoundButtonCreation, DialogUnitsMapThroughTheParentDialog) {
  EmptyDialog dialog;
  ASSERT_TRUE(dialog.CreateModeless(DialogTemplate(L"units", {0, 0, 200, 100}), nullptr));
  HWND button = CreateRRButton(dialog.hwnd(), 1002, "Connect", 110, 63, 65, 15,
                               WS_VISIBLE | WS_TABSTOP, 0, TRUE, FALSE);
  ASSERT_NE(button, nullptr);
  // Right is 110 + 65 = 175 and bottom is 63 + 15 = 78. The whole rectangle is then mapped from
  // dialog units to pixels.
  RECT expected{110, 63, 175, 78};
  MapDialogRect(dialog.hwnd(), &expected);
  RECT actual{};
  GetWindowRect(button, &actual);
  MapWindowPoints(nullptr, dialog.hwnd(), reinterpret_cast<POINT*>(&actual), 2);
  EXPECT_EQ(actual.left, expected.left);
  EXPECT_EQ(actual.top, expected.top);
  EXPECT_EQ(actual.right, expected.right);
  EXPECT_EQ(actual.bottom, expected.bottom);
  EXPECT_EQ(GetDlgCtrlID(button), 1002);
  char class_name[32] = {};
  GetClassNameA(button, class_name, sizeof class_name);
  // The window class is expected to be exactly "RRBUTTON".
  EXPECT_STREQ(class_name, "RRBUTTON");
}

TEST(RoundButtonCreation, MakeRRButtonPlacesItsImageBesideOrInsteadOfText) {
  EmptyDialog dialog;
  ASSERT_TRUE(dialog.CreateModeless(DialogTemplate(L"make", {0, 0, 200, 100}), nullptr));
  HWND with_text = MakeRRButton(dialog.hwnd(), 1, "Quit", 5, 5, 60, 15, WS_VISIBLE, 0,
                                "ICO_CANCEL", nullptr, TRUE);
  HWND icon_only = MakeRRButton(dialog.hwnd(), 2, "", 70, 5, 25, 15, WS_VISIBLE, 0,
                                "ICO_EYE", nullptr, TRUE);
  // With text, the image sits middle-left with an image margin of 4, and the text is pushed in by
  // 12.
  EXPECT_EQ(SendMessageA(with_text, RRB_GET_IMAGE_PLACEMENT, 0, 0), RRB_MIDDLE_LEFT);
  EXPECT_EQ(SendMessageA(with_text, RRB_GET_IMAGE_MARGIN_LEFT, 0, 0), 4);
  EXPECT_EQ(SendMessageA(with_text, RRB_GET_TEXT_MARGIN_LEFT, 0, 0), 12);
  // With empty text, the image is centred, and the radius and focusing keep their defaults.
  EXPECT_EQ(SendMessageA(icon_only, RRB_GET_IMAGE_PLACEMENT, 0, 0), RRB_CENTRE);
  EXPECT_EQ(SendMessageA(icon_only, RRB_GET_CORNER_RADIUS, 0, 0), 5);
  EXPECT_EQ(SendMessageA(icon_only, RRB_GET_FOCUSABLE, 0, 0), 1);

  HWND link = MakeRRButtonURL(dialog.hwnd(), 3, "www.example.com", 5, 25, 100, 12, WS_VISIBLE,
                              0, nullptr, nullptr, nullptr, TRUE);
  // A URL button is a focusable label with blue normal and hot text, red pressed text, the system
  // button face and a bold font.
  EXPECT_EQ(SendMessageA(link, RRB_GET_STATIC_LOOK, 0, 0), 1);
  EXPECT_EQ(SendMessageA(link, RRB_GET_FOCUSABLE, 0, 0), 1);
  EXPECT_EQ(SendMessageA(link, RRB_GET_TEXT_COLOUR, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(SendMessageA(link, RRB_GET_HOT_TEXT_COLOUR, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(SendMessageA(link, RRB_GET_PRESSED_TEXT_COLOUR, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(SendMessageA(link, RRB_GET_FACE_COLOUR, 0, 0),
            static_cast<LRESULT>(GetSysColor(COLOR_BTNFACE)));
  LOGFONTA font{};
  GetObjectA(reinterpret_cast<HFONT>(SendMessageA(link, WM_GETFONT, 0, 0)), sizeof font, &font);
  EXPECT_EQ(font.lfWeight, FW_BOLD);

  SetFocus(with_text);  // a click on the link leaves the focus where it is
  RECT area{};
  GetClientRect(link, &area);
  const POINT middle{area.right / 2, area.bottom / 2};
  Press(link, middle, middle);
  // Clicking the link reports the click but leaves the focus where it was.
  EXPECT_EQ(GetFocus(), with_text);
}

}  // namespace
}  // namespace qs
