// The Window base class: messages reach the handler of the window's own object, and window and
// object go together.
#include "platform/win32/base/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qs {
namespace {

// Both messages lie in the WM_APP range, so no system control or default handling gives them a
// meaning.
constexpr UINT kAskTag = WM_APP + 1;
constexpr UINT kPosted = WM_APP + 2;

const WindowParams kPopup = {.style = WS_POPUP, .x = 0, .y = 0, .width = 50, .height = 40};

// Records every message it handles; answers kAskTag with its tag.
class RecordingWindow : public Window {
 public:
  explicit RecordingWindow(int tag = 0) : tag_(tag) {}
  // Linear search over every message recorded so far; true if `message` appears at least once.
  bool Saw(UINT message) const { return std::ranges::count(seen, message) > 0; }

  std::vector<UINT> seen;
  HWND hwnd_at_create = nullptr;
  int final_messages = 0;

 protected:
  // Records a message before deciding anything, so messages that arrive while Create is still
  // running are seen too.
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    seen.push_back(message);
    // The test expects hwnd() to be set already by the time WM_CREATE arrives.
    if (message == WM_CREATE) hwnd_at_create = hwnd();
    // Answers with the tag as the LRESULT, which is how the tests tell which object handled a
    // message.
    if (message == kAskTag) return tag_;
    return DefaultHandling(message, wparam, lparam);
  }
  // Counted, so a test can check it runs exactly once per window.
  void OnFinalMessage() override { ++final_messages; }

 private:
  int tag_;
};

// Handles what is posted to this thread so far.
void DispatchPending() {
  // Removes and dispatches everything now queued for this thread, then returns without waiting. No
  // TranslateMessage is done, so key messages make no WM_CHAR.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

std::wstring TextOf(HWND hwnd) {
  wchar_t text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  return text;
}

TEST(Window, EachObjectHandlesTheMessagesOfItsOwnWindow) {
  RecordingWindow first(1);
  RecordingWindow second(2);
  ASSERT_TRUE(first.Create(kPopup));
  ASSERT_TRUE(second.Create(kPopup));  // the class is registered once and shared
  ASSERT_NE(first.hwnd(), second.hwnd());

  // WM_NCCREATE, one of the first messages a new window receives, reaches this object, not only
  // messages sent after Create returns.
  EXPECT_TRUE(first.Saw(WM_NCCREATE));
  EXPECT_EQ(first.hwnd_at_create, first.hwnd());
  // FromHandle maps the window handle back to the very object that created it.
  EXPECT_EQ(Window::FromHandle(first.hwnd()), &first);
  EXPECT_EQ(SendMessageW(first.hwnd(), kAskTag, 0, 0), 1);
  EXPECT_EQ(SendMessageW(second.hwnd(), kAskTag, 0, 0), 2);

  ASSERT_TRUE(PostMessageW(second.hwnd(), kPosted, 0, 0));
  // The posted message is handled only when it is dispatched, so it must be pumped before the
  // checks that follow.
  DispatchPending();
  EXPECT_TRUE(second.Saw(kPosted));
  EXPECT_FALSE(first.Saw(kPosted));
}

TEST(Window, TheWindowGoesWithItsObject) {
  HWND raw = nullptr;
  {
    RecordingWindow window;
    ASSERT_TRUE(window.Create(kPopup));
    raw = window.hwnd();
  }
  EXPECT_FALSE(IsWindow(raw));
}

TEST(Window, AWindowDestroyedFirstLeavesTheObjectEmptyAndReusable) {
  RecordingWindow window;
  ASSERT_TRUE(window.Create(kPopup));
  HWND raw = window.hwnd();
  ASSERT_TRUE(DestroyWindow(raw));

  EXPECT_TRUE(window.Saw(WM_DESTROY));
  EXPECT_TRUE(window.Saw(WM_NCDESTROY));
  // Destroying the window from outside still runs OnFinalMessage, and exactly once.
  EXPECT_EQ(window.final_messages, 1);
  EXPECT_EQ(window.hwnd(), nullptr);

  ASSERT_TRUE(window.Create(kPopup));
  EXPECT_TRUE(IsWindow(window.hwnd()));
  // The new window reaches the same object, which answers with its default tag of 0.
  EXPECT_EQ(SendMessageW(window.hwnd(), kAskTag, 0, 0), 0);
}

TEST(Window, CreateRefusesAClassWhoseWindowsAreNotItsOwn) {
  auto count_windows = [] {
    int count = 0;
    // A captureless lambda converts to the callback pointer that EnumThreadWindows needs. LPARAM
    // carries the address of the counter.
    auto count_one = [](HWND, LPARAM counter) -> BOOL {
      ++*reinterpret_cast<int*>(counter);
      return TRUE;
    };
    EnumThreadWindows(GetCurrentThreadId(), count_one, reinterpret_cast<LPARAM>(&count));
    return count;
  };
  const int before = count_windows();
  RecordingWindow window;
  WindowParams system_class = kPopup;
  // A system class whose window procedure is not Window's, so Create must refuse it.
  system_class.class_name = L"Edit";
  EXPECT_FALSE(window.Create(system_class));
  EXPECT_EQ(window.hwnd(), nullptr);
  // Counting this thread's windows before and after shows that no half-made window was left
  // behind.
  EXPECT_EQ(count_windows(), before) << "the refused window was left behind";
}

// Lets only digits through to the edit control it subclasses.
class DigitsOnly : public Window {
 public:
  int refused = 0;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    // Any WM_CHAR outside '0' to '9' is swallowed with 0 and counted. Everything else goes to
    // DefaultHandling, which the test shows still reaches the edit control.
    if (message == WM_CHAR && (wparam < L'0' || wparam > L'9')) {
      ++refused;
      return 0;
    }
    return DefaultHandling(message, wparam, lparam);
  }
};

class SubclassedEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent.Create(kPopup));
    // A plain child edit control with id 7, created directly, so it belongs to no Window object
    // until Subclass takes it over.
    edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, parent.hwnd(),
                           reinterpret_cast<HMENU>(7), GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(edit, nullptr);
  }
  RecordingWindow parent;
  HWND edit = nullptr;
};

TEST_F(SubclassedEdit, TheHandlerSeesMessagesFirstAndTheControlDoesTheRest) {
  {
    DigitsOnly filter;
    ASSERT_TRUE(filter.Subclass(edit));
    // Sending "4x2" one character at a time: 'x' is refused, leaving "42" and one refusal.
    for (wchar_t c : std::wstring(L"4x2")) SendMessageW(edit, WM_CHAR, c, 0);
    EXPECT_EQ(TextOf(edit), L"42");
    EXPECT_EQ(filter.refused, 1);

    DigitsOnly second;
    // A control that is already subclassed by one object cannot be taken by another.
    EXPECT_FALSE(second.Subclass(edit)) << "a control already taken over";
  }
  // Leaving the scope destroys the subclassed control, but its parent survives.
  EXPECT_FALSE(IsWindow(edit)) << "the control outlived its object";
  EXPECT_TRUE(IsWindow(parent.hwnd()));
}

TEST_F(SubclassedEdit, AControlDestroyedWithItsParentLeavesTheObjectEmpty) {
  DigitsOnly filter;
  ASSERT_TRUE(filter.Subclass(edit));
  // Destroying the parent destroys the child edit with it, and the filter object is expected to
  // drop its handle.
  parent.Destroy();
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(filter.hwnd(), nullptr);
}

}  // namespace
}  // namespace qs
