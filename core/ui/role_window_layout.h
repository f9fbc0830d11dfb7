// The role windows as data: the customer bar's labels and buttons (dialog units), which of its
// buttons are enabled, what its status labels and buttons show for the states of the screen
// transmission and of remote control, and where the bar and the viewer frame are placed.
// Plain values and pure functions: thread-safe.
#pragma once

#include <array>
#include <cstdint>

#include "core/ui/localized_texts.h"

namespace qs {

// Colours as 0x00BBGGRR (a Windows COLORREF).
constexpr uint32_t BarColour(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint32_t>(red) | (static_cast<uint32_t>(green) << 8) |
         (static_cast<uint32_t>(blue) << 16);
}
inline constexpr uint32_t BAR_STATUS_RED = BarColour(255, 0, 0);
inline constexpr uint32_t BAR_STATUS_GREY = BarColour(128, 128, 128);
inline constexpr uint32_t BAR_STATUS_BLUE = BarColour(50, 50, 150);
inline constexpr uint32_t BAR_SESSION_GREEN = BarColour(0, 200, 0);
inline constexpr uint32_t LOCKED_INDICATOR_RED = BarColour(150, 0, 0);

// Identifiers of the bar's controls; the buttons' ids are the customer's commands.
enum CustomerBarId : int {
  BAR_LABEL_CAPTION = 1002,
  BAR_LABEL_VERSION = 1003,
  BAR_LABEL_TRANSMISSION = 1004,
  BAR_LABEL_CONTROL = 1005,
  BAR_LABEL_SESSION = 1006,
  BAR_BUTTON_SWITCH_VIEW = 1007,
  BAR_BUTTON_VIEWER_POSITION = 1008,
  BAR_BUTTON_LOCK = 1009,
  BAR_BUTTON_HALT = 1010,
  BAR_BUTTON_QUIT = 1011,
};

// The pictures of the bar's buttons; the platform maps them to its resources.
enum class BarIcon { kNone, kSwitchView, kViewerPosition, kLock, kUnlock, kHalt, kResume, kQuit };

// What a label shows: its text is set by the platform (caption, version, session) or chosen by
// the status (a text B number).
enum class BarLabelKind { kCaption, kVersion, kStatus, kSession };

struct DialogUnitRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct BarLabel {
  int id;
  DialogUnitRect rect;
  BarLabelKind kind;
};

struct BarButton {
  int id;
  DialogUnitRect rect;
  TextId text;  // text B number; 0 for an icon-only button
  BarIcon icon;
};

// The bar: 650 x 30 dialog units.
inline constexpr int CUSTOMER_BAR_WIDTH = 650;
inline constexpr int CUSTOMER_BAR_HEIGHT = 30;

inline constexpr std::array<BarLabel, 5> CUSTOMER_BAR_LABELS = {{
    {BAR_LABEL_CAPTION, {50, 1, 90, 15}, BarLabelKind::kCaption},
    {BAR_LABEL_VERSION, {50, 15, 100, 11}, BarLabelKind::kVersion},
    {BAR_LABEL_TRANSMISSION, {145, 2, 150, 13}, BarLabelKind::kStatus},
    {BAR_LABEL_CONTROL, {145, 14, 150, 13}, BarLabelKind::kStatus},
    {BAR_LABEL_SESSION, {305, 3, 60, 24}, BarLabelKind::kSession},
}};

inline constexpr TextId TEXT_TRANSMITTING = 26;
inline constexpr TextId TEXT_NOT_TRANSMITTING = 27;
inline constexpr TextId TEXT_CONTROLLED = 28;
inline constexpr TextId TEXT_NOT_CONTROLLED = 29;
inline constexpr TextId TEXT_LOCK = 30;
inline constexpr TextId TEXT_UNLOCK = 31;
inline constexpr TextId TEXT_HALT = 32;
inline constexpr TextId TEXT_QUIT = 33;

// The buttons as first shown (before the first status update).
inline constexpr std::array<BarButton, 5> CUSTOMER_BAR_BUTTONS = {{
    {BAR_BUTTON_SWITCH_VIEW, {360, 2, 25, 26}, 0, BarIcon::kSwitchView},
    {BAR_BUTTON_VIEWER_POSITION, {387, 2, 25, 26}, 0, BarIcon::kViewerPosition},
    {BAR_BUTTON_LOCK, {420, 2, 100, 26}, TEXT_LOCK, BarIcon::kLock},
    {BAR_BUTTON_HALT, {525, 2, 50, 26}, TEXT_HALT, BarIcon::kHalt},
    {BAR_BUTTON_QUIT, {580, 2, 60, 26}, TEXT_QUIT, BarIcon::kQuit},
}};

// Switch view needs the settings' permission; Lock/Unlock is off while control is forbidden.
constexpr bool BarButtonEnabled(int id, bool allow_switch, bool control_forbidden) {
  if (id == BAR_BUTTON_SWITCH_VIEW) return allow_switch;
  if (id == BAR_BUTTON_LOCK) return !control_forbidden;
  return true;
}

// One status label: its text, colour and weight (Arial bold or regular).
struct BarStatusLine {
  TextId text;
  uint32_t colour;
  bool bold;
  bool operator==(const BarStatusLine&) const = default;
};

// Everything the status update changes.
struct CustomerBarStatus {
  BarStatusLine transmission;  // label 1004
  BarStatusLine control;       // label 1005
  TextId lock_text;            // button 1009
  BarIcon lock_icon;
  BarIcon halt_icon;           // button 1010
  bool operator==(const CustomerBarStatus&) const = default;
};

constexpr CustomerBarStatus ChooseCustomerBarStatus(bool transmitting, bool controlled) {
  CustomerBarStatus status{};
  status.transmission = transmitting
                            ? BarStatusLine{TEXT_TRANSMITTING, BAR_STATUS_RED, true}
                            : BarStatusLine{TEXT_NOT_TRANSMITTING, BAR_STATUS_GREY, false};
  status.halt_icon = transmitting ? BarIcon::kHalt : BarIcon::kResume;
  status.control = controlled ? BarStatusLine{TEXT_CONTROLLED, BAR_STATUS_RED, true}
                              : BarStatusLine{TEXT_NOT_CONTROLLED, BAR_STATUS_BLUE, false};
  status.lock_text = controlled ? TEXT_LOCK : TEXT_UNLOCK;
  status.lock_icon = controlled ? BarIcon::kLock : BarIcon::kUnlock;
  return status;
}

// A window's place on the screen, in pixels.
struct WindowPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowPlacement&) const = default;
};

// The bar sits at the top edge, centred: its left edge at half the screen width less half its
// own width.
constexpr WindowPlacement CustomerBarPlacement(int screen_width, int bar_width, int bar_height) {
  return {screen_width / 2 - bar_width / 2, 0, bar_width, bar_height};
}

// The viewer frame: 500 x 400 dialog units, centred on the screen (never off its top-left).
inline constexpr int VIEWER_FRAME_WIDTH = 500;
inline constexpr int VIEWER_FRAME_HEIGHT = 400;

constexpr WindowPlacement CentredPlacement(int screen_width, int screen_height, int width,
                                           int height) {
  const int x = (screen_width - width) / 2;
  const int y = (screen_height - height) / 2;
  return {x > 0 ? x : 0, y > 0 ? y : 0, width, height};
}

}  // namespace qs
