// Calls marshalled to a window's thread, for windows and for dialogs: they run there, and a
// posted call is owned until it runs and freed, unrun, when its window goes first.
#include "platform/win32/base/window_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/base/dialog.h"
#include "platform/win32/base/handles.h"
#include "platform/win32/base/window.h"

namespace qs {
namespace {

// Counts how often the callable ran and how often it was freed, whatever copy or move the
// queue made of it in between.
struct CallCounts {
  std::atomic<int> ran{0};
  std::atomic<int> freed{0};
  std::atomic<int> freed_unrun{0};
};

class CountedCall {
 public:
  explicit CountedCall(CallCounts& counts) : counts_(&counts) {}
  CountedCall(CountedCall&& other) noexcept
      : counts_(std::exchange(other.counts_, nullptr)), ran_(other.ran_) {}
  CountedCall& operator=(CountedCall&&) = delete;
  ~CountedCall() {
    if (counts_ == nullptr) return;
    ++counts_->freed;
    if (!ran_) ++counts_->freed_unrun;
  }
  void operator()() {
    ran_ = true;
    ++counts_->ran;
  }

 private:
  CallCounts* counts_;
  bool ran_ = false;
};

class QuittingWindow : public Window {
  void OnFinalMessage() override { PostQuitMessage(0); }
};

class QuittingDialog : public Dialog {
  void OnFinalMessage() override { PostQuitMessage(0); }
};

enum class Host { kWindow, kDialog };

// A window or a modeless dialog on a thread of its own, which pumps messages until the window
// is gone.
class WindowThread {
 public:
  explicit WindowThread(Host host) {
    std::promise<void> ready;
    thread_ = std::thread([this, host, &ready] { Run(host, ready); });
    ready.get_future().wait();
  }
  // Closes the window with a plain WM_CLOSE (not through the calls under test) and waits.
  ~WindowThread() {
    if (!thread_.joinable()) return;
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    thread_.join();
  }
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  // Waits for the thread, which ends once its window is gone.
  void Join() { thread_.join(); }

  WindowCaller caller;
  HWND hwnd = nullptr;
  DWORD thread_id = 0;

 private:
  void Run(Host host, std::promise<void>& ready) {
    QuittingWindow window;
    QuittingDialog dialog;
    if (host == Host::kWindow) {
      window.Create({.style = WS_POPUP, .x = 0, .y = 0, .width = 30, .height = 30});
      hwnd = window.hwnd();
      caller = window.Caller();
    } else {
      dialog.CreateModeless(DialogTemplate(L"Calls", {0, 0, 60, 30}), nullptr);
      hwnd = dialog.hwnd();
      caller = dialog.Caller();
    }
    thread_id = GetCurrentThreadId();
    ready.set_value();
    if (hwnd == nullptr) return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  std::thread thread_;
};

KernelHandle NewEvent() {
  return KernelHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

class WindowCallTest : public ::testing::TestWithParam<Host> {};

TEST_P(WindowCallTest, ACallRunsOnTheWindowThreadAndReturnsItsResult) {
  WindowThread target(GetParam());
  ASSERT_NE(target.hwnd, nullptr);

  std::optional<DWORD> ran_on = target.caller.Call([] { return GetCurrentThreadId(); });
  ASSERT_TRUE(ran_on.has_value());
  EXPECT_EQ(*ran_on, target.thread_id);
  EXPECT_NE(*ran_on, GetCurrentThreadId());

  DWORD void_ran_on = 0;
  EXPECT_TRUE(target.caller.Call([&] { void_ran_on = GetCurrentThreadId(); }));
  EXPECT_EQ(void_ran_on, target.thread_id);
}

TEST_P(WindowCallTest, PostedCallsRunInOrderOnTheWindowThreadAndAreFreedAfter) {
  WindowThread target(GetParam());
  ASSERT_NE(target.hwnd, nullptr);
  CallCounts counts;
  std::vector<int> order;
  std::vector<DWORD> threads;
  constexpr int kCalls = 100;
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(target.caller.Post([i, &order, &threads, counted = CountedCall(counts)]() mutable {
      order.push_back(i);
      threads.push_back(GetCurrentThreadId());
      counted();
    }));
  }
  KernelHandle done = NewEvent();
  ASSERT_TRUE(target.caller.Post([&] { SetEvent(done.get()); }));
  ASSERT_EQ(WaitForSingleObject(done.get(), INFINITE), WAIT_OBJECT_0);

  ASSERT_EQ(order.size(), size_t{kCalls});
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(std::count(threads.begin(), threads.end(), target.thread_id), kCalls);
  EXPECT_EQ(counts.ran.load(), kCalls);
  EXPECT_EQ(counts.freed.load(), kCalls);
  EXPECT_EQ(counts.freed_unrun.load(), 0);
}

TEST_P(WindowCallTest, APostFromTheWindowThreadRunsAfterTheCurrentMessage) {
  WindowThread target(GetParam());
  ASSERT_NE(target.hwnd, nullptr);
  std::vector<int> order;
  KernelHandle done = NewEvent();
  ASSERT_TRUE(target.caller.Post([&] {
    target.caller.Post([&] {
      order.push_back(2);
      SetEvent(done.get());
    });
    order.push_back(1);
  }));
  ASSERT_EQ(WaitForSingleObject(done.get(), INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_P(WindowCallTest, PostedCallsAreFreedUnrunWhenTheWindowGoesFirst) {
  WindowThread target(GetParam());
  ASSERT_NE(target.hwnd, nullptr);
  CallCounts counts;
  // The first call holds the window's thread until the others are queued, then destroys the
  // window: the others never get their turn.
  KernelHandle queued = NewEvent();
  ASSERT_TRUE(target.caller.Post([&] {
    WaitForSingleObject(queued.get(), INFINITE);
    DestroyWindow(target.hwnd);
  }));
  constexpr int kCalls = 10;
  for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(target.caller.Post(CountedCall(counts)));
  EXPECT_EQ(counts.freed.load(), 0) << "queued calls belong to the queue until they run";
  SetEvent(queued.get());
  target.Join();

  EXPECT_EQ(counts.ran.load(), 0);
  EXPECT_EQ(counts.freed.load(), kCalls);

  // Once the window is gone, calls fail at once and posted callables are freed there.
  EXPECT_FALSE(target.caller.Post(CountedCall(counts)));
  EXPECT_EQ(counts.freed.load(), kCalls + 1);
  EXPECT_FALSE(target.caller.Call([] { return 1; }).has_value());
  EXPECT_EQ(counts.ran.load(), 0);
}

TEST_P(WindowCallTest, ACallWaitingWhileTheWindowGoesReturnsEmptyWithoutRunning) {
  WindowThread target(GetParam());
  ASSERT_NE(target.hwnd, nullptr);
  // The window's thread, once busy with this post, waits until the call below is sent to it,
  // then destroys the window before taking the call in.
  KernelHandle busy = NewEvent();
  ASSERT_TRUE(target.caller.Post([&] {
    SetEvent(busy.get());
    MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_SENDMESSAGE);
    DestroyWindow(target.hwnd);
  }));
  ASSERT_EQ(WaitForSingleObject(busy.get(), INFINITE), WAIT_OBJECT_0);
  std::atomic<bool> ran{false};
  std::optional<int> result = target.caller.Call([&] {
    ran = true;
    return 7;
  });
  target.Join();
  EXPECT_FALSE(result.has_value());
  EXPECT_FALSE(ran.load());
}

TEST_P(WindowCallTest, EveryPostedCallRunsOrIsFreedWhileTheWindowGoesAmongPosts) {
  WindowThread target(GetParam());
  ASSERT_NE(target.hwnd, nullptr);
  constexpr int kThreads = 4;
  constexpr int kPostsEach = 1000;
  CallCounts counts;
  std::atomic<int> accepted{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPostsEach; ++i) {
        if (t == 0 && i == kPostsEach / 2) {
          target.caller.Post([&] { DestroyWindow(target.hwnd); });
        }
        if (target.caller.Post(CountedCall(counts))) ++accepted;
      }
    });
  }
  for (std::thread& poster : posters) poster.join();
  target.Join();

  constexpr int kTotal = kThreads * kPostsEach;
  EXPECT_EQ(counts.freed.load(), kTotal) << "every callable is freed exactly once";
  EXPECT_LE(counts.ran.load(), accepted.load());
  // Calls run first in first out: the first half of thread 0's run before the window goes,
  // the second half never.
  EXPECT_GE(counts.ran.load(), kPostsEach / 2);
  EXPECT_GE(counts.freed_unrun.load(), kPostsEach / 2);
}

INSTANTIATE_TEST_SUITE_P(Hosts, WindowCallTest, ::testing::Values(Host::kWindow, Host::kDialog),
                         [](const ::testing::TestParamInfo<Host>& param_info) {
                           return param_info.param == Host::kWindow ? "Window" : "Dialog";
                         });

}  // namespace
}  // namespace qs
