/*
 * Lists the panel's buttons: a playback labels three buttons with literal bytes and the rest from
 * table B, while a live session takes every label from table B.
 */
#include "core/viewer/viewer_panel.h"

namespace qs {

std::vector<ViewerPanelButton> ViewerPanelButtons(bool playback) {
  // The playback list has PANEL_FASTER in place of PANEL_FILE and puts it before full screen.
  if (playback) {
    return {
        {PANEL_SWITCH_OR_PAUSE, 0, "Pause"},
        {PANEL_ZOOM, TEXT_PANEL_ZOOM, {}},
        {PANEL_HICOL_OR_SLOWER, 0, "x\xBD,..."},
        {PANEL_FASTER, 0, "x2,..."},
        {PANEL_FULL_SCREEN, TEXT_PANEL_FULL_SCREEN, {}},
        {PANEL_QUIT, TEXT_QUIT, {}},
    };
  }
  return {
      {PANEL_SWITCH_OR_PAUSE, TEXT_PANEL_SHOW, {}},
      {PANEL_ZOOM, TEXT_PANEL_ZOOM, {}},
      {PANEL_HICOL_OR_SLOWER, TEXT_PANEL_HICOL, {}},
      {PANEL_FULL_SCREEN, TEXT_PANEL_FULL_SCREEN, {}},
      {PANEL_FILE, TEXT_PANEL_FILE, {}},
      {PANEL_QUIT, TEXT_QUIT, {}},
  };
}

}  // namespace qs
