// The crash handler in a child program that faults: the box it shows (caption, buttons, text
// with the call trace) and what each answer does to the child.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <regex>
#include <string>

#include "platform/win32/base/handles.h"
#include "platform/win32/diag/crash_handler.h"
#include "tests/unit/win32diag/diag_paths.h"

namespace qs {
namespace {

// Longest wait for the child's next step before the test gives up on it.
constexpr DWORD kPatienceMs = 60000;
constexpr DWORD kPollMs = 20;
constexpr int kMessageBoxTextId = 0xFFFF;

std::string TextOf(HWND window) {
  std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(
      static_cast<size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// A started crash child and the boxes it shows.
class CrashChild {
 public:
  explicit CrashChild(const char* mode) {
    std::string command = "\"" + test::CrashChildPath() + "\" " + mode;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &info) != FALSE;
    if (!started_) return;
    process_.Reset(info.hProcess);
    KernelHandle thread(info.hThread);
    process_id_ = info.dwProcessId;
    thread_id_ = info.dwThreadId;
  }
  ~CrashChild() {
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.get(), 1);
    }
  }

  bool started() const { return started_; }
  DWORD thread_id() const { return thread_id_; }

  // The visible top-level window captioned "Error" of the child other than `previous`, once it
  // shows; nothing when the child ends first.
  std::optional<HWND> WaitForBox(HWND previous = nullptr) {
    for (DWORD waited = 0; waited < kPatienceMs; waited += kPollMs) {
      if (HWND box = FindBox(previous)) return box;
      if (WaitForSingleObject(process_.get(), kPollMs) == WAIT_OBJECT_0) return std::nullopt;
    }
    return std::nullopt;
  }

  // The child's exit code once it has ended.
  std::optional<DWORD> WaitForExit() {
    if (WaitForSingleObject(process_.get(), kPatienceMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }

 private:
  struct Search {
    DWORD process_id;
    HWND previous;
    HWND found;
  };

  HWND FindBox(HWND previous) const {
    Search search{process_id_, previous, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(param);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          if (owner != s.process_id || window == s.previous || !IsWindowVisible(window) ||
              TextOf(window) != "Error") {
            return TRUE;
          }
          s.found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  bool started_ = false;
  KernelHandle process_;
  DWORD process_id_ = 0;
  DWORD thread_id_ = 0;
};

void Press(HWND box, int button) {
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
}

const std::string kQuestion =
    "\r\nClick \"Yes\" to continue, \"No\" to terminate or \"Cancel\" to invoke error msg";

// Each fault shows its description, the thread, the call trace (named from the child's own
// symbols) and the question; No ends the child with the exception code.
TEST(CrashHandler, BoxDescribesTheFaultWithItsCallTraceAndNoEndsTheProgram) {
  struct Case {
    const char* mode;
    std::string description;
    std::string trace_start;
    DWORD exit_code;
    bool box_on_helper_thread;
  };
  const Case cases[] = {
      {"write", "Access violation while writing to 10h",
       "->(anonymous namespace)::WriteToLowAddress->main->", 0xC0000005, false},
      // The raising procedure comes below the system function that raised.
      {"raise E0000001", "Code: 3758096385",
       "->RaiseException->(anonymous namespace)::RaiseWithCode->main->", 0xE0000001, false},
      // A stack overflow is handled on a thread of its own, yet names the faulting thread and
      // walks its stack.
      {"raise C00000FD", "Code: 3221225725",
       "->RaiseException->(anonymous namespace)::RaiseWithCode->main->", 0xC00000FD, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CrashChild child(c.mode);
    ASSERT_TRUE(child.started()) << test::CrashChildPath();
    const std::optional<HWND> box = child.WaitForBox();
    ASSERT_TRUE(box);

    EXPECT_EQ(ClassOf(*box), "#32770");
    for (const int button : {IDYES, IDNO, IDCANCEL}) {
      EXPECT_NE(GetDlgItem(*box, button), nullptr) << button;
    }
    EXPECT_EQ(GetDlgItem(*box, IDOK), nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(*box, nullptr) != child.thread_id(), c.box_on_helper_thread);
    const std::string text = TextOf(GetDlgItem(*box, kMessageBoxTextId));
    const std::string first_line = "An exception occurred: " + c.description +
                                   " inside thread: " + std::to_string(child.thread_id()) + "\r\n";
    ASSERT_TRUE(text.starts_with(first_line)) << text;
    ASSERT_TRUE(text.ends_with(kQuestion)) << text;
    const std::string trace =
        text.substr(first_line.size(), text.size() - first_line.size() - kQuestion.size());
    EXPECT_TRUE(trace.starts_with(c.trace_start)) << trace;
    EXPECT_TRUE(std::regex_match(trace, std::regex(R"((->[^\r\n>-][^\r\n]*?)+)"))) << trace;

    Press(*box, IDNO);
    EXPECT_EQ(child.WaitForExit(), c.exit_code);
  }
}

TEST(CrashHandler, YesContinuesAtTheFaultSoARecurringFaultAsksAgain) {
  CrashChild child("write");
  ASSERT_TRUE(child.started());
  const std::optional<HWND> first = child.WaitForBox();
  ASSERT_TRUE(first);
  Press(*first, IDYES);
  const std::optional<HWND> second = child.WaitForBox(*first);
  ASSERT_TRUE(second);
  EXPECT_TRUE(TextOf(GetDlgItem(*second, kMessageBoxTextId))
                  .starts_with("An exception occurred: Access violation while writing to 10h"));
  Press(*second, IDNO);
  EXPECT_EQ(child.WaitForExit(), 0xC0000005u);
}

}  // namespace
}  // namespace qs
