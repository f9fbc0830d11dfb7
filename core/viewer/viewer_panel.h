// The viewer's control panel as data: its buttons in order, with their command identifiers and
// texts, for a live session and for a playback (which swaps three of them and drops "File").
// Plain values: thread-safe.
#pragma once

#include <string_view>
#include <vector>

#include "core/ui/localized_texts.h"
#include "core/ui/role_window_layout.h"  // TEXT_QUIT, shared with the customer bar

namespace qs {

enum ViewerPanelCommand : int {
  PANEL_SWITCH_OR_PAUSE = 1001,  // live: switch the view; playback: pause and play
  PANEL_ZOOM = 1002,
  PANEL_HICOL_OR_SLOWER = 1003,  // live: high colour; playback: half the speed
  PANEL_FULL_SCREEN = 1004,
  PANEL_QUIT = 1005,
  PANEL_FILE = 1007,
  PANEL_FASTER = 1019,  // playback only
};

inline constexpr TextId TEXT_PANEL_SHOW = 41;
inline constexpr TextId TEXT_PANEL_ZOOM = 42;
inline constexpr TextId TEXT_PANEL_HICOL = 45;
inline constexpr TextId TEXT_PANEL_FULL_SCREEN = 46;
inline constexpr TextId TEXT_PANEL_FILE = 47;

// A button: its text is table B's `text`, or `literal` where `text` is 0 (bytes in the ANSI code
// page, like the tables).
struct ViewerPanelButton {
  int id = 0;
  TextId text = 0;
  std::string_view literal;
  bool operator==(const ViewerPanelButton&) const = default;
};

// The panel's buttons from left to right.
std::vector<ViewerPanelButton> ViewerPanelButtons(bool playback);

}  // namespace qs
