// Packet layer throughput: two layers over the in-memory link, one side sending whole-fragment
// messages, the other receiving them.
//
// Anchors measured in the same run:
//  - at 0 latency, the cipher alone (encipher and decipher of the same messages), the per-byte
//    work no layer can avoid;
//  - at a 1 ms round trip, the bound of the design: one 16,000-byte batch per round trip,
//    with the round trip as the link actually achieves it here.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "core/codec/session_cipher.h"
#include "tests/support/memory_link.h"

namespace {

using Clock = std::chrono::steady_clock;

// 15,980 bytes encipher to 15,984: one fragment, and one packet per batch.
constexpr size_t kMessageSize = 15980;
constexpr int kMessagesPerIteration = 64;

struct Figures {
  double layer_mbps[2] = {0, 0};  // at 0 and at 1 ms
  double cpu_ms_per_mb[2] = {0, 0};
  double cipher_mbps = 0;
  double round_trip_us = 0;
} figures;

class Counter {
 public:
  void Add() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    cv_.notify_all();
  }
  void WaitFor(long count) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long count_ = 0;
};

void BM_PacketLayerDelivery(benchmark::State& state) {
  const int slot = state.range(0) == 0 ? 0 : 1;
  qs::test::LinkFaults faults;
  faults.latency = std::chrono::microseconds(state.range(0));
  Counter delivered;
  qs::test::LayerPair pair(
      nullptr,
      [&](int, const char* bytes, size_t length) {
        if (bytes != nullptr && length == kMessageSize) delivered.Add();
      },
      faults);
  const std::string message(kMessageSize, 'm');

  long sent = 0;
  const std::clock_t cpu_start = std::clock();
  const auto start = Clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kMessagesPerIteration; ++i) pair.a.SendPeerMessage(0, message);
    sent += kMessagesPerIteration;
    delivered.WaitFor(sent);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  const double mb = static_cast<double>(sent) * kMessageSize / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(sent) * static_cast<int64_t>(kMessageSize));
  figures.layer_mbps[slot] = mb / seconds;
  figures.cpu_ms_per_mb[slot] = cpu_ms / mb;
  state.counters["cpu_ms_per_MB"] = cpu_ms / mb;
}
BENCHMARK(BM_PacketLayerDelivery)->Arg(0)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CipherAnchor(benchmark::State& state) {
  qs::SessionCipher cipher;
  cipher.SetSessionKey("session key 16 b");
  const std::string message(kMessageSize, 'm');
  const auto start = Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(cipher.DecryptMessage(cipher.EncryptMessage(message)));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessageSize);
  figures.cipher_mbps = static_cast<double>(state.iterations()) * kMessageSize / 1e6 / seconds;
}
BENCHMARK(BM_CipherAnchor)->Unit(benchmark::kMicrosecond);

// What a 1 ms round trip takes on this machine: the link's timed wait for a due batch.
void BM_RoundTripAnchor(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable cv;
  double total_us = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait_until(lock, start + std::chrono::microseconds(1000), [] { return false; });
    total_us += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }
  figures.round_trip_us = total_us / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RoundTripAnchor)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double bound_mbps = 16000.0 / figures.round_trip_us;  // bytes per microsecond = MB/s
  std::printf("\npacket layer, %zu-byte messages over the in-memory link\n", kMessageSize);
  std::printf("  0 latency : %8.1f MB/s  anchor cipher alone %8.1f MB/s  ratio %.2f  "
              "CPU %.2f ms/MB\n",
              figures.layer_mbps[0], figures.cipher_mbps,
              figures.layer_mbps[0] / figures.cipher_mbps, figures.cpu_ms_per_mb[0]);
  std::printf("  1 ms trip : %8.1f MB/s  anchor design bound %8.1f MB/s (16,000 B per %.0f us)"
              "  ratio %.2f  CPU %.2f ms/MB\n",
              figures.layer_mbps[1], bound_mbps, figures.round_trip_us,
              figures.layer_mbps[1] / bound_mbps, figures.cpu_ms_per_mb[1]);
  return 0;
}
