// InputEvent: the 28-byte input record the support side sends and the customer injects, in the
// layout of the system's input record (little-endian). Mouse events carry absolute customer
// screen pixels; keyboard events a virtual key and flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/byte_order.h"

namespace qs {

constexpr int32_t INPUT_KIND_MOUSE = 0;
constexpr int32_t INPUT_KIND_KEYBOARD = 1;

// Mouse flags (offset 16).
constexpr uint32_t MOUSE_MOVE = 1;
constexpr uint32_t MOUSE_LEFT_DOWN = 2;
constexpr uint32_t MOUSE_LEFT_UP = 4;
constexpr uint32_t MOUSE_RIGHT_DOWN = 8;
constexpr uint32_t MOUSE_RIGHT_UP = 16;
constexpr uint32_t MOUSE_WHEEL = 2048;
constexpr uint32_t MOUSE_ABSOLUTE = 32768;
constexpr uint32_t MOUSE_BUTTONS_OR_WHEEL =
    MOUSE_LEFT_DOWN | MOUSE_LEFT_UP | MOUSE_RIGHT_DOWN | MOUSE_RIGHT_UP | MOUSE_WHEEL;

// Keyboard flags (offset 8).
constexpr uint32_t KEY_EXTENDED = 1;
constexpr uint32_t KEY_UP = 2;
constexpr uint32_t KEY_SCAN_CODE = 8;

// Virtual keys the injector treats specially.
constexpr uint16_t VK_SHIFT_KEY = 16;
constexpr uint16_t VK_CONTROL_KEY = 17;
constexpr uint16_t VK_ALT_KEY = 18;
constexpr uint16_t VK_LOCK_KEY = 122;  // F11: the customer's own lock key, never injected

struct InputEvent {
  int32_t kind = INPUT_KIND_MOUSE;
  // Mouse.
  int32_t x = 0;
  int32_t y = 0;
  int32_t wheel = 0;
  uint32_t mouse_flags = 0;
  // Keyboard.
  uint16_t virtual_key = 0;
  uint16_t scan_code = 0;
  uint32_t key_flags = 0;

  static InputEvent Mouse(int32_t x, int32_t y, uint32_t flags, int32_t wheel = 0) {
    InputEvent e;
    e.x = x;
    e.y = y;
    e.mouse_flags = flags;
    e.wheel = wheel;
    return e;
  }
  static InputEvent Key(uint16_t virtual_key, uint32_t flags) {
    InputEvent e;
    e.kind = INPUT_KIND_KEYBOARD;
    e.virtual_key = virtual_key;
    e.key_flags = flags;
    return e;
  }
  bool operator==(const InputEvent&) const = default;
};

constexpr size_t INPUT_RECORD_SIZE = 28;

// The record's fields; nothing for a record shorter than 28 bytes or of another kind.
std::optional<InputEvent> ParseInputEvent(std::string_view record);
// The 28-byte record (time and extra information zero).
Bytes SerializeInputEvent(const InputEvent& event);

}  // namespace qs
