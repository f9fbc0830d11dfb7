/*
 * Checks the pure choices behind the customer's bar and the role windows. These are the texts,
 * colours, weights and icons that each combination of transmitting and controlled selects, the bar
 * buttons that are enabled under two permission flags, and where the bar and a centred frame are
 * placed on a screen. Texts are compared after resolving them through LocalizedTexts, so the
 * expectations are the resolved English strings.
 */
#include "core/ui/role_window_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace qs {
namespace {

// Language id passed to LocalizedTexts; the expected strings below are the texts it resolves to.
constexpr uint16_t kEnglishUs = 1033;

TEST(CustomerBarStatus, EachStateChoosesItsTextsColoursWeightsAndIcons) {
  // One row per combination of the two flags, holding every output the status carries.
  struct Case {
    bool transmitting, controlled;
    std::string transmission_text;
    uint32_t transmission_colour;
    bool transmission_bold;
    std::string control_text;
    uint32_t control_colour;
    bool control_bold;
    std::string lock_text;
    BarIcon lock_icon, halt_icon;
  };
  // Traced across the rows, the transmission text, colour, weight and halt icon follow only
  // transmitting. The control text, colour, weight, lock text and lock icon follow only
  // controlled.
  const Case cases[] = {
      {true, true, "Transmitting screen data to", 0x0000FF, true, "Input is controlled by",
       0x0000FF, true, "Lock (F11)", BarIcon::kLock, BarIcon::kHalt},
      {true, false, "Transmitting screen data to", 0x0000FF, true, "Input is not controlled.",
       0x963232, false, "Unlock", BarIcon::kUnlock, BarIcon::kHalt},
      {false, true, "Screen transmission inactive.", 0x808080, false, "Input is controlled by",
       0x0000FF, true, "Lock (F11)", BarIcon::kLock, BarIcon::kResume},
      {false, false, "Screen transmission inactive.", 0x808080, false, "Input is not controlled.",
       0x963232, false, "Unlock", BarIcon::kUnlock, BarIcon::kResume},
  };
  const LocalizedTexts texts(kEnglishUs, "Quillscope");
  for (const Case& c : cases) {
    // Attaches each row's flags to any failure inside the loop.
    SCOPED_TRACE(testing::Message() << "transmitting " << c.transmitting << " controlled "
                                    << c.controlled);
    const CustomerBarStatus status = ChooseCustomerBarStatus(c.transmitting, c.controlled);
    EXPECT_EQ(texts.TextB(status.transmission.text), c.transmission_text);
    EXPECT_EQ(status.transmission.colour, c.transmission_colour);
    EXPECT_EQ(status.transmission.bold, c.transmission_bold);
    EXPECT_EQ(texts.TextB(status.control.text), c.control_text);
    EXPECT_EQ(status.control.colour, c.control_colour);
    EXPECT_EQ(status.control.bold, c.control_bold);
    EXPECT_EQ(texts.TextB(status.lock_text), c.lock_text);
    EXPECT_EQ(status.lock_icon, c.lock_icon);
    EXPECT_EQ(status.halt_icon, c.halt_icon);
  }
}

TEST(CustomerBarLayout, ButtonsFitTheBarAndOnlySwitchAndLockDependOnPermissions) {
  // Every button must lie inside the bar. With the first flag set and the second clear, all
  // buttons are enabled, while the reverse disables just the switch-view and lock buttons.
  for (const BarButton& button : CUSTOMER_BAR_BUTTONS) {
    EXPECT_LE(button.rect.x + button.rect.width, CUSTOMER_BAR_WIDTH) << button.id;
    EXPECT_LE(button.rect.y + button.rect.height, CUSTOMER_BAR_HEIGHT) << button.id;
    const bool depends = button.id == BAR_BUTTON_SWITCH_VIEW || button.id == BAR_BUTTON_LOCK;
    EXPECT_TRUE(BarButtonEnabled(button.id, true, false)) << button.id;
    EXPECT_EQ(BarButtonEnabled(button.id, false, true), !depends) << button.id;
  }
  // Traced from these checks, lock is enabled whenever the second flag is clear and disabled
  // whenever it is set. Switch-view is off in both shown cases without the first flag.
  EXPECT_FALSE(BarButtonEnabled(BAR_BUTTON_SWITCH_VIEW, false, false));
  EXPECT_TRUE(BarButtonEnabled(BAR_BUTTON_LOCK, false, false));
  EXPECT_FALSE(BarButtonEnabled(BAR_BUTTON_LOCK, true, true));
}

TEST(RoleWindowPlacement, BarIsCentredAtTheTopAndFrameCentredOnTheScreen) {
  // The bar sits at y 0, centred across: (1280 - 976) / 2 = 152 and (1281 - 975) / 2 = 153.
  EXPECT_EQ(CustomerBarPlacement(1280, 976, 49), (WindowPlacement{152, 0, 976, 49}));
  EXPECT_EQ(CustomerBarPlacement(1281, 975, 49), (WindowPlacement{153, 0, 975, 49}));
  // A bar wider than the screen keeps its middle on the screen's middle.
  EXPECT_EQ(CustomerBarPlacement(800, 976, 49).x, -88);
  // The frame is centred both ways, (1280 - 750) / 2 = 265 and (1024 - 650) / 2 = 187. Unlike the
  // bar, it is held at 0 when it is larger than the screen.
  EXPECT_EQ(CentredPlacement(1280, 1024, 750, 650), (WindowPlacement{265, 187, 750, 650}));
  EXPECT_EQ(CentredPlacement(640, 480, 750, 650), (WindowPlacement{0, 0, 750, 650}));
}

}  // namespace
}  // namespace qs
