// Fakes for the customer side's input ports: injection and pointer recorded in order, a
// clipboard in memory that can refuse to open, and a lock key whose registration can fail.
// Thread-safe (one lock per object).
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/input/hot_key_port.h"
#include "core/input/input_event.h"
#include "core/input/input_injection_port.h"
#include "core/input/pointer_port.h"
#include "core/input/system_clipboard_port.h"

namespace qs::test {

// Every injection and pointer call as a line: "mouse F X,Y W", "key VK SCAN F", "place X,Y",
// "indicator X,Y". Scan codes are the virtual key plus 0x100 unless scripted otherwise.
class FakeInjection : public InputInjectionPort, public PointerPort {
 public:
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> lines;
    lines.swap(lines_);
    return lines;
  }
  void InjectMouse(const InputEvent& e) override {
    Log("mouse " + std::to_string(e.mouse_flags) + " " + std::to_string(e.x) + "," +
        std::to_string(e.y) + " " + std::to_string(e.wheel));
  }
  void InjectKey(uint16_t virtual_key, uint16_t scan_code, uint32_t flags) override {
    Log("key " + std::to_string(virtual_key) + " " + std::to_string(scan_code) + " " +
        std::to_string(flags));
  }
  uint16_t ScanCodeOf(uint16_t virtual_key) override {
    return static_cast<uint16_t>(virtual_key + 0x100);
  }
  void PlacePointer(int x, int y) override {
    Log("place " + std::to_string(x) + "," + std::to_string(y));
  }
  void SetLockedIndicatorTarget(int x, int y) override {
    Log("indicator " + std::to_string(x) + "," + std::to_string(y));
  }

 private:
  void Log(std::string line) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(std::move(line));
  }
  std::mutex lock_;
  std::vector<std::string> lines_;
};

class FakeClipboard : public SystemClipboardPort {
 public:
  // What the user put on the clipboard.
  void SetText(std::string text) {
    std::lock_guard<std::mutex> hold(lock_);
    text_ = std::move(text);
  }
  std::string Text() const {
    std::lock_guard<std::mutex> hold(lock_);
    return text_;
  }
  // Another program holds the clipboard open: writes fail.
  void RefuseWrites(bool refuse) { refuse_writes_ = refuse; }
  int Reads() const {
    std::lock_guard<std::mutex> hold(lock_);
    return reads_;
  }

  std::string ReadClipboardText() override {
    std::lock_guard<std::mutex> hold(lock_);
    ++reads_;
    return text_;
  }
  bool WriteClipboardText(std::string_view text) override {
    if (refuse_writes_) return false;
    std::lock_guard<std::mutex> hold(lock_);
    text_ = text;
    return true;
  }

 private:
  mutable std::mutex lock_;
  std::string text_;
  std::atomic<bool> refuse_writes_{false};
  int reads_ = 0;
};

class FakeHotKeys : public HotKeyPort {
 public:
  // Another program owns the key: registration fails.
  void SetKeyTaken(bool taken) { taken_ = taken; }
  bool Registered() const { return registered_; }
  int Registrations() const { return registrations_; }

  bool RegisterLockKey() override {
    ++registrations_;
    registered_ = !taken_;
    return registered_;
  }
  void UnregisterLockKey() override { registered_ = false; }

 private:
  std::atomic<bool> taken_{false};
  std::atomic<bool> registered_{false};
  std::atomic<int> registrations_{0};
};

}  // namespace qs::test
