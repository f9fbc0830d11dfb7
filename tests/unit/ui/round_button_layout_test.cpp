// The rounded button's arithmetic: image placement on the 3 x 3 grid, the frame look per state
// and how its colours follow the system colours.
#include "core/ui/round_button_layout.h"

#include <gtest/gtest.h>

namespace qs::round_button {
namespace {

// Placement codes -1 to -9 walk the 3 x 3 grid row by row from the top-left. Any other code keeps
// the point passed in, here {11, 13}.
TEST(RoundButtonLayout, ImageGoesToEachGridCellWithItsMargins) {
  // A 100 x 40 client, a 16 x 12 image, margins left 3, top 2, right 5, bottom 7.
  const Margins margins{3, 2, 5, 7};
  // The centre adds the left margin after halving the free width, (100 - 16) / 2 + 3 = 45, while
  // the right cell is 100 - 16 - 5 = 79.
  const int left = 3, centre_x = (100 - 16) / 2 + 3, right = 100 - 16 - 5;
  // Likewise the middle row is (40 - 12) / 2 + 2 = 16 and the bottom row is 40 - 12 - 7 = 21.
  const int top = 2, middle = (40 - 12) / 2 + 2, bottom = 40 - 12 - 7;
  struct Case { int placement; Point expected; };
  const Case cases[] = {
      {-1, {left, top}},    {-2, {centre_x, top}},    {-3, {right, top}},
      {-4, {left, middle}}, {-5, {centre_x, middle}}, {-6, {right, middle}},
      {-7, {left, bottom}}, {-8, {centre_x, bottom}}, {-9, {right, bottom}},
      {0, {11, 13}},        {-10, {11, 13}},          {4, {11, 13}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceImage(c.placement, {11, 13}, 100, 40, 16, 12, margins), c.expected)
        << "placement " << c.placement;
  }
}

TEST(RoundButtonLayout, ImageLargerThanTheButtonStartsLeftOfIt) {
  // With no margins and a 16-pixel image in a 10-pixel client, the far cell is 10 - 16 = -6 and
  // the centre is (10 - 16) / 2 = -3.
  EXPECT_EQ(PlaceImage(-9, {}, 10, 10, 16, 16, {}), (Point{-6, -6}));
  EXPECT_EQ(PlaceImage(-5, {}, 10, 10, 16, 16, {}), (Point{-3, -3}));
}

TEST(RoundButtonLayout, LabelsKeepTheirLookAndButtonsFollowTheirState) {
  struct Case { int static_look; int state; bool raised_when_idle; Look expected; };
  // A static look of 0 follows the state: state 0 is flat, or raised when raised_when_idle is set;
  // state 1 is raised and state 2 sunken. Looks 1, 2 and 3 give flat, raised and sunken whatever
  // the state.
  const Case cases[] = {
      {0, 0, false, Look::kFlat},   {0, 0, true, Look::kRaised},  {0, 1, false, Look::kRaised},
      {0, 2, false, Look::kSunken}, {0, 2, true, Look::kSunken},  {1, 2, false, Look::kFlat},
      {1, 0, true, Look::kFlat},    {2, 0, false, Look::kRaised}, {2, 2, false, Look::kRaised},
      {3, 0, false, Look::kSunken}, {3, 1, true, Look::kSunken},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseLook(c.static_look, c.state, c.raised_when_idle), c.expected)
        << "look " << c.static_look << " state " << c.state;
  }
}

TEST(RoundButtonColours, InitialFaceIsLighterUnlessHighContrast) {
  // The initial face adds 8 to each channel, so 0xF0 becomes 0xF8 and 0xC8 becomes 0xD0. Pure
  // black and pure white are left as they are.
  EXPECT_EQ(InitialFace(0xF0F0F0), 0xF8F8F8u);
  EXPECT_EQ(InitialFace(0xC8D0D4), 0xD0D8DCu);
  EXPECT_EQ(InitialFace(kBlack), kBlack);
  EXPECT_EQ(InitialFace(kWhite), kWhite);
  // Channels near the top stop at 255 instead of carrying into the next channel.
  EXPECT_EQ(InitialFace(0x10FCF9), 0x18FFFFu);
  // Subtraction likewise stops at 0 per channel: 0x08 and 0x0F fall to 0, and 0x20 falls to 0x10.
  EXPECT_EQ(AddToChannels(0x080F20, -0x10), 0x000010u);
}

TEST(RoundButtonColours, FocusRingStandsOutOnLightAndDarkFaces) {
  // The ring moves every channel by 0x60: down for this light face and for white, up for black and
  // for the dark face below. One direction is chosen for the whole colour, as 0x80 becoming 0xE0
  // alongside 0x00 becoming 0x60 shows.
  EXPECT_EQ(FocusRingColour(0xE6D2E6), 0x867286u);
  EXPECT_EQ(FocusRingColour(kWhite), 0x9F9F9Fu);
  EXPECT_EQ(FocusRingColour(kBlack), 0x606060u);
  EXPECT_EQ(FocusRingColour(0x800000), 0xE06060u);  // dark blue
}

TEST(RoundButtonColours, DerivedFacesFollowTheSystemFaceAndChosenFacesStay) {
  const Colour classic = 0xF0F0F0;
  const Colour chosen = 0xE6D2E6;  // RGB(230, 210, 230)
  struct Case { Colour face; Colour old_system; Colour new_system; Colour expected; };
  // A face equal to the old system face, or to its initial shade, counts as derived and moves to
  // InitialFace of the new system colour, which for black and white is the colour itself. Any
  // other face stays.
  const Case cases[] = {
      {InitialFace(classic), classic, kBlack, kBlack},
      {InitialFace(classic), classic, kWhite, kWhite},
      {classic, classic, kBlack, kBlack},
      {kBlack, kBlack, classic, InitialFace(classic)},  // back to the default shade
      {kWhite, kWhite, 0xC8D0D4, 0xD0D8DC},
      {chosen, classic, kBlack, chosen},
      {kBlack, classic, kWhite, kBlack},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FollowSystemFace(c.face, c.old_system, c.new_system), c.expected)
        << std::hex << c.face << " " << c.old_system << " -> " << c.new_system;
  }
  // A text colour equal to the old system text follows the new one; a chosen text colour stays.
  EXPECT_EQ(FollowSystemText(kBlack, kBlack, kWhite), kWhite);
  EXPECT_EQ(FollowSystemText(0x0000FF, kBlack, kWhite), 0x0000FFu);
}

}  // namespace
}  // namespace qs::round_button
