// "artwork": every icon of the program at 16 and 32 pixels with its name, the link cursor, the
// input-locked indicator's shape and the logo, on one window.
#include <windows.h>

#include <string>

#include "platform/win32/base/device_context.h"
#include "platform/win32/base/handles.h"
#include "platform/win32/base/resource_names.h"
#include "platform/win32/base/window.h"
#include "platform/win32/ui/logo.h"
#include "tests/win32/gallery/gallery.h"

namespace qs::gallery {
namespace {

// One row of the icon table: `name` is handed to LoadImageA as the resource name, `label` is drawn
// in bold and `meaning` is drawn on the line beneath it.
struct IconRow {
  const char* name;
  const char* label;
  const char* meaning;
};

// Ten rows, drawn top to bottom in this order; ShowArtwork sizes the client area for exactly ten
// rows of kRowHeight, so a row added here also needs that height changed.
const IconRow kIcons[] = {
    {ICON_OK, "ICO_OK", "confirm"},
    {ICON_CANCEL, "ICO_CANCEL", "cancel, quit"},
    {ICON_MAIN, "ICO_MAIN", "the program, viewer frame"},
    {ICON_STATUS, "AAA_ICO", "status window"},
    {ICON_EYE, "ICO_EYE", "viewer position"},
    {ICON_HAND_LOCK, "ICO_HAND2", "lock remote control"},
    {ICON_HAND_UNLOCK, "ICO_HAND3", "unlock remote control"},
    {ResourceNumber(ICON_SWITCH_VIEW), "103", "switch view"},
    {ResourceNumber(ICON_HALT), "107", "halt transmission"},
    {ResourceNumber(ICON_RESUME), "108", "resume transmission"},
};

constexpr int kMargin = 16;
// Each row is 40 pixels: the 32-pixel icon plus gap, with the label at y+3 and the meaning at y+17
// beside it.
constexpr int kRowHeight = 40;
// Left edge of the second column (logo, cursor, indicator), far enough right to clear the label
// text that starts at x 96.
constexpr int kPictureColumn = 330;

// Paints the pictures loaded from the gallery's own module. Threading: its creating thread.
class ArtworkWindow final : public Window {
 public:
  // Fonts, logo and indicator are loaded once here rather than on every paint; a failed load
  // leaves the handle empty and Paint then skips that picture.
  explicit ArtworkWindow(HINSTANCE instance) : instance_(instance) {
    // A negative height asks CreateFontW for a character height of 11 logical units rather than a
    // cell height.
    font_.Reset(CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                            DEFAULT_PITCH, L"Tahoma"));
    bold_.Reset(CreateFontW(-11, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                            DEFAULT_PITCH, L"Tahoma"));
    logo_ = LoadLogo(instance);
    indicator_.Reset(static_cast<HBITMAP>(
        LoadImageA(instance, BITMAP_INDICATOR, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  }
  // Destroying the window in the body means it is gone before the font and bitmap members are
  // released.
  ~ArtworkWindow() override { Destroy(); }
  ArtworkWindow(const ArtworkWindow&) = delete;
  ArtworkWindow& operator=(const ArtworkWindow&) = delete;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_PAINT) {
      // WM_PAINT is answered by repainting the whole layout and returning 0; every other message
      // goes to the base Window.
      PaintDC dc(hwnd());
      Paint(dc.get());
      return 0;
    }
    return Window::HandleMessage(message, wparam, lparam);
  }

 private:
  void Text(HDC dc, int x, int y, const std::string& text, bool bold = false) {
    // The chosen font is selected only for the lifetime of this scope, around the single TextOutA
    // call.
    SelectObjectScope font(dc, bold ? bold_.get() : font_.get());
    TextOutA(dc, x, y, text.c_str(), static_cast<int>(text.size()));
  }

  void DrawIcon(HDC dc, const char* name, int size, int x, int y) {
    // The icon is loaded at the exact size asked for on each paint and released when `icon` leaves
    // scope; a missing resource draws nothing.
    IconHandle icon(static_cast<HICON>(LoadImageA(instance_, name, IMAGE_ICON, size, size, 0)));
    if (icon) DrawIconEx(dc, x, y, icon.get(), size, size, 0, nullptr, DI_NORMAL);
  }

  void Paint(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // Column headers at x 16, 50 and 96 line up with the 16-pixel icon, the 32-pixel icon and the
    // text below.
    Text(dc, kMargin, kMargin, "16", true);
    Text(dc, kMargin + 34, kMargin, "32", true);
    Text(dc, kMargin + 80, kMargin, "Icon", true);
    // Rows start at y 38; the 16-pixel icon is drawn 8 lower so it sits centred beside the
    // 32-pixel one, and the tenth row starts at 38 + 9 * 40 = 398.
    int y = kMargin + 22;
    for (const IconRow& row : kIcons) {
      DrawIcon(dc, row.name, 16, kMargin, y + 8);
      DrawIcon(dc, row.name, 32, kMargin + 30, y);
      Text(dc, kMargin + 80, y + 3, row.label, true);
      Text(dc, kMargin + 80, y + 17, row.meaning);
      y += kRowHeight;
    }

    const int x = kPictureColumn;
    Text(dc, x, kMargin, "LOGO (button face background)", true);
    if (logo_) {
      MemoryDC memory(dc);
      SelectObjectScope select(memory.get(), logo_.get());
      // A fixed 150 x 110 area is copied whatever the bitmap's own size.
      BitBlt(dc, x, kMargin + 22, 150, 110, memory.get(), 0, 0, SRCCOPY);
    }

    // 166 places the cursor block below the logo, which spans y 38 to 148.
    const int cursor_y = kMargin + 150;
    Text(dc, x, cursor_y, "HAND cursor (hot spot in red)", true);
    HCURSOR cursor = static_cast<HCURSOR>(
        LoadImageA(instance_, CURSOR_HAND, IMAGE_CURSOR, 32, 32, LR_SHARED));
    if (cursor != nullptr) {
      DrawIconEx(dc, x, cursor_y + 22, cursor, 32, 32, 0, nullptr, DI_NORMAL);
      ICONINFO info{};
      if (GetIconInfo(cursor, &info)) {
        // GetIconInfo hands back bitmaps the caller must delete; wrapping both releases them at
        // the end of this block.
        GdiBitmap colour(info.hbmColor), mask(info.hbmMask);
        // The hot spot is relative to the cursor's top left, which was drawn at (x, cursor_y +
        // 22).
        const int hot_x = x + static_cast<int>(info.xHotspot);
        const int hot_y = cursor_y + 22 + static_cast<int>(info.yHotspot);
        // Four red pixels: the hot spot itself and points 2 pixels left, right and above it.
        for (const POINT mark : {POINT{0, 0}, POINT{-2, 0}, POINT{2, 0}, POINT{0, -2}}) {
          SetPixel(dc, hot_x + mark.x, hot_y + mark.y, RGB(230, 0, 0));
        }
      }
    }

    // 242 keeps the indicator below the cursor, which spans y 188 to 220.
    const int indicator_y = cursor_y + 76;
    Text(dc, x, indicator_y, "BMP_MAIN (input-locked indicator)", true);
    if (indicator_) {
      MemoryDC memory(dc);
      SelectObjectScope select(memory.get(), indicator_.get());
      BitBlt(dc, x, indicator_y + 22, 32, 32, memory.get(), 0, 0, SRCCOPY);
    }
  }

  HINSTANCE instance_;
  GdiFont font_;
  GdiFont bold_;
  GdiBitmap logo_;
  GdiBitmap indicator_;
};

int ShowArtwork(HINSTANCE instance) {
  ArtworkWindow window(instance);
  WindowParams params;
  params.class_name = L"Quillscope.ArtworkGallery";
  params.background = GetSysColorBrush(COLOR_BTNFACE);
  params.icon = LoadIconA(instance, ICON_MAIN);
  params.title = L"Quillscope artwork";
  params.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  // Client area 560 wide and 16 * 2 + 22 + 40 * 10 = 454 high; AdjustWindowRectEx grows it to the
  // outer size for this style with no menu.
  RECT frame{0, 0, 560, kMargin * 2 + 22 + kRowHeight * 10};
  AdjustWindowRectEx(&frame, params.style, FALSE, 0);
  params.x = 60;
  params.y = 60;
  params.width = frame.right - frame.left;
  params.height = frame.bottom - frame.top;
  // Exit code 1 when the window cannot be created.
  if (!window.Create(params)) return 1;
  ShowWindow(window.hwnd(), SW_SHOW);
  return PumpUntilClosed(window.hwnd());
}

}  // namespace

// Registration runs during static initialisation, before main looks the name up.
QS_GALLERY_ENTRY("artwork", "every icon at 16 and 32 pixels, the link cursor, the indicator and the logo",
                 ShowArtwork);

}  // namespace qs::gallery
