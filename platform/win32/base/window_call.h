// Runs callables on a window's thread from any thread, so that only the window's own thread
// touches its controls. A WindowCallHost lives in the window object; the WindowCallers it hands
// out go to other threads.
//
// Call sends a private registered message and returns the callable's result; Post queues the
// callable and posts the message. Either fails, without running the callable, once the window
// is gone. A posted callable is owned by the queue until it runs; if the window is destroyed
// first, it is freed (on the window's thread, while the window is destroyed) without running.
// Callables must not throw.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qs {

class WindowCallQueue;

namespace window_call_detail {

class PostedCall {
 public:
  virtual ~PostedCall() = default;
  virtual void Run() noexcept = 0;
};

template <typename Fn>
class PostedCallOf final : public PostedCall {
 public:
  explicit PostedCallOf(Fn&& fn) : fn_(std::move(fn)) {}
  explicit PostedCallOf(const Fn& fn) : fn_(fn) {}
  void Run() noexcept override { fn_(); }

 private:
  Fn fn_;
};

// Lives on the calling thread's stack for the length of the SendMessage.
class SentCall {
 public:
  void Run() noexcept {
    RunHere();
    ran_ = true;
  }
  bool ran() const { return ran_; }

 protected:
  ~SentCall() = default;
  virtual void RunHere() noexcept = 0;

 private:
  bool ran_ = false;
};

template <typename Fn, typename Result>
class SentCallOf final : public SentCall {
 public:
  explicit SentCallOf(Fn& fn) : fn_(fn) {}
  std::optional<Result>& result() { return result_; }

 private:
  void RunHere() noexcept override { result_.emplace(fn_()); }
  Fn& fn_;
  std::optional<Result> result_;
};

template <typename Fn>
class SentCallOf<Fn, void> final : public SentCall {
 public:
  explicit SentCallOf(Fn& fn) : fn_(fn) {}

 private:
  void RunHere() noexcept override { fn_(); }
  Fn& fn_;
};

template <typename Result>
struct CallResult {
  using Type = std::optional<Result>;
};
template <>
struct CallResult<void> {
  using Type = bool;
};

}  // namespace window_call_detail

// A handle on one window's call queue, for other threads. Thread-safe and copyable; it may
// outlive the window (every call then fails). A default-constructed caller reaches no window.
class WindowCaller {
 public:
  WindowCaller() = default;

  // Queues `fn` to run on the window's thread, even when called from that thread. False (and
  // `fn` freed at once) when the window is gone or its message queue is full.
  template <typename Fn>
  bool Post(Fn&& fn) const {
    using Stored = window_call_detail::PostedCallOf<std::decay_t<Fn>>;
    return PostCall(std::make_unique<Stored>(std::forward<Fn>(fn)));
  }

  // Runs `fn` on the window's thread and waits for it: at once when called from that thread.
  // Returns the result (std::optional, or bool for a void `fn`), empty or false when the window
  // is gone and `fn` did not run. The window's thread must be pumping messages, and must not be
  // waiting for the calling thread.
  template <typename Fn>
  auto Call(Fn&& fn) const {
    using Result = std::remove_cvref_t<std::invoke_result_t<Fn&>>;
    using Returned = typename window_call_detail::CallResult<Result>::Type;
    window_call_detail::SentCallOf<std::remove_reference_t<Fn>, Result> call(fn);
    const bool ran = Send(call);
    if constexpr (std::is_void_v<Result>) {
      return Returned{ran};
    } else {
      return ran ? Returned{std::move(*call.result())} : Returned{};
    }
  }

 private:
  friend class WindowCallHost;
  explicit WindowCaller(std::shared_ptr<WindowCallQueue> queue) : queue_(std::move(queue)) {}
  bool PostCall(std::unique_ptr<window_call_detail::PostedCall> call) const;
  bool Send(window_call_detail::SentCall& call) const;

  std::shared_ptr<WindowCallQueue> queue_;
};

// The window's side: its window procedure passes messages to Handle. Attach when the window
// exists, Detach when it is being destroyed (WM_NCDESTROY), both on the window's thread.
// Not thread-safe except through its callers; not copyable or movable.
class WindowCallHost {
 public:
  WindowCallHost() = default;
  ~WindowCallHost() { Detach(); }
  WindowCallHost(const WindowCallHost&) = delete;
  WindowCallHost& operator=(const WindowCallHost&) = delete;

  void Attach(HWND hwnd);
  // Fails every later call from the callers handed out, and frees the callables still queued.
  void Detach();
  // A caller for the attached window; one that reaches no window when none is attached.
  WindowCaller Caller() const { return WindowCaller(queue_); }

  // True when `message` is a window call: it has run (or was not for this window) and
  // `result` is what the window procedure returns. The call may destroy the window and the
  // object holding this host: the caller must not touch either after a true return.
  bool Handle(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);

 private:
  std::shared_ptr<WindowCallQueue> queue_;
};

}  // namespace qs
