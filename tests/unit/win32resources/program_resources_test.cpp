// quillscope.exe carries every icon, cursor and bitmap its windows load by name, a logo that
// LoadLogo accepts, one manifest with the settings the program relies on and one version
// resource with the program version. The program's image is opened as a data file, the way
// Explorer reads it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/base/version.h"
#include "core/ui/logo_image.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/handles.h"
#include "platform/win32/base/resource_names.h"
#include "platform/win32/ui/logo.h"

namespace qs {
namespace {

// The build tree's path as Wine sees it (drive Z: is the Unix root).
std::string ProgramPath() {
  // A path that starts with '/' has each slash turned into a backslash and "Z:" put in front, so
  // "/b/q.exe" becomes "Z:\b\q.exe". Any other path is returned unchanged.
  std::string path = QS_PROGRAM_PATH;
  if (!path.empty() && path[0] == '/') {
    for (char& c : path) c = c == '/' ? '\\' : c;
    path = "Z:" + path;
  }
  return path;
}

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // LOAD_LIBRARY_AS_DATAFILE maps the image only to read its resources, so none of the program's
    // code runs. Each test gets its own load, held by program_.
    program_.Reset(LoadLibraryExA(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(program_) << ProgramPath() << " error " << GetLastError();
  }

  // Copies the bytes of a resource into a string. The result is empty when the resource is missing
  // or cannot be locked, so callers check for emptiness or size rather than for null.
  std::string ResourceBytes(const char* name, const char* type) const {
    HRSRC found = FindResourceA(program_.get(), name, type);
    if (found == nullptr) return {};
    const void* data = LockResource(LoadResource(program_.get(), found));
    return data ? std::string(static_cast<const char*>(data), SizeofResource(program_.get(), found))
                : std::string();
  }

  // The callback receives count's address through the LONG_PTR argument and returns TRUE to
  // continue the enumeration. A type with no resources leaves count at 0.
  int CountResources(const char* type) const {
    int count = 0;
    EnumResourceNamesA(
        program_.get(), type,
        [](HMODULE, LPCSTR, LPSTR, LONG_PTR counter) -> BOOL {
          ++*reinterpret_cast<int*>(counter);
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&count));
    return count;
  }

  LoadedModule program_;
};

// The values Measure reads from an icon or cursor. Zero sizes mean the information or the colour
// bitmap could not be read.
struct IconSize {
  int width = 0;
  int height = 0;
  int colour_bits = 0;
  bool is_icon = false;
  POINT hot_spot{};
};

IconSize Measure(HICON icon) {
  ICONINFO info{};
  IconSize size;
  if (!GetIconInfo(icon, &info)) return size;
  // GetIconInfo creates the colour and mask bitmaps for the caller. Holding them here ties them to
  // the function's scope.
  GdiBitmap colour(info.hbmColor);
  GdiBitmap mask(info.hbmMask);
  BITMAP bitmap{};
  // A monochrome image has no colour bitmap, so its sizes stay zero. Assigning three fields resets
  // is_icon and hot_spot, which is why those two are set afterwards.
  if (colour && GetObjectA(colour.get(), sizeof bitmap, &bitmap)) {
    size = {bitmap.bmWidth, bitmap.bmHeight, bitmap.bmBitsPixel};
  }
  size.is_icon = info.fIcon != FALSE;
  size.hot_spot = {static_cast<LONG>(info.xHotspot), static_cast<LONG>(info.yHotspot)};
  return size;
}

TEST_F(ProgramResources, EveryNamedIconLoadsAtSixteenAndThirtyTwoPixels) {
  const char* const icons[] = {ICON_OK,         ICON_CANCEL,      ICON_MAIN,
                               ICON_STATUS,     ICON_EYE,         ICON_HAND_LOCK,
                               ICON_HAND_UNLOCK, ResourceNumber(ICON_SWITCH_VIEW),
                               ResourceNumber(ICON_HALT), ResourceNumber(ICON_RESUME)};
  for (const char* name : icons) {
    // IS_INTRESOURCE is true for names made from numbers. Those cannot be printed as strings, so
    // their number is printed instead.
    const std::string label = IS_INTRESOURCE(name)
                                  ? std::to_string(reinterpret_cast<uintptr_t>(name))
                                  : std::string(name);
    for (int pixels : {16, 32}) {
      // Buttons load their images with mapped 3-D colours.
      IconHandle mapped(static_cast<HICON>(
          LoadImageA(program_.get(), name, IMAGE_ICON, pixels, pixels, LR_LOADMAP3DCOLORS)));
      EXPECT_TRUE(mapped) << label << " at " << pixels << " with mapped colours";
      IconHandle icon(static_cast<HICON>(
          LoadImageA(program_.get(), name, IMAGE_ICON, pixels, pixels, 0)));
      ASSERT_TRUE(icon) << label << " at " << pixels;
      const IconSize size = Measure(icon.get());
      EXPECT_TRUE(size.is_icon) << label;
      EXPECT_EQ(size.width, pixels) << label;
      EXPECT_EQ(size.height, pixels) << label;
    }
  }
}

TEST_F(ProgramResources, LinkCursorPointsWithTheFingertip) {
  OwnedCursor cursor(static_cast<HCURSOR>(
      LoadImageA(program_.get(), CURSOR_HAND, IMAGE_CURSOR, 32, 32, 0)));
  ASSERT_TRUE(cursor);
  const IconSize size = Measure(cursor.get());
  EXPECT_FALSE(size.is_icon);
  EXPECT_EQ(size.width, 32);
  EXPECT_EQ(size.hot_spot.x, 11);
  EXPECT_EQ(size.hot_spot.y, 1);
}

// LR_CREATEDIBSECTION keeps the stored format, so bmBitsPixel reports the bitmap's own depth of 1
// and not the display's depth.
TEST_F(ProgramResources, IndicatorBitmapIsAMonochromeShape) {
  GdiBitmap bitmap(static_cast<HBITMAP>(
      LoadImageA(program_.get(), BITMAP_INDICATOR, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  ASSERT_TRUE(bitmap);
  BITMAP info{};
  ASSERT_TRUE(GetObjectA(bitmap.get(), sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 32);
  EXPECT_EQ(info.bmHeight, 32);
  EXPECT_EQ(info.bmBitsPixel, 1);
}

// Parses the raw logo resource with ReadLogoImage and compares LoadLogo's bitmap with it. The
// pixels must be identical, and so must every palette entry except those equal to LOGO_BACKGROUND,
// which must come out as the button face colour.
TEST_F(ProgramResources, LogoComesOutWithTheButtonFaceForItsGreyBackground) {
  const std::string file = ResourceBytes(LOGO_BITMAP, MAKEINTRESOURCEA(10));  // RT_RCDATA
  ASSERT_EQ(file.size(), LOGO_FILE_SIZE);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  std::optional<LogoImage> stored = ReadLogoImage({bytes, file.size()});
  ASSERT_TRUE(stored);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  ASSERT_NE(face, RGB(192, 192, 192)) << "the swap cannot be seen with a grey button face";

  GdiBitmap logo = LoadLogo(program_.get());
  ASSERT_TRUE(logo);
  DIBSECTION dib{};
  // GetObject returns the full DIBSECTION size only for a DIB section. This check therefore also
  // ensures that bmBits gives direct access to the pixels.
  ASSERT_EQ(GetObjectA(logo.get(), sizeof dib, &dib), static_cast<int>(sizeof dib));
  EXPECT_EQ(dib.dsBm.bmWidth, LOGO_WIDTH);
  EXPECT_EQ(dib.dsBm.bmHeight, LOGO_HEIGHT);
  EXPECT_EQ(dib.dsBm.bmBitsPixel, 8);
  ASSERT_NE(dib.dsBm.bmBits, nullptr);
  EXPECT_EQ(std::memcmp(dib.dsBm.bmBits, stored->pixels.data(), stored->pixels.size()), 0);

  RGBQUAD colours[256] = {};
  // GetDIBColorTable reads the table of the bitmap selected into a DC. The logo is selected only
  // for that call and deselected when the scope ends.
  MemoryDC memory(nullptr);
  {
    SelectObjectScope select(memory.get(), logo.get());
    ASSERT_EQ(GetDIBColorTable(memory.get(), 0, 256, colours), 256u);
  }
  int grey_entries = 0;
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry loaded =
        MakePaletteEntry(colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue);
    if (stored->palette[i] == LOGO_BACKGROUND) {
      ++grey_entries;
      EXPECT_EQ(RGB(colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue), face) << i;
    } else {
      EXPECT_EQ(loaded, stored->palette[i]) << i;
    }
  }
  // At least one background entry must exist. Without one, the face colour comparison above would
  // never run.
  EXPECT_GE(grey_entries, 1);
  // The corner is background.
  EXPECT_EQ(stored->palette[stored->pixels[0]], LOGO_BACKGROUND);
}

TEST_F(ProgramResources, LogoIsMissingFromAModuleWithoutOne) {
  LoadedModule kernel(LoadLibraryExA("kernel32.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(kernel);
  // kernel32.dll has no logo resource, so LoadLogo must return an empty bitmap for it.
  EXPECT_FALSE(LoadLogo(kernel.get()));
}

TEST_F(ProgramResources, OneManifestAskingForThemesPerMonitorDpiAndNoElevation) {
  // Exactly one manifest resource must exist, and it is read under ID 1. The settings are searched
  // for in its raw bytes, so they can only be found in a manifest stored as 8-bit text.
  EXPECT_EQ(CountResources(MAKEINTRESOURCEA(24)), 1);  // RT_MANIFEST
  const std::string manifest = ResourceBytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  ASSERT_FALSE(manifest.empty());
  const char* const settings[] = {
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
      ">PerMonitorV2", ">true/pm<", "level=\"asInvoker\""};
  for (const char* setting : settings) {
    EXPECT_NE(manifest.find(setting), std::string::npos) << setting;
  }
}

TEST_F(ProgramResources, OneVersionResourceCarryingTheProgramVersion) {
  EXPECT_EQ(CountResources(MAKEINTRESOURCEA(16)), 1);  // RT_VERSION
  const std::string path = ProgramPath();
  DWORD ignored = 0;
  // GetFileVersionInfoSizeA returns 0 on failure. That leaves block empty and stops the test at
  // the next line.
  std::string block(GetFileVersionInfoSizeA(path.c_str(), &ignored), '\0');
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
  char* text = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\ProductVersion",
                             reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(std::string(text), PROGRAM_VERSION);
  VS_FIXEDFILEINFO* fixed = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  // Builds major.minor from the high and low words of dwFileVersionMS: high 1 and low 70 give
  // "1.70". PROGRAM_VERSION must equal exactly that form.
  const std::string numeric = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS));
  EXPECT_EQ(numeric, PROGRAM_VERSION);
}

}  // namespace
}  // namespace qs
