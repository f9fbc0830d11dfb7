// HeadlessScreen: a screen held in memory for the headless client and tests, with top-level
// windows (bottom to top), a pointer, cursors and the system colours of a classic desktop.
// Subclasses draw the frames: SyntheticScreen (an animated desktop) and ImageScreen (pictures
// from files). Windows-only clipping keeps the union of the windows above the desktop
// background and fills the rest with the desktop colour.
// Each CaptureFrame brings the frame up to date; pixel reads and tile copies read it as it is.
// Threading: every method is thread-safe (one lock); the capture thread reads pixels while the
// receive thread asks for windows and focus and tests add an overlay.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "core/screen/screen_port.h"

namespace qs::headless {

// Cursor handles of the headless screens: predefined cursors are PREDEFINED_HANDLE_BASE plus
// their identifier; the custom cross-hair cursor is CROSSHAIR_CURSOR.
constexpr CursorHandle PREDEFINED_HANDLE_BASE = 0x10000;
constexpr CursorHandle CROSSHAIR_CURSOR = 0x30001;
constexpr int32_t ARROW_CURSOR_ID = 32512;
constexpr int32_t IBEAM_CURSOR_ID = 32513;
constexpr uint32_t DESKTOP_COLOUR = PixelRgb(58, 110, 165);

// The colours of the classic desktop's display elements, each once.
SystemColourSet ClassicSystemColours();

class HeadlessScreen : public ScreenPort {
 public:
  HeadlessScreen(int width, int height);

  // A copy of what the screen shows now.
  PixelImage Frame();
  // Paints `rect` in `colour` over every frame from now on (nothing: no overlay).
  void SetOverlay(std::optional<ScreenRect> rect, uint32_t colour);

  // A screen in memory opens and closes nothing.
  bool OpenCapture(std::string&) override { return true; }
  void CloseCapture() override {}
  ScreenSize Size() override;
  bool CaptureFrame() override;
  // Frames are not compared: sampling finds the changes, as on a system without the frames.
  bool FrameChanges(int, int, std::vector<ChangedTile>&) override { return false; }
  void ReadScreenPixels(const ScreenPoint* points, size_t count, uint32_t* out) override;
  uint32_t ReadImagePixel(const CaptureImage& image, int x, int y) override;
  void ApplyCaptureClip(CaptureImage& image, bool windows_only) override;
  SystemColourSet SystemColours() override { return ClassicSystemColours(); }
  WindowAtPoint TopLevelWindowAt(int x, int y) override;
  FocusInfo Focus() override;
  CursorHandle CurrentCursor() override;
  CursorHandle PredefinedCursor(int32_t id) override;
  std::optional<CursorImage> MakeCursorImage(CursorHandle cursor) override;
  TileCopyResult CopyToImage(CaptureImage& image, const ScreenRect& rect) override;
  ScreenPoint PointerPosition() override;

 protected:
  // Brings the frame, windows, pointer, cursor and focus up to date; runs under the lock.
  virtual void Refresh() {}
  // Draws the overlay over a new frame; call under the lock at the end of Refresh.
  void PaintOverlay();
  bool InClip(int x, int y) const;
  // The top-most window at the point; call under the lock.
  std::optional<ScreenRect> TopWindowAt(int x, int y) const;

  std::mutex lock_;
  PixelImage frame_;
  std::vector<ScreenRect> windows_;  // bottom to top; the first is the desktop background
  ScreenPoint pointer_;
  CursorHandle cursor_ = PREDEFINED_HANDLE_BASE + ARROW_CURSOR_ID;
  FocusInfo focus_;

 private:
  std::optional<ScreenRect> overlay_;
  uint32_t overlay_colour_ = 0;
  bool clip_active_ = false;
  std::vector<uint8_t> clip_;  // per pixel: 1 inside the windows-only region
};

}  // namespace qs::headless
