// HeadlessClient: the whole client without a display, as quillscope-cli, the end-to-end tests
// and the latency benchmark run it: the core's client assembly over the headless platform, with
// the settings block of this executable. It plays back a recording or joins at the relay, plays
// whichever roles the session gives it (sharing the ScreenPort as the customer, decoding the
// customer's screen as the support side, recording it when asked) and ends as its scripted
// user decides (see HeadlessUser).
// Threading: Run executes on the calling thread (the client's main thread); RequestEnd, Stats,
// LastPicture and WithViewerImage may be called from any thread. The screen and UI must outlive
// the client.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/client_assembly.h"
#include "core/app/command_line.h"
#include "core/base/run_state.h"
#include "core/screen/pixel_image.h"
#include "core/screen/screen_port.h"
#include "platform/headless/headless_ui.h"

namespace qs::headless {

struct HeadlessOptions {
  CommandLineOptions command_line;
  std::optional<std::chrono::milliseconds> exit_after;  // the local user ends the session then
  std::optional<std::chrono::milliseconds> swap_after;  // the local user switches the view then
  std::string temp_directory;  // temporary recording files and the transfer log; empty: TEMP
  std::optional<std::chrono::milliseconds> capture_idle_wait;  // none: the client's default
};

// What a run did, for the summary line and tests: the client's figures and the picture ages the
// support side read from the latency beacon.
struct SessionStats : ClientStats {
  std::vector<double> latency_ms;
  bool ended_normally = false;
};

// The value below which `fraction` of the values lie (0 when there are none).
double Percentile(std::vector<double> values, double fraction);
// One line "summary key=value ..." of the stats, for scripts.
std::string SummaryLine(const SessionStats& stats);
// The caption of this executable's settings block (gCaption).
std::string ImageCaption();

class HeadlessClient {
 public:
  HeadlessClient(ScreenPort& screen, HeadlessUi& ui, HeadlessOptions options);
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
