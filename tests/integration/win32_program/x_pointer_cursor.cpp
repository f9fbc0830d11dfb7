/*
 * Opens its own X connection to the named display, copies the XFixes cursor image into an owned
 * XCursorPicture, and frees the image and closes the connection before returning.
 */
#include "tests/integration/win32_program/x_pointer_cursor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace qs::test {

std::optional<XCursorPicture> PointerCursorOn(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return std::nullopt;
  std::optional<XCursorPicture> picture;
  if (XFixesCursorImage* image = XFixesGetCursorImage(connection)) {
    // Widened to size_t before multiplying, so width times height cannot overflow int.
    const size_t count = static_cast<size_t>(image->width) * image->height;
    picture = XCursorPicture{image->width, image->height, image->xhot, image->yhot,
                             std::vector<unsigned long>(image->pixels, image->pixels + count)};
    XFree(image);
  }
  XCloseDisplay(connection);
  return picture;
}

}  // namespace qs::test
