// A 32-bit picture as the screen stores it: rows from the top, one 32-bit word per pixel holding
// 0x00RRGGBB (bytes blue, green, red, reserved). The CaptureImage and the ViewerImage use it.
// Not thread-safe: its owner serialises access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qs {

constexpr uint32_t PixelRgb(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint32_t>(blue) | (static_cast<uint32_t>(green) << 8) |
         (static_cast<uint32_t>(red) << 16);
}
constexpr uint8_t PixelRed(uint32_t pixel) { return static_cast<uint8_t>(pixel >> 16); }
constexpr uint8_t PixelGreen(uint32_t pixel) { return static_cast<uint8_t>(pixel >> 8); }
constexpr uint8_t PixelBlue(uint32_t pixel) { return static_cast<uint8_t>(pixel); }

class PixelImage {
 public:
  PixelImage() = default;
  PixelImage(int width, int height) { Reset(width, height); }

  // Resizes to width x height (negative sizes count as 0) and clears every pixel to black.
  void Reset(int width, int height) {
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
  }

  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint32_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
  uint32_t& At(int x, int y) { return Row(y)[x]; }
  uint32_t At(int x, int y) const { return Row(y)[x]; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
};

// The customer's in-memory copy of the screen: what the support side is meant to hold. Owned and
// drawn by the capture thread; tiles are copied into it from the screen before they are encoded.
class CaptureImage : public PixelImage {
 public:
  using PixelImage::PixelImage;
};

}  // namespace qs
