// The customer's injection on the real system: the support user's events through RemoteInput
// and WinInput reach a window of this process as the messages a user's hand would make, at the
// right screen point, with the key's scan code, and no modifier stays down afterwards.
#include "platform/win32/input/win_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/input/remote_input.h"
#include "platform/win32/base/window.h"
#include "tests/support/wait.h"

namespace qs {
namespace {

using Lines = std::vector<std::string>;

// The target's screen rectangle. The mouse messages it records carry client points, which are the
// screen points minus its top-left corner: screen 310,260 is recorded as 110,60.
constexpr RECT kTargetPlace{200, 200, 600, 500};

// A top-most window that writes down the mouse and key messages it receives.
class InputTarget : public Window {
 public:
  // Creates the window on kTargetPlace and makes it the foreground window with the focus. Injected
  // keys reach only the focused window, so without these steps the key tests would record nothing.
  // Returns false only when creation fails.
  bool Open() {
    WindowParams params;
    params.class_name = L"Quillscope.InputTarget";
    params.style = WS_POPUP | WS_VISIBLE;
    params.ex_style = WS_EX_TOPMOST;
    params.x = kTargetPlace.left;
    params.y = kTargetPlace.top;
    params.width = kTargetPlace.right - kTargetPlace.left;
    params.height = kTargetPlace.bottom - kTargetPlace.top;
    if (!Create(params)) return false;
    SetForegroundWindow(hwnd());
    SetFocus(hwnd());
    return true;
  }
  // Pumps until `count` messages were written down, and takes them.
  Lines Take(size_t count) {
    // The result of the wait is ignored: the lines seen so far are returned either way, and a
    // short list shows up as a failed comparison in the test.
    test::WaitUntil([&] {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      return seen_.size() >= count;
    });
    // The swap empties seen_, so the next Take counts only messages that arrive after this one.
    Lines seen;
    seen.swap(seen_);
    return seen;
  }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    // Mouse button messages carry the client point in lparam's low and high words. The cast to
    // short keeps points left of or above the window negative.
    const auto point = [&] {
      return std::to_string(static_cast<short>(LOWORD(lparam))) + "," +
             std::to_string(static_cast<short>(HIWORD(lparam)));
    };
    // Bits 16 to 23 of lparam hold the scan code and bit 24 the extended flag, so Delete sent with
    // KEY_EXTENDED is recorded as "down 46 scan N extended".
    const auto key = [&](const char* what) {
      return std::string(what) + " " + std::to_string(wparam) + " scan " +
             std::to_string((lparam >> 16) & 0xFF) + ((lparam & (1 << 24)) ? " extended" : "");
    };
    switch (message) {
      case WM_LBUTTONDOWN:
        seen_.push_back("left down " + point());
        return 0;
      case WM_LBUTTONUP:
        seen_.push_back("left up " + point());
        return 0;
      case WM_RBUTTONDOWN:
        seen_.push_back("right down " + point());
        return 0;
      case WM_RBUTTONUP:
        seen_.push_back("right up " + point());
        return 0;
      // The wheel message's lparam holds a screen point rather than a client point, so only the
      // delta is recorded.
      case WM_MOUSEWHEEL:
        seen_.push_back("wheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(wparam)));
        return 0;
      case WM_KEYDOWN:
        seen_.push_back(key("down"));
        return 0;
      case WM_KEYUP:
        seen_.push_back(key("up"));
        return 0;
      case WM_SYSKEYDOWN:
        seen_.push_back(key("sysdown"));
        return 0;
      case WM_SYSKEYUP:
        seen_.push_back(key("sysup"));
        return 0;
      default:
        return DefaultHandling(message, wparam, lparam);
    }
  }

 private:
  Lines seen_;
};

// Sets a customer run state with control enabled, the state in which these tests expect injected
// events to arrive.
struct InjectionFixture {
  InjectionFixture() {
    run.gRole = ROLE_CUSTOMER;
    run.gControlEnabled = true;
  }
  void Inject(const InputEvent& event) { input.InjectInputEvent(SerializeInputEvent(event)); }
  // The expected scan code comes from the system's keyboard layout, so the expectations hold for
  // whichever layout the test machine uses.
  std::string Scan(UINT key) { return std::to_string(MapVirtualKeyA(key, MAPVK_VK_TO_VSC)); }

  RunState run;
  WinInput system;
  // Members are built in declaration order, so run and system exist before input is built from
  // them.
  RemoteInput input{run, system, system, nullptr, nullptr};
  InputTarget target;
};

// Absolute positioning combined with a move, so each button event first puts the pointer on its
// point.
constexpr uint32_t AT = MOUSE_ABSOLUTE | MOUSE_MOVE;

TEST(WinInput, ClicksAndWheelLandWhereTheSupportUserPointed) {
  InjectionFixture f;
  ASSERT_TRUE(f.target.Open());
  f.Inject(InputEvent::Mouse(300, 250, AT));
  POINT pointer{};
  GetCursorPos(&pointer);
  EXPECT_EQ(pointer.x, 300);
  EXPECT_EQ(pointer.y, 250);
  f.Inject(InputEvent::Mouse(310, 260, AT | MOUSE_LEFT_DOWN));
  f.Inject(InputEvent::Mouse(320, 270, AT | MOUSE_LEFT_UP));
  f.Inject(InputEvent::Mouse(330, 280, AT | MOUSE_RIGHT_DOWN));
  f.Inject(InputEvent::Mouse(330, 280, AT | MOUSE_RIGHT_UP));
  f.Inject(InputEvent::Mouse(330, 280, MOUSE_WHEEL, -120));
  // 310,260 minus the corner 200,200 gives 110,60. The wheel event records only its delta of -120.
  EXPECT_EQ(f.target.Take(5), (Lines{"left down 110,60", "left up 120,70", "right down 130,80",
                                     "right up 130,80", "wheel -120"}));
}

TEST(WinInput, KeysArriveWithTheirScanCodesAndTheLockKeyNever) {
  InjectionFixture f;
  ASSERT_TRUE(f.target.Open());
  f.Inject(InputEvent::Key('A', 0));
  f.Inject(InputEvent::Key('A', KEY_UP));
  // The lock key goes down and up between A and Delete, yet only four lines are expected. Any
  // message from it would lengthen or reorder the list and fail the comparison.
  f.Inject(InputEvent::Key(VK_LOCK_KEY, 0));
  f.Inject(InputEvent::Key(VK_LOCK_KEY, KEY_UP));
  f.Inject(InputEvent::Key(VK_DELETE, KEY_EXTENDED));
  f.Inject(InputEvent::Key(VK_DELETE, KEY_EXTENDED | KEY_UP));
  EXPECT_EQ(f.target.Take(4), (Lines{"down 65 scan " + f.Scan('A'), "up 65 scan " + f.Scan('A'),
                                     "down 46 scan " + f.Scan(VK_DELETE) + " extended",
                                     "up 46 scan " + f.Scan(VK_DELETE) + " extended"}));
}

TEST(WinInput, AltUpReleasesCtrlAndNoModifierStaysDownAfterTheRole) {
  InjectionFixture f;
  ASSERT_TRUE(f.target.Open());
  f.Inject(InputEvent::Key(VK_CONTROL, 0));
  f.Inject(InputEvent::Key(VK_MENU, 0));
  // Only Alt's up is sent, yet four lines are expected. The trailing Ctrl up shows that Alt's
  // release also released Ctrl. GetKeyState is negative while a key is down, so a value of 0 or
  // more confirms Ctrl is up.
  f.Inject(InputEvent::Key(VK_MENU, KEY_UP));
  EXPECT_EQ(f.target.Take(4),
            (Lines{"down 17 scan " + f.Scan(VK_CONTROL), "down 18 scan " + f.Scan(VK_MENU),
                   "up 18 scan " + f.Scan(VK_MENU), "up 17 scan " + f.Scan(VK_CONTROL)}));
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);

  // The role ends with Shift and Ctrl held by the support user.
  f.Inject(InputEvent::Key(VK_SHIFT, 0));
  f.Inject(InputEvent::Key(VK_CONTROL, 0));
  // The two downs are taken here so that the next Take counts only what ReleaseModifiers sends.
  f.target.Take(2);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  // With Shift and Ctrl held, the release must produce three messages, and afterwards Shift, Ctrl
  // and Alt must all read as up.
  f.input.ReleaseModifiers();
  EXPECT_EQ(f.target.Take(3).size(), 3u);
  for (const int key : {VK_SHIFT, VK_CONTROL, VK_MENU}) EXPECT_GE(GetKeyState(key), 0) << key;
}

}  // namespace
}  // namespace qs
