// The packet stream's transports side by side: one client sends, the other receives, through
// the relay on loopback over direct TCP and over the HTTP tunnel, beside the same packet layers
// joined by the in-memory link (the anchor, measured in the same run: everything but the
// transport). Figures: throughput of a burst of messages (MB/s), and one-way latency of single
// messages sent one after the other (median and p99), for 100-byte and 16 KB messages.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/diag/transfer_log.h"
#include "tests/integration/client/client_harness.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/memory_link.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kLatencySamples = 300;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Counts what arrives and, for messages that carry a send time, how long they took.
class Receiver {
 public:
  void OnMessage(int, const char* bytes, size_t length) {
    if (bytes == nullptr && length == 0) return;  // the call that starts every fed block
    const int64_t now = NowNs();
    std::lock_guard<std::mutex> lock(lock_);
    ++count_;
    if (length >= 8) last_delay_ns_ = now - static_cast<int64_t>(qs::LoadU64(bytes));
    changed_.notify_all();
  }
  // Waits until `count` messages have arrived; false after the time limit.
  bool WaitFor(long count, std::chrono::seconds limit = 120s) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, limit, [&] { return count_ >= count; });
  }
  long Count() {
    std::lock_guard<std::mutex> lock(lock_);
    return count_;
  }
  int64_t LastDelayNs() {
    std::lock_guard<std::mutex> lock(lock_);
    return last_delay_ns_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  long count_ = 0;
  int64_t last_delay_ns_ = 0;
};

struct Figures {
  double mbps = 0;
  double median_us = 0;
  double p99_us = 0;
  bool ok = false;
};

Figures Measure(const std::function<bool(const std::string&)>& send, Receiver& receiver,
                size_t size) {
  Figures figures;
  std::string message(size, 'm');
  // Throughput: a burst of about 8 MB (at least 2,000 messages), timed to the last arrival.
  const long burst = std::max<long>(2000, static_cast<long>(8'000'000 / size));
  long expected = receiver.Count() + burst;
  const auto start = Clock::now();
  for (long i = 0; i < burst; ++i) {
    if (!send(message)) return figures;
  }
  if (!receiver.WaitFor(expected)) return figures;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.mbps = static_cast<double>(burst) * static_cast<double>(size) / 1e6 / seconds;

  // Latency: one message at a time, its send time in its first bytes.
  std::vector<double> delays;
  for (int i = 0; i < kLatencySamples; ++i) {
    qs::StoreU64(message.data(), static_cast<uint64_t>(NowNs()));
    expected = receiver.Count() + 1;
    if (!send(message) || !receiver.WaitFor(expected, 30s)) return figures;
    delays.push_back(static_cast<double>(receiver.LastDelayNs()) / 1000.0);
  }
  std::sort(delays.begin(), delays.end());
  figures.median_us = delays[delays.size() / 2];
  figures.p99_us = delays[delays.size() * 99 / 100];
  figures.ok = true;
  return figures;
}

Figures MeasureMemory(size_t size) {
  Receiver receiver;
  qs::test::LayerPair pair(nullptr, [&](int c, const char* b, size_t n) { receiver.OnMessage(c, b, n); });
  return Measure([&](const std::string& m) { return pair.a.SendPeerMessage(0, m); }, receiver, size);
}

Figures MeasureRelay(const qs::test::RelayProcess& relay, bool over_http, size_t size,
                     int32_t session_id) {
  qs::test::ClientSettings settings;
  settings.direct_port = over_http ? qs::test::FreeLoopbackPort() : relay.direct_port;
  settings.http_port = relay.http_port;
  Receiver receiver;
  qs::test::TestClient a(settings), b(settings);
  b.SetReceiveHook([&](int c, const char* bytes, size_t n) { receiver.OnMessage(c, bytes, n); });
  if (!a.Init() || !b.Init()) return {};
  const auto [joined_a, joined_b] = qs::test::ConnectBoth(a, b, session_id);
  if (joined_a != qs::CONNECT_JOINED || joined_b != qs::CONNECT_JOINED) return {};
  return Measure([&](const std::string& m) { return a.Session().Packets().SendPeerMessage(0, m); },
                 receiver, size);
}

void Print(const char* name, size_t size, const Figures& f, const Figures& anchor) {
  if (!f.ok) {
    std::printf("  %-22s %6zu B   failed\n", name, size);
    return;
  }
  std::printf("  %-22s %6zu B  %9.2f MB/s (x%6.3f)   median %9.1f us (x%7.1f)   p99 %9.1f us\n",
              name, size, f.mbps, f.mbps / anchor.mbps, f.median_us, f.median_us / anchor.median_us,
              f.p99_us);
}

}  // namespace

int main() {
  // A log of its own that cannot open a file: the lines of every data write stay in memory.
  qs::TransferLog log("/nonexistent-dir/transfer.log");
  qs::SetCurrentTransferLog(&log);
  qs::test::RelayProcess relay({"--open-sessions"});
  if (!relay.started()) {
    std::fprintf(stderr, "quillscope-relay did not start\n");
    return 1;
  }
  std::printf("packet stream transports, one client sending to the other on loopback\n");
  std::printf("(x: ratio to the in-memory link anchor of the same size, measured in this run)\n");
  int32_t session = 40000;
  for (const size_t size : {size_t{100}, size_t{16 * 1024}}) {
    const Figures anchor = MeasureMemory(size);
    Print("in-memory link (anchor)", size, anchor, anchor);
    Print("relay, direct TCP", size, MeasureRelay(relay, false, size, ++session), anchor);
    Print("relay, HTTP tunnel", size, MeasureRelay(relay, true, size, ++session), anchor);
  }
  qs::SetCurrentTransferLog(nullptr);
  return 0;
}
