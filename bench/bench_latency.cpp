// End-to-end latency of the screen path: our relay on loopback and two whole headless clients
// joined over direct TCP. A region of the customer's still synthetic desktop changes colour; the
// time until the support side's ViewerImage shows the new colour is one sample (sampling,
// capture, encoding, packet layer, relay, decoding). Measured for the customer's default idle
// wait and a few other wait lengths, each with the CPU a still session costs, beside the anchor
// of the same run: a plain loopback TCP transfer of a screen update's worth of bytes, one way.
// A measurement loop, not a Google Benchmark program: ./run bench runs it as it is.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/screen/capture_loop.h"
#include "platform/headless/headless_client.h"
#include "platform/headless/synthetic_screen.h"
#include "tests/support/relay_process.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One-way transfers of `bytes` over a loopback TCP connection: write all, read all.
// `bytes` stays within the socket buffers (screen updates are small).
std::vector<double> LoopbackTransfers(size_t bytes, int rounds) {
  std::vector<double> samples;
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener);
    return samples;
  }
  const int writer = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const int reader = accept(listener, nullptr, nullptr);
    std::vector<char> out(bytes, 'q'), in(bytes);
    for (int i = 0; i < rounds && reader >= 0; ++i) {
      // A screen update fits the socket buffers: the write does not wait for the read.
      const auto start = Clock::now();
      size_t sent = 0;
      while (sent < bytes) {
        const ssize_t n = write(writer, out.data() + sent, bytes - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      size_t got = 0;
      while (got < sent) {
        const ssize_t n = read(reader, in.data() + got, sent - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      samples.push_back(Millis(Clock::now() - start));
    }
    if (reader >= 0) close(reader);
  }
  close(writer);
  close(listener);
  return samples;
}

// Process CPU seconds so far (both headless clients run in this process).
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct WaitFigures {
  std::vector<double> latency;
  double idle_cpu_percent = 0;  // of one core, both clients, screen still
  size_t update_bytes = 1000;   // the mean screen update
};

// Two clients through the relay with the customer's idle wait at `wait`: first the CPU of a
// still session over `idle_window`, then `rounds` changes and the time each takes to show.
WaitFigures MeasureWait(uint16_t relay_port, std::chrono::milliseconds wait, int rounds,
                        std::chrono::milliseconds idle_window) {
  qs::headless::SyntheticScreenOptions still;
  still.animate = false;
  still.beacon = false;
  qs::headless::SyntheticScreen customer_screen(still);
  qs::headless::SyntheticScreen unused_screen(still);
  qs::headless::HeadlessUi support_ui(true), customer_ui(true);
  qs::headless::HeadlessOptions options;
  options.command_line.CommandLineSessionId = 10000 + static_cast<int32_t>(std::random_device()() % 90000);
  options.command_line.RelayHostOverride = "127.0.0.1";
  options.command_line.RelayTcpPort = relay_port;
  options.exit_after = 600s;
  options.capture_idle_wait = wait;
  qs::headless::HeadlessClient support(unused_screen, support_ui, options);
  qs::headless::HeadlessClient customer(customer_screen, customer_ui, options);
  std::thread support_thread([&] { support.Run(); });
  std::this_thread::sleep_for(500ms);  // the first to join is the support side
  std::thread customer_thread([&] { customer.Run(); });

  // The first picture, then quiet.
  WaitFigures figures;
  qs::test::WaitUntil([&] { return support.Stats().updates_received > 0; }, 30s);
  std::this_thread::sleep_for(1500ms);
  const double cpu_before = ProcessCpuSeconds();
  const auto idle_start = Clock::now();
  std::this_thread::sleep_for(idle_window);
  figures.idle_cpu_percent = 100 * (ProcessCpuSeconds() - cpu_before) /
                             std::chrono::duration<double>(Clock::now() - idle_start).count();

  std::mt19937 random(7);
  // Colours the palette holds exactly, none of them on the desktop.
  const uint32_t colours[] = {qs::PixelRgb(255, 0, 0),   qs::PixelRgb(0, 0, 255),
                              qs::PixelRgb(0, 255, 0),   qs::PixelRgb(255, 255, 0),
                              qs::PixelRgb(255, 0, 255), qs::PixelRgb(0, 255, 255)};
  for (int i = 0; i < rounds && support.Stats().updates_received > 0; ++i) {
    const uint32_t colour = colours[i % 6];
    const int left = 100 + static_cast<int>(random() % 1000);
    const int top = 100 + static_cast<int>(random() % 550);
    const int x = left + 32, y = top + 24;
    bool already = false;
    support.WithViewerImage([&](const qs::PixelImage& image) {
      already = x < image.width() && y < image.height() && image.At(x, y) == colour;
    });
    if (already) continue;
    customer_screen.SetOverlay(qs::ScreenRect{left, top, left + 64, top + 48}, colour);
    const auto start = Clock::now();
    bool shown = false;
    while (!shown && Clock::now() - start < 10s) {
      support.WithViewerImage([&](const qs::PixelImage& image) {
        shown = x < image.width() && y < image.height() && image.At(x, y) == colour;
      });
      if (!shown) std::this_thread::sleep_for(100us);
    }
    if (shown) figures.latency.push_back(Millis(Clock::now() - start));
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 100));
  }
  customer.RequestEnd();
  customer_thread.join();
  support_thread.join();

  const qs::headless::SessionStats sent = customer.Stats();
  if (sent.updates_sent > 0) {
    figures.update_bytes = static_cast<size_t>(sent.update_bytes_sent / sent.updates_sent);
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 60;
  int idle_seconds = 5;
  // The client's default first, then the other candidates for it.
  std::vector<int> waits = {static_cast<int>(qs::CaptureOptions().idle_wait.count()), 100, 50, 33,
                            20};
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--rounds") rounds = std::max(5, std::atoi(argv[i + 1]));
    if (flag == "--idle-seconds") idle_seconds = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--wait-ms") waits = {std::max(1, std::atoi(argv[i + 1]))};
  }
  std::sort(waits.begin() + 1, waits.end(), std::greater<>());
  waits.erase(std::unique(waits.begin(), waits.end()), waits.end());
  waits.erase(std::remove(waits.begin() + 1, waits.end(), waits.front()), waits.end());

  qs::test::RelayProcess relay({"--open-sessions"});
  if (!relay.started()) {
    std::fprintf(stderr, "bench_latency: the relay did not start\n");
    return 1;
  }

  std::printf("end-to-end latency, 1280x800 still desktop, 64x48 region, direct TCP via relay;\n"
              "idle CPU: both clients in one process over a %d s still window\n", idle_seconds);
  size_t update_bytes = 1000;
  bool complete = true;
  std::vector<std::pair<int, WaitFigures>> results;
  for (const int wait : waits) {
    WaitFigures figures = MeasureWait(relay.direct_port, std::chrono::milliseconds(wait), rounds,
                                      std::chrono::seconds(idle_seconds));
    if (results.empty()) update_bytes = figures.update_bytes;
    complete = complete && figures.latency.size() >= static_cast<size_t>(rounds) / 2;
    results.emplace_back(wait, std::move(figures));
  }
  const std::vector<double> anchor = LoopbackTransfers(update_bytes, 200);
  const double anchor_median = qs::headless::Percentile(anchor, 0.5);
  std::printf("  anchor: loopback TCP one-way of %zu bytes (a mean screen update): median %.3f ms\n",
              update_bytes, anchor_median);
  for (size_t i = 0; i < results.size(); ++i) {
    const auto& [wait, figures] = results[i];
    const auto& latency = figures.latency;
    const double median = qs::headless::Percentile(latency, 0.5);
    std::printf("  %s idle wait %3d ms: %zu samples, median %6.2f ms (%.0fx the anchor), "
                "p99 %6.2f ms; idle CPU %5.2f%% of a core\n",
                i == 0 ? "ours," : "     ", wait, latency.size(), median,
                anchor_median > 0 ? median / anchor_median : 0.0,
                qs::headless::Percentile(latency, 0.99), figures.idle_cpu_percent);
  }
  return complete ? 0 : 1;
}
