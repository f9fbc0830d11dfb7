// The pointer's cursor image on an X display, as the XFixes extension reports it (Xvfb draws
// no pointer into its screen, so screenshots never show it). Kept apart from the tests: Xlib's
// macros clash with gtest's names. Thread-safe: each call opens its own connection.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qs::test {

struct XCursorPicture {
  int width = 0;
  int height = 0;
  int hot_x = 0;
  int hot_y = 0;
  std::vector<unsigned long> pixels;  // ARGB, row by row
  friend bool operator==(const XCursorPicture&, const XCursorPicture&) = default;
};

// Nothing when the display cannot be opened or reports no cursor.
std::optional<XCursorPicture> PointerCursorOn(const std::string& display);

}  // namespace qs::test
