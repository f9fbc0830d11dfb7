/*
 * Colour arithmetic, image placement and frame-look choice for the rounded button, all as pure
 * functions on COLORREF values and ints. The face helpers work as a pair: FollowSystemFace spots a
 * derived face by recomputing InitialFace of the old system colour.
 */
#include "core/ui/round_button_layout.h"

#include <algorithm>

namespace qs::round_button {

Colour AddToChannels(Colour colour, int step) {
  Colour result = 0;
  // Walks the red, green and blue bytes (shifts 0, 8, 16) and clamps each one alone, so 0x00FF10F8
  // plus 8 gives 0x00FF18FF; the top byte is always dropped.
  for (int shift = 0; shift <= 16; shift += 8) {
    const int channel = static_cast<int>((colour >> shift) & 0xFF) + step;
    result |= static_cast<Colour>(std::clamp(channel, 0, 255)) << shift;
  }
  return result;
}

Colour InitialFace(Colour system_face) {
  if (system_face == kBlack || system_face == kWhite) return system_face;
  // For example, 0xC0C0C0 becomes 0xC8C8C8.
  return AddToChannels(system_face, 8);
}

Colour FollowSystemFace(Colour face, Colour old_system_face, Colour new_system_face) {
  // Under high contrast both rules match; the shade wins so that a default face gets its
  // lighter shade back when the contrast ends.
  if (face == InitialFace(old_system_face)) return InitialFace(new_system_face);
  if (face == old_system_face) return new_system_face;
  return face;
}

Colour FollowSystemText(Colour text, Colour old_system_text, Colour new_system_text) {
  return text == old_system_text ? new_system_text : text;
}

Colour FocusRingColour(Colour face) {
  // A weighted sum of the channels in thousandths, which stays within 0 to 255.
  const int luminance =
      (299 * static_cast<int>(face & 0xFF) + 587 * static_cast<int>((face >> 8) & 0xFF) +
       114 * static_cast<int>((face >> 16) & 0xFF)) / 1000;
  // Dark faces get a lighter ring: black gives 0x606060, while 0xF0F0F0 (luminance 240) gives
  // 0x909090.
  return AddToChannels(face, luminance < 96 ? 0x60 : -0x60);
}

namespace {

// One axis of the grid: 0 start, 1 centre, 2 end.
int PlaceOnAxis(int column, int extent, int image_extent, int start_margin, int end_margin) {
  switch (column) {
    case 0: return start_margin;
    case 1: return (extent - image_extent) / 2 + start_margin;
    default: return extent - image_extent - end_margin;
  }
}

}  // namespace

Point PlaceImage(int placement, Point explicit_point, int width, int height, int image_width,
                 int image_height, const Margins& margins) {
  if (placement >= kExplicitPlacement || placement < -9) return explicit_point;
  // Placements -1 to -9 become cells 0 to 8, read row by row: -5 is cell 4 (centred on both axes)
  // and -3 is cell 2 (top right).
  const int cell = -placement - 1;
  return {PlaceOnAxis(cell % 3, width, image_width, margins.left, margins.right),
          PlaceOnAxis(cell / 3, height, image_height, margins.top, margins.bottom)};
}

Look ChooseLook(int static_look, int state, bool raised_when_idle) {
  switch (static_look) {
    case 0:
      if (state == 2) return Look::kSunken;
      if (state == 1 || raised_when_idle) return Look::kRaised;
      return Look::kFlat;
    case 2: return Look::kRaised;
    case 3: return Look::kSunken;
    // Static look 1 also lands here and so is flat.
    default: return Look::kFlat;
  }
}

}  // namespace qs::round_button
