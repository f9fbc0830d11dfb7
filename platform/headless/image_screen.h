// ImageScreen: a screen that shows pictures from PNG files in turn, each for a while, as one
// full-screen window; a single picture stays as a still screen. The screen has the first
// picture's size; others are drawn at its top left, cut or filled with black.
// Threading: as HeadlessScreen. The pictures change with the steady clock.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/headless/headless_screen.h"

namespace qs::headless {

class ImageScreen final : public HeadlessScreen {
 public:
  // Nothing is shown until Load succeeded.
  ImageScreen(std::vector<PixelImage> pictures, std::chrono::milliseconds each);
  // Reads every file; false with the first file's error.
  static bool Load(const std::vector<std::string>& paths, std::vector<PixelImage>& pictures,
                   std::string& error);

 protected:
  void Refresh() override;

 private:
  void Show(size_t index);

  const std::vector<PixelImage> pictures_;
  const std::chrono::milliseconds each_;
  const std::chrono::steady_clock::time_point start_;
  size_t shown_ = 0;
};

}  // namespace qs::headless
