// SyntheticScreen: an animated desktop for the headless client, tests and benchmarks. Over a
// gradient background with icons and a task bar, four windows move and change: an editor whose
// text grows behind a blinking caret, a bar chart, a colour gradient panel and a monitor window
// that drifts partly off the screen. The pointer travels across them and changes its shape (an
// arrow, an I-beam over text, a custom cross hair over the chart). The top left corner carries
// the latency beacon with the time each frame was drawn.
// Threading: as HeadlessScreen. The animation follows the steady clock unless a test or
// benchmark sets the time itself (ShowTime) or the screen is still.
#pragma once

#include <chrono>
#include <optional>

#include "platform/headless/headless_screen.h"

namespace qs::headless {

struct SyntheticScreenOptions {
  int width = 1280;
  int height = 800;
  bool animate = true;  // false: the frame of time 0 stays
  std::chrono::milliseconds frame_interval{100};
  bool beacon = true;
};

class SyntheticScreen final : public HeadlessScreen {
 public:
  explicit SyntheticScreen(SyntheticScreenOptions options = {});

  // Draws the frame of `seconds` and stops following the clock.
  void ShowTime(double seconds);
  int frames_drawn();

 protected:
  void Refresh() override;

 private:
  // Draws the frame of `seconds`; its beacon carries `shown_at` (wall-clock milliseconds).
  void Draw(double seconds, uint64_t shown_at);

  const SyntheticScreenOptions options_;
  const std::chrono::steady_clock::time_point start_;
  const uint64_t start_wall_ms_;
  std::optional<double> fixed_time_;
  double drawn_time_ = -1;
  int frames_drawn_ = 0;
};

}  // namespace qs::headless
