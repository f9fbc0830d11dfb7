// Finding and driving the dialogs of the process from a test thread, while the dialog runs
// modally on another thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/win32/ui/dialog_builder.h"

namespace qs::test {

// Polls the process's top-level windows until `accept` takes one (null after a minute, which
// only a broken dialog reaches).
inline HWND WaitForWindow(const std::function<bool(HWND)>& accept) {
  struct Search {
    const std::function<bool(HWND)>* accept;
    HWND found;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < give_up) {
    Search search{&accept, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<Search*>(data);
          DWORD process = 0;
          GetWindowThreadProcessId(window, &process);
          if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
          if (!(*s->accept)(window)) return TRUE;
          s->found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

inline bool IsDialogBox(HWND window) {
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  return std::string(name) == "#32770";
}

// The dialog with `caption` that no other window owns.
inline HWND WaitForDialog(const std::string& caption) {
  return WaitForWindow([&](HWND w) {
    return IsDialogBox(w) && GetWindow(w, GW_OWNER) == nullptr && WindowTextAnsi(w) == caption;
  });
}

// The message box `owner` shows.
inline HWND WaitForMessageBox(HWND owner) {
  return WaitForWindow([&](HWND w) { return IsDialogBox(w) && GetWindow(w, GW_OWNER) == owner; });
}

// The text of the message box (its one static text that is not an icon).
inline std::string MessageBoxText(HWND box) {
  std::string text;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        char name[16] = {};
        GetClassNameA(child, name, sizeof name);
        if (std::string(name) == "Static" && GetWindowTextLengthA(child) > 0) {
          *reinterpret_cast<std::string*>(data) = WindowTextAnsi(child);
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

// Clicks button `id` of a dialog or message box as its own button would: WM_COMMAND, posted.
inline void Click(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Waits until `window` is gone.
inline bool WaitUntilGone(HWND window) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (IsWindow(window)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Closes every dialog and message box of the process (as their close box would).
inline void CloseAllDialogs() {
  EnumWindows(
      [](HWND window, LPARAM) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && IsDialogBox(window)) {
          PostMessageA(window, WM_CLOSE, 0, 0);
        }
        return TRUE;
      },
      0);
}

// A modal dialog running on a thread of its own. A test that stops early (a failed assertion)
// leaves no dialog behind: the destructor closes what is still open and waits for the thread.
template <typename Result>
class DialogThread {
 public:
  explicit DialogThread(std::future<Result> future) : future_(std::move(future)) {}
  DialogThread(DialogThread&&) = default;
  ~DialogThread() {
    if (!future_.valid()) return;
    while (future_.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      CloseAllDialogs();
    }
  }

  Result get() { return future_.get(); }

 private:
  std::future<Result> future_;
};

// Runs `show` (a modal dialog) on a thread of its own.
template <typename Fn>
auto RunOnDialogThread(Fn&& show) {
  using Result = std::invoke_result_t<Fn&>;
  return DialogThread<Result>(std::async(std::launch::async, std::forward<Fn>(show)));
}

}  // namespace qs::test
