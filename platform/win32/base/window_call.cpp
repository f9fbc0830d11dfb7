#include "platform/win32/base/window_call.h"

#include <deque>
#include <mutex>

namespace qs {

using window_call_detail::PostedCall;
using window_call_detail::SentCall;

// Shared by a window's host and its callers. `hwnd` is null once the window is gone; it only
// changes under `lock`, and posts happen under `lock`, so a post never reaches a window that
// has already dropped its queue.
class WindowCallQueue {
 public:
  std::mutex lock;
  HWND hwnd = nullptr;
  DWORD thread_id = 0;
  std::deque<std::unique_ptr<PostedCall>> calls;
};

namespace {

// One message for both kinds: wParam names the queue (so a recycled window handle ignores
// calls meant for its predecessor), lParam is the SentCall, or 0 for "run the next posted".
UINT WindowCallMessage() {
  static const UINT message = RegisterWindowMessageW(L"Quillscope.WindowCall");
  return message;
}

}  // namespace

bool WindowCaller::PostCall(std::unique_ptr<PostedCall> call) const {
  if (!queue_) return false;
  std::unique_ptr<PostedCall> refused;  // freed after the lock is let go
  std::lock_guard<std::mutex> guard(queue_->lock);
  if (queue_->hwnd == nullptr) {
    refused = std::move(call);
    return false;
  }
  queue_->calls.push_back(std::move(call));
  if (PostMessageW(queue_->hwnd, WindowCallMessage(), reinterpret_cast<WPARAM>(queue_.get()), 0)) {
    return true;
  }
  refused = std::move(queue_->calls.back());
  queue_->calls.pop_back();
  return false;
}

bool WindowCaller::Send(SentCall& call) const {
  if (!queue_) return false;
  HWND hwnd;
  DWORD thread_id;
  {
    std::lock_guard<std::mutex> guard(queue_->lock);
    hwnd = queue_->hwnd;
    thread_id = queue_->thread_id;
  }
  if (hwnd == nullptr) return false;
  if (thread_id == GetCurrentThreadId()) {
    call.Run();
    return true;
  }
  // The window may go before the message is handled: SendMessage then fails and `call` has
  // not run, which call.ran() tells (the window procedure's result may be lost with it).
  SendMessageW(hwnd, WindowCallMessage(), reinterpret_cast<WPARAM>(queue_.get()),
               reinterpret_cast<LPARAM>(&call));
  return call.ran();
}

void WindowCallHost::Attach(HWND hwnd) {
  Detach();
  queue_ = std::make_shared<WindowCallQueue>();
  queue_->hwnd = hwnd;
  queue_->thread_id = GetWindowThreadProcessId(hwnd, nullptr);
}

void WindowCallHost::Detach() {
  if (!queue_) return;
  std::deque<std::unique_ptr<PostedCall>> dropped;  // freed after the lock is let go
  {
    std::lock_guard<std::mutex> guard(queue_->lock);
    queue_->hwnd = nullptr;
    dropped.swap(queue_->calls);
  }
  queue_.reset();
}

bool WindowCallHost::Handle(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (message != WindowCallMessage()) return false;
  result = 0;
  if (!queue_ || wparam != reinterpret_cast<WPARAM>(queue_.get())) return true;
  if (lparam != 0) {
    reinterpret_cast<SentCall*>(lparam)->Run();
    return true;
  }
  std::unique_ptr<PostedCall> next;
  {
    std::lock_guard<std::mutex> guard(queue_->lock);
    if (queue_->calls.empty()) return true;
    next = std::move(queue_->calls.front());
    queue_->calls.pop_front();
  }
  next->Run();  // may destroy the window and this host: only locals from here
  return true;
}

}  // namespace qs
