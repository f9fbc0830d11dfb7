// End-to-end latency of the screen path: our relay on loopback and two whole headless clients
// joined over direct TCP. A region of the customer's still synthetic desktop changes colour; the
// time until the support side's ViewerImage shows the new colour is one sample (sampling,
// capture, encoding, packet layer, relay, decoding). Printed beside the anchor of the same run:
// a plain loopback TCP transfer of a screen update's worth of bytes, one way.
// A measurement loop, not a Google Benchmark program: ./run bench runs it as it is.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
  int rounds = 60;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--rounds") rounds = std::max(5, std::atoi(argv[i + 1]));
  }

  qs::test::RelayProcess relay({"--open-sessions"});
  if (!relay.started()) {
    std::fprintf(stderr, "bench_latency: the relay did not start\n");
    return 1;
  }

  qs::headless::SyntheticScreenOptions still;
  still.animate = false;
  still.beacon = false;
  qs::headless::SyntheticScreen customer_screen(still);
  qs::headless::SyntheticScreen unused_screen(still);
  qs::headless::HeadlessUi support_ui(true), customer_ui(true);
  qs::headless::HeadlessOptions options;
  options.command_line.CommandLineSessionId = 10000 + static_cast<int32_t>(std::random_device()() % 90000);
  options.command_line.RelayHostOverride = "127.0.0.1";
  options.command_line.RelayTcpPort = relay.direct_port;
  options.exit_after = 600s;
  qs::headless::HeadlessClient support(unused_screen, support_ui, options);
  qs::headless::HeadlessClient customer(customer_screen, customer_ui, options);
  std::thread support_thread([&] { support.Run(); });
  std::this_thread::sleep_for(500ms);  // the first to join is the support side
  std::thread customer_thread([&] { customer.Run(); });

  // The first picture, then quiet.
  qs::test::WaitUntil([&] { return support.Stats().updates_received > 0; }, 30s);
  std::this_thread::sleep_for(1500ms);

  std::vector<double> latency;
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
    if (shown) latency.push_back(Millis(Clock::now() - start));
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 100));
  }
  customer.RequestEnd();
  customer_thread.join();
  support_thread.join();

  const qs::headless::SessionStats sent = customer.Stats();
  const size_t update_bytes =
      sent.updates_sent > 0 ? static_cast<size_t>(sent.update_bytes_sent / sent.updates_sent) : 1000;
  const std::vector<double> anchor = LoopbackTransfers(update_bytes, 200);
  const double median = qs::headless::Percentile(latency, 0.5);
  const double p99 = qs::headless::Percentile(latency, 0.99);
  const double anchor_median = qs::headless::Percentile(anchor, 0.5);
  std::printf("end-to-end latency, 1280x800 still desktop, 64x48 region, direct TCP via relay\n");
  std::printf("  ours:   %zu samples, median %.2f ms, p99 %.2f ms (min %.2f, max %.2f)\n",
              latency.size(), median, p99,
              latency.empty() ? 0 : *std::min_element(latency.begin(), latency.end()),
              latency.empty() ? 0 : *std::max_element(latency.begin(), latency.end()));
  std::printf("  anchor: loopback TCP one-way of %zu bytes (a mean screen update): median %.3f ms\n",
              update_bytes, anchor_median);
  std::printf("  ratio:  %.0fx the anchor (the capture loop idles up to 100 ms between samplings)\n",
              anchor_median > 0 ? median / anchor_median : 0.0);
  return latency.size() >= static_cast<size_t>(rounds) / 2 ? 0 : 1;
}
