// Auto- or manual-reset event on std::mutex and std::condition_variable.
// Thread-safe; an Event must outlive every thread that waits on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qs {

class Event {
 public:
  enum class Reset { kAuto, kManual };
  explicit Event(Reset reset = Reset::kAuto, bool initially_set = false)
      : manual_(reset == Reset::kManual), set_(initially_set) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      set_ = true;
    }
    if (manual_) cv_.notify_all(); else cv_.notify_one();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
  }
  bool IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return set_; });
    if (!manual_) set_ = false;
  }
  // Returns true when the event was set within the time-out.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return set_; })) return false;
    if (!manual_) set_ = false;
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  const bool manual_;
  bool set_;
};

}  // namespace qs
