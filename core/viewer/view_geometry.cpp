/*
 * Fits the remote screen into the client area by aspect ratio, and maps remote rectangles onto
 * that fitted area in whole client pixels.
 */
#include "core/viewer/view_geometry.h"

#include <algorithm>
#include <cstdint>

namespace qs {

TileRect ScaledDrawRect(int client_width, int client_height, int remote_width,
                        int remote_height) {
  if (client_width <= 0 || client_height <= 0 || remote_width <= 0 || remote_height <= 0) {
    return {};
  }
  const double remote_ratio = static_cast<double>(remote_width) / remote_height;
  // Client 800x600 and remote 1600x900: the client ratio 1.33 is below 1.78, so the height is 800
  // / 1.78 = 450 and the top is 300 - 225 = 75, giving {0, 75, 800, 450}.
  if (static_cast<double>(client_width) / client_height < remote_ratio) {
    const int height = std::max(1, static_cast<int>(client_width / remote_ratio));
    return {0, client_height / 2 - height / 2, client_width, height};
  }
  const int width = std::max(1, static_cast<int>(remote_ratio * client_height));
  return {client_width / 2 - width / 2, 0, width, client_height};
}

TileRect MapRemoteToDrawRect(const TileRect& remote, const TileRect& draw, int remote_width,
                             int remote_height) {
  if (remote_width <= 0 || remote_height <= 0) return {};
  // The 64-bit product keeps value * to from overflowing int on large screens.
  auto floor_scale = [](int value, int to, int from) {
    return static_cast<int>(static_cast<int64_t>(value) * to / from);
  };
  auto ceil_scale = [](int value, int to, int from) {
    return static_cast<int>((static_cast<int64_t>(value) * to + from - 1) / from);
  };
  const int left = draw.x + floor_scale(remote.x, draw.width, remote_width) - 1;
  const int top = draw.y + floor_scale(remote.y, draw.height, remote_height) - 1;
  const int right = draw.x + ceil_scale(remote.x + remote.width, draw.width, remote_width) + 1;
  const int bottom =
      draw.y + ceil_scale(remote.y + remote.height, draw.height, remote_height) + 1;
  // The result may reach one pixel beyond draw on each side; remote x 0 always gives draw.x - 1.
  return {left, top, right - left, bottom - top};
}

}  // namespace qs
