// The panel's buttons resolve to the labels the user sees, live and during a playback.
#include "core/viewer/viewer_panel.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

std::vector<std::string> Labels(bool playback) {
  const LocalizedTexts texts(0x0409, "Quillscope");
  std::vector<std::string> labels;
  for (const ViewerPanelButton& button : ViewerPanelButtons(playback)) {
    labels.push_back(button.text != 0 ? texts.TextB(button.text) : std::string(button.literal));
  }
  return labels;
}

TEST(ViewerPanel, ButtonsShowTheirLabelsLiveAndDuringPlayback) {
  EXPECT_EQ(Labels(false),
            (std::vector<std::string>{"Show", "Zoom", "HiCol", "Fullscrn", "File", "Quit"}));
  EXPECT_EQ(Labels(true), (std::vector<std::string>{"Pause", "Zoom", "x\xBD,...", "x2,...",
                                                    "Fullscrn", "Quit"}));
}

}  // namespace
}  // namespace qs
