// ViewIndicator: the customer's small window that shows where the support user is looking: the
// captured picture scaled into its client area, with the support user's view framed in red.
// It redraws every 1.5 seconds from the sources it is given.
// Threading: made, used and destroyed on the customer bar's thread; the sources are called on
// it. Lifetime: owned by the customer bar; the user closing the window leaves the object empty
// (hwnd() null); destroying the object closes the window.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "core/screen/pixel_image.h"
#include "core/session/peer_message.h"
#include "platform/win32/base/window.h"

namespace qs {

inline constexpr int TEXT_VIEWER_SCROLL_POSITION = 34;
inline constexpr UINT VIEW_INDICATOR_PERIOD_MS = 1500;
inline constexpr UINT_PTR VIEW_INDICATOR_TIMER = 1;
inline constexpr COLORREF VIEW_INDICATOR_FRAME = RGB(255, 0, 0);

struct ViewIndicatorSources {
  std::function<PixelImage()> picture;            // the captured picture
  std::function<std::optional<ViewRect>()> view;  // the support user's view of it
};

class ViewIndicator final : public Window {
 public:
  explicit ViewIndicator(ViewIndicatorSources sources);
  ~ViewIndicator() override;

  // Opens the window titled `title` (text 34), owned by `owner`; false when it failed.
  bool Open(HWND owner, const std::string& title);

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Paint();

  ViewIndicatorSources sources_;
};

}  // namespace qs
