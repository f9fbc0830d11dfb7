// Portable arithmetic of the rounded button control: where its image goes, which frame look a
// state shows, and how its colours follow a change of the system colours. Colours are Win32
// COLORREF values (0x00BBGGRR). Plain functions without state: safe on any thread.
#pragma once

#include <cstdint>

namespace qs::round_button {

using Colour = std::uint32_t;

inline constexpr Colour kBlack = 0x000000;
inline constexpr Colour kWhite = 0xFFFFFF;

// Each channel raised (lowered) by `step`, held within 0..255.
Colour AddToChannels(Colour colour, int step);

// A button's face before any call sets it: the system face itself when it is black or white
// (high contrast), otherwise a shade lighter (+0x080808).
Colour InitialFace(Colour system_face);

// The face after the system face changed from `old_system_face` to `new_system_face`: a face
// that was derived from the old system face (equal to it or to its initial shade) follows the
// new one; any other face was chosen by the caller and stays.
Colour FollowSystemFace(Colour face, Colour old_system_face, Colour new_system_face);

// A text colour that equalled the old system button-text colour follows the new one.
Colour FollowSystemText(Colour text, Colour old_system_text, Colour new_system_text);

// The colour of the focus ring on `face`: a clearly darker shade, or a lighter one on dark
// faces (high contrast black), so that the ring shows on any face.
Colour FocusRingColour(Colour face);

struct Margins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Image placements on the 3 x 3 grid (-1 top-left ... -9 bottom-right, row by row); 0 places
// the image at an explicit point.
inline constexpr int kExplicitPlacement = 0;

// The top-left corner of an image of `image_width` x `image_height` in a client area of
// `width` x `height`. Left is the left margin, right is width - image width - right margin, and
// centre is (width - image width) / 2 + left margin; likewise vertically. A placement outside
// -9..0 is taken as the explicit point.
Point PlaceImage(int placement, Point explicit_point, int width, int height, int image_width,
                 int image_height, const Margins& margins);

enum class Look { kFlat, kRaised, kSunken };

// The frame look: a label (static_look 1 flat, 2 raised, 3 sunken) always shows its own look;
// an interactive button (static_look 0) is sunken while pressed (state 2), raised while hot
// (state 1) or, with `raised_when_idle`, while normal, and flat otherwise.
Look ChooseLook(int static_look, int state, bool raised_when_idle);

}  // namespace qs::round_button
