// HeadlessClient: the whole client without a display, as quillscope-cli, the end-to-end test and
// the latency benchmark run it. It follows the Windows client's start-up: playback of a
// recording, or the session client's join at the relay; then the role loop, with the customer
// role sharing a ScreenSource through the capture loop and the support role decoding into a
// ViewerImage (recorded when asked); then the shutdown. The headless "user" switches the view
// once after a set time, and ends the session after a set time, or when another thread asks, or
// at the end of a playback.
// Threading: Run executes on the calling thread (the main thread of the client); the session
// client's threads, the capture thread and the playback thread run beside it. RequestEnd, Stats,
// and WithViewerImage may be called from any thread. The screen and UI must outlive the client.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/command_line.h"
#include "core/app/run_state.h"
#include "core/screen/pixel_image.h"
#include "core/screen/screen_source.h"
#include "platform/headless/headless_ui.h"

namespace qs::headless {

struct HeadlessOptions {
  CommandLineOptions command_line;
  std::optional<std::chrono::milliseconds> exit_after;  // the local user ends the session then
  std::optional<std::chrono::milliseconds> swap_after;  // the local user switches the view then
  std::string caption = "Quillscope 1.70";
  std::string temp_directory;  // temporary recording files; empty: TEMP
};

// What a run did, for the summary line and tests.
struct SessionStats {
  int customer_runs = 0;
  int support_runs = 0;
  // Customer: encoder passes, passes that sent tiles, MSG_SCREEN_UPDATE messages and their
  // bytes, tile records in them, and the 32-bit pixel bytes those tiles hold.
  int encoder_passes = 0;
  int sending_passes = 0;
  uint64_t updates_sent = 0;
  uint64_t update_bytes_sent = 0;
  uint64_t tiles_sent = 0;
  uint64_t tile_pixel_bytes = 0;
  // Support: messages received and decoded, and picture ages read from the latency beacon.
  int updates_received = 0;
  int tiles_shown = 0;
  uint32_t decode_problems = 0;
  std::vector<double> latency_ms;
  int recordings = 0;
  bool ended_normally = false;
};

// The value below which `fraction` of the values lie (0 when there are none).
double Percentile(std::vector<double> values, double fraction);
// One line "summary key=value ..." of the stats, for scripts.
std::string SummaryLine(const SessionStats& stats);

class HeadlessClient {
 public:
  HeadlessClient(ScreenSource& screen, HeadlessUi& ui, HeadlessOptions options);
  ~HeadlessClient();
  HeadlessClient(const HeadlessClient&) = delete;
  HeadlessClient& operator=(const HeadlessClient&) = delete;

  // Runs the whole client; the process exit code: 0 when the session ended normally (by either
  // user, or at the end of a playback), 1 otherwise.
  int Run();
  // The local user ends the session now.
  void RequestEnd();

  RunState& run();
  SessionStats Stats() const;
  // The picture the last role run left: the support side's ViewerImage, or the customer's
  // CaptureImage (the same picture before palette reduction).
  std::optional<PixelImage> LastPicture() const;
  // Calls `look` with the live ViewerImage under its lock; false outside a support role.
  bool WithViewerImage(const std::function<void(const PixelImage&)>& look);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qs::headless
