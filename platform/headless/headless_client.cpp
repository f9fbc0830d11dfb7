/*
 * Implements HeadlessClient through an Impl that builds, in declaration order, the scripted user,
 * the headless platform over it, the settings read from this executable's settings block and the
 * client assembly over both. Each member is built from the ones declared before it, so that order
 * has to stay. Run hands the calling thread to the assembly and turns its result into the exit
 * code, and the other public methods forward to the assembly or the user. Percentile and
 * SummaryLine turn a run's stats into one line for scripts.
 */
#include "platform/headless/headless_client.h"

#include <algorithm>
#include <cstdio>

#include "core/app/client_assembly.h"
#include "core/app/settings_block.h"
#include "core/base/temp_directory.h"
#include "core/diag/transfer_log.h"
#include "platform/headless/headless_platform.h"

namespace qs::headless {

// Sorts the copy and picks index floor(fraction × count), capped at the last one. With 10 values,
// 0.99 gives 9.9, so index 9 (the largest), and 0.5 gives index 5, the upper of the two middle
// values.
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
  return values[index];
}

// The 64-bit counters are cast to unsigned long long to match %llu on every platform. snprintf
// cuts a line longer than the buffer.
std::string SummaryLine(const SessionStats& s) {
  char line[640];
  std::snprintf(line, sizeof line,
                "summary customer_runs=%d support_runs=%d encoder_passes=%d sending_passes=%d "
                "updates_sent=%llu update_bytes_sent=%llu tiles_sent=%llu tiles_from_cache=%llu "
                "screen_pixel_bytes=%llu "
                "updates_received=%d keep_alives_sent=%d tiles_shown=%d decode_problems=%u "
                "latency_samples=%zu "
                "latency_median_ms=%.1f latency_p99_ms=%.1f recordings=%d ended_normally=%d",
                s.customer_runs, s.support_runs, s.encoder_passes, s.sending_passes,
                static_cast<unsigned long long>(s.updates_sent),
                static_cast<unsigned long long>(s.update_bytes_sent),
                static_cast<unsigned long long>(s.tiles_sent),
                static_cast<unsigned long long>(s.tiles_from_cache),
                static_cast<unsigned long long>(s.screen_pixel_bytes), s.updates_received,
                s.keep_alives_sent, s.tiles_shown, s.decode_problems, s.latency_ms.size(),
                Percentile(s.latency_ms, 0.5), Percentile(s.latency_ms, 0.99), s.recordings,
                s.ended_normally ? 1 : 0);
  return line;
}

// Reads the settings afresh on each call and keeps nothing.
std::string ImageCaption() {
  SettingsStore settings;
  settings.ReadSettings();
  return settings.Caption();
}


namespace {

std::unique_ptr<SettingsStore> ImageSettings() {
  auto settings = std::make_unique<SettingsStore>();
  settings->ReadSettings();
  return settings;
}

ClientOptions AssemblyOptions(const HeadlessOptions& options) {
  ClientOptions assembly;
  assembly.command_line = options.command_line;
  assembly.temp_directory = options.temp_directory;
  // Keeps the last role run's picture, so LastPicture has something to return once Run is over.
  assembly.keep_last_picture = true;
  assembly.capture_idle_wait = options.capture_idle_wait;
  return assembly;
}

}  // namespace

class HeadlessClient::Impl {
 public:
  // The initializers run in member order, not list order: user_ and settings_ must be declared
  // before the members that take them.
  Impl(ScreenPort& screen, HeadlessUi& ui, const HeadlessOptions& options)
      : user_(options.exit_after, options.swap_after),
        platform_(screen, ui, user_),
        settings_(ImageSettings()),
        assembly_(platform_, *settings_, AssemblyOptions(options)) {
    // A log file written here goes to the temporary folder, not to a system folder.
    CurrentTransferLog().SetPrimaryPath(
        InDirectory(TempDirectory(options.temp_directory), "quillscope-transfer.log").string());
  }

  // Stores the outcome in an atomic so Stats, called from another thread, can read it.
  int Run() {
    const ClientResult result = assembly_.Run();
    ended_normally_ = result.ended_normally;
    return result.ended_normally ? 0 : 1;
  }

  SessionStats Stats() const {
    SessionStats stats;
    // Copies the assembly's figures into the ClientStats base, then adds the beacon samples and
    // the outcome.
    static_cast<ClientStats&>(stats) = assembly_.Stats();
    stats.latency_ms = platform_.LatencySamples();
    stats.ended_normally = ended_normally_;
    return stats;
  }

  HeadlessUser user_;
  HeadlessPlatform platform_;
  std::unique_ptr<SettingsStore> settings_;
  ClientAssembly assembly_;
  std::atomic<bool> ended_normally_{false};
};

HeadlessClient::HeadlessClient(ScreenPort& screen, HeadlessUi& ui, HeadlessOptions options)
    : impl_(std::make_unique<Impl>(screen, ui, options)) {}
HeadlessClient::~HeadlessClient() = default;
int HeadlessClient::Run() { return impl_->Run(); }
// Only sets the user's flag. The session ends when a role window next pumps and asks the user.
void HeadlessClient::RequestEnd() { impl_->user_.RequestEnd(); }
RunState& HeadlessClient::run() { return impl_->assembly_.run(); }
SessionStats HeadlessClient::Stats() const { return impl_->Stats(); }
std::optional<PixelImage> HeadlessClient::LastPicture() const {
  return impl_->assembly_.LastPicture();
}
bool HeadlessClient::WithViewerImage(const std::function<void(const PixelImage&)>& look) {
  return impl_->assembly_.WithViewerImage(look);
}

}  // namespace qs::headless
