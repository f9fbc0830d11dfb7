/*
 * Shows decoded pictures as the frame, switching by elapsed steady-clock time in Refresh, while
 * Show copies one picture in and repaints the overlay. The only window is the full-screen
 * background from HeadlessScreen's constructor.
 */
#include "platform/headless/image_screen.h"

#include <algorithm>

#include "platform/headless/png_file.h"

namespace qs::headless {
namespace {

int FirstWidth(const std::vector<PixelImage>& pictures) {
  return pictures.empty() ? 0 : pictures.front().width();
}
int FirstHeight(const std::vector<PixelImage>& pictures) {
  return pictures.empty() ? 0 : pictures.front().height();
}

}  // namespace

// The base is built before pictures_, so the sizes are read before the vector is moved; each_ is
// at least 1 ms so Refresh never divides by zero.
ImageScreen::ImageScreen(std::vector<PixelImage> pictures, std::chrono::milliseconds each)
    : HeadlessScreen(FirstWidth(pictures), FirstHeight(pictures)),
      pictures_(std::move(pictures)),
      each_(std::max(each, std::chrono::milliseconds(1))),
      start_(std::chrono::steady_clock::now()) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!pictures_.empty()) Show(0);
}

bool ImageScreen::Load(const std::vector<std::string>& paths, std::vector<PixelImage>& pictures,
                       std::string& error) {
  pictures.clear();
  for (const std::string& path : paths) {
    PixelImage picture;
    if (!ReadPngFile(path, picture, error)) return false;
    pictures.push_back(std::move(picture));
  }
  return !pictures.empty();
}

void ImageScreen::Show(size_t index) {
  shown_ = index;
  const PixelImage& picture = pictures_[index];
  frame_.Reset(frame_.width(), frame_.height());
  const int width = std::min(picture.width(), frame_.width());
  for (int y = 0; y < std::min(picture.height(), frame_.height()); ++y) {
    std::copy(picture.Row(y), picture.Row(y) + width, frame_.Row(y));
  }
  PaintOverlay();
}

void ImageScreen::Refresh() {
  if (pictures_.size() < 2) return;
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  // With each_ at 500 ms and three pictures, 1700 ms elapsed gives step 3, which wraps to picture
  // 0.
  const size_t index = static_cast<size_t>(elapsed / each_) % pictures_.size();
  if (index != shown_) Show(index);
}

}  // namespace qs::headless
