/*
 * Turns the logo stored as raw data in the program's resources into an 8-bit device-independent
 * bitmap whose background colour follows the system's button face. FindLogoResource locates the
 * bytes, ReadLogoImage parses them into palette and pixels, and LoadLogo replaces the background
 * entries and copies both into a DIB section.
 */
#include "platform/win32/ui/logo.h"

#include <cstring>
#include <span>

#include "core/ui/logo_image.h"
#include "platform/win32/base/resource_names.h"

namespace qs {

namespace {

// BITMAPINFO with room for the whole palette.
struct PaletteBitmapInfo {
  BITMAPINFOHEADER header;
  RGBQUAD colours[256];
};

std::span<const std::uint8_t> FindLogoResource(HMODULE module) {
  HRSRC found = FindResourceA(module, LOGO_BITMAP, MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return {};
  // The span points into the loaded module's memory, which stays valid as long as the module is
  // loaded; nothing is copied here.
  return {static_cast<const std::uint8_t*>(data), SizeofResource(module, found)};
}

}  // namespace

GdiBitmap LoadLogo(HMODULE module) {
  std::optional<LogoImage> image = ReadLogoImage(FindLogoResource(module));
  if (!image) return {};
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // Palette entries equal to LOGO_BACKGROUND get the current button-face colour, so the logo's
  // background blends into the dialog.
  ReplacePaletteEntries(image->palette, LOGO_BACKGROUND,
                        MakePaletteEntry(GetRValue(face), GetGValue(face), GetBValue(face)));

  PaletteBitmapInfo info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = image->width;
  // A positive height makes the DIB bottom-up, so the pixel rows are taken in the order
  // ReadLogoImage gives them.
  info.header.biHeight = image->height;
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  info.header.biCompression = BI_RGB;
  info.header.biClrUsed = 256;
  // The palette copy below needs exactly the 256 entries of RGBQUAD size; any other palette size
  // fails to compile.
  static_assert(sizeof info.colours == sizeof image->palette);
  std::memcpy(info.colours, image->palette.data(), sizeof info.colours);

  void* bits = nullptr;
  GdiBitmap bitmap(CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info),
                                    DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) return {};
  std::memcpy(bits, image->pixels.data(), image->pixels.size());
  // Flushes batched GDI work so the section and the bytes just written agree before anyone draws
  // with the bitmap.
  GdiFlush();
  return bitmap;
}

}  // namespace qs
