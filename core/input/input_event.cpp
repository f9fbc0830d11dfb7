/*
 * Reads and writes the fixed 28-byte input record. The kind at offset 0 decides which field set is
 * read or written, and the mouse and keyboard fields overlap from offset 4, so a record carries
 * one kind's fields only.
 */
#include "core/input/input_event.h"

namespace qs {
namespace {

// Offsets in the record.
constexpr size_t KIND = 0;
constexpr size_t MOUSE_X = 4;
constexpr size_t MOUSE_Y = 8;
constexpr size_t MOUSE_WHEEL_AMOUNT = 12;
constexpr size_t MOUSE_FLAGS = 16;
// The keyboard fields reuse offsets 4 to 11, which the mouse layout uses for x and y.
constexpr size_t KEY_VIRTUAL_KEY = 4;
constexpr size_t KEY_SCAN = 6;
constexpr size_t KEY_FLAGS = 8;

}  // namespace

std::optional<InputEvent> ParseInputEvent(std::string_view record) {
  if (record.size() < INPUT_RECORD_SIZE) return std::nullopt;
  const char* p = record.data();
  InputEvent event;
  event.kind = LoadI32(p + KIND);
  if (event.kind == INPUT_KIND_MOUSE) {
    event.x = LoadI32(p + MOUSE_X);
    event.y = LoadI32(p + MOUSE_Y);
    event.wheel = LoadI32(p + MOUSE_WHEEL_AMOUNT);
    event.mouse_flags = LoadU32(p + MOUSE_FLAGS);
  } else if (event.kind == INPUT_KIND_KEYBOARD) {
    event.virtual_key = LoadU16(p + KEY_VIRTUAL_KEY);
    event.scan_code = LoadU16(p + KEY_SCAN);
    event.key_flags = LoadU32(p + KEY_FLAGS);
  } else {
    // Any kind other than mouse or keyboard yields nothing, so the record is not injected.
    return std::nullopt;
  }
  return event;
}

Bytes SerializeInputEvent(const InputEvent& event) {
  // Starting from zeros leaves every byte the chosen layout does not write at zero, including the
  // tail after offset 20.
  Bytes record(INPUT_RECORD_SIZE, '\0');
  char* p = record.data();
  StoreI32(p + KIND, event.kind);
  if (event.kind == INPUT_KIND_MOUSE) {
    StoreI32(p + MOUSE_X, event.x);
    StoreI32(p + MOUSE_Y, event.y);
    StoreI32(p + MOUSE_WHEEL_AMOUNT, event.wheel);
    StoreU32(p + MOUSE_FLAGS, event.mouse_flags);
  } else {
    StoreU16(p + KEY_VIRTUAL_KEY, event.virtual_key);
    StoreU16(p + KEY_SCAN, event.scan_code);
    StoreU32(p + KEY_FLAGS, event.key_flags);
  }
  return record;
}

}  // namespace qs
