// The packet stream between two clients through the relay: every message exactly once and in
// order, also while the connections to the relay are cut again and again.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "tests/integration/client/client_harness.h"
#include "tests/integration/client/cutting_proxy.h"

namespace qs::test {
namespace {

constexpr int kDataChannel = 0;
constexpr int kTickChannel = 1;

// Message i: its index, then bytes that depend on it; sizes from one byte up to several
// fragments.
Bytes MakeMessage(uint32_t index) {
  static constexpr size_t kSizes[] = {4, 100, 1500, 16000, 40000, 7, 300, 33000};
  Bytes message(kSizes[index % std::size(kSizes)], '\0');
  StoreU32(message.data(), index);
  for (size_t i = 4; i < message.size(); ++i) message[i] = static_cast<char>((index * 31 + i) & 0xFF);
  return message;
}

// Sends `count` messages from `from` on its own thread.
std::thread SendInBackground(TestClient& from, uint32_t count, std::atomic<bool>& failed) {
  return std::thread([&from, count, &failed] {
    for (uint32_t i = 0; i < count; ++i) {
      if (!from.Session().Packets().SendPeerMessage(kDataChannel, MakeMessage(i))) {
        failed = true;
        return;
      }
    }
  });
}

// Sends messages 0, 1, 2, ... from `from` on its own thread for as long as `more(i)` holds
// before message i; `sent` is the number handed to the packet layer.
std::thread SendWhile(TestClient& from, std::function<bool(uint32_t)> more,
                      std::atomic<uint32_t>& sent, std::atomic<bool>& failed) {
  return std::thread([&from, more = std::move(more), &sent, &failed] {
    for (uint32_t i = 0; more(i); ++i) {
      if (!from.Session().Packets().SendPeerMessage(kDataChannel, MakeMessage(i))) {
        failed = true;
        return;
      }
      sent = i + 1;
    }
  });
}

// The data messages `to` received, checked against what was sent: each index exactly once,
// in order, with its content.
void ExpectAllInOrder(TestClient& to, uint32_t count) {
  uint32_t next = 0;
  for (const auto& [channel, bytes] : to.Received().Take()) {
    if (channel != kDataChannel) continue;
    ASSERT_EQ(bytes, MakeMessage(next)) << "message " << next;
    ++next;
  }
  EXPECT_EQ(next, count);
}

size_t DataCount(TestClient& client) {
  size_t n = 0;
  for (const auto& [channel, bytes] : client.Received().Take()) n += channel == kDataChannel ? 1 : 0;
  return n;
}

TEST(PacketStreamOverRelay, ThousandsOfMessagesBothWaysArriveExactlyOnceInOrder) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  ClientSettings settings;
  settings.direct_port = relay.direct_port;
  settings.http_port = relay.http_port;
  TestClient a(settings), b(settings);
  ASSERT_TRUE(a.Init() && b.Init());
  ASSERT_EQ(ConnectBoth(a, b, 54321), std::make_pair(CONNECT_JOINED, CONNECT_JOINED));

  constexpr uint32_t kCount = 2000;
  std::atomic<bool> failed{false};
  std::thread a_to_b = SendInBackground(a, kCount, failed);
  std::thread b_to_a = SendInBackground(b, kCount, failed);
  a_to_b.join();
  b_to_a.join();
  ASSERT_FALSE(failed);
  ASSERT_TRUE(WaitUntil([&] { return DataCount(a) == kCount && DataCount(b) == kCount; }, 60s))
      << DataCount(a) << " " << DataCount(b);
  ExpectAllInOrder(a, kCount);
  ExpectAllInOrder(b, kCount);
  EXPECT_EQ(a.Session().Connections().TransportMode(), TRANSPORT_DIRECT);
  EXPECT_TRUE(a.Session().Packets().FlushSendWindow());
}

TEST(PacketStreamOverRelay, ConnectionsCutMidStreamLoseNoMessage) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  CuttingProxy proxy(relay.direct_port);
  ASSERT_NE(proxy.port(), 0);
  ClientSettings settings;
  settings.direct_port = proxy.port();
  settings.http_port = relay.http_port;
  settings.reconnect_wait = 50ms;
  TestClient a(settings), b(settings);
  ASSERT_TRUE(a.Init() && b.Init());
  ASSERT_EQ(ConnectBoth(a, b, 54322), std::make_pair(CONNECT_JOINED, CONNECT_JOINED));

  constexpr uint32_t kAtLeast = 600;
  constexpr int kCuts = 3;
  std::atomic<bool> failed{false};
  std::atomic<bool> sending{true};
  // Each cut waits until messages arrived both ways since the one before it, so that the cuts
  // fall into a running stream rather than one reconnect after another.
  std::thread cutter([&] {
    while (sending) {
      const size_t seen_a = a.Received().Count(), seen_b = b.Received().Count();
      WaitUntil([&] {
        return !sending || (a.Received().Count() > seen_a && b.Received().Count() > seen_b);
      });
      if (!sending) break;
      const int cuts = proxy.Cuts();
      proxy.CutAll();
      WaitUntil([&] { return proxy.Cuts() > cuts; });
    }
  });
  // Both sides keep the stream going until the proxy has cut it often enough.
  const auto more = [&](uint32_t i) {
    return !failed && (i < kAtLeast || proxy.Cuts() < kCuts);
  };
  std::atomic<uint32_t> sent_by_a{0}, sent_by_b{0};
  std::thread a_to_b = SendWhile(a, more, sent_by_a, failed);
  std::thread b_to_a = SendWhile(b, more, sent_by_b, failed);
  a_to_b.join();
  b_to_a.join();
  sending = false;
  cutter.join();
  ASSERT_FALSE(failed);
  EXPECT_GE(proxy.Cuts(), kCuts);
  const uint32_t a_count = sent_by_a, b_count = sent_by_b;

  // A batch lost with the last cut is only asked for again when a later packet shows the gap,
  // so small messages keep flowing until everything has arrived, as a live session's do.
  ASSERT_TRUE(WaitUntil(
      [&] {
        a.Session().Packets().SendPeerMessage(kTickChannel, "tick");
        b.Session().Packets().SendPeerMessage(kTickChannel, "tick");
        std::this_thread::sleep_for(50ms);
        return DataCount(a) == b_count && DataCount(b) == a_count;
      },
      90s))
      << DataCount(a) << " of " << b_count << ", " << DataCount(b) << " of " << a_count;
  ExpectAllInOrder(a, b_count);
  ExpectAllInOrder(b, a_count);
  EXPECT_FALSE(a.Run().gShuttingDown.load());
  EXPECT_FALSE(b.Run().gShuttingDown.load());
}

}  // namespace
}  // namespace qs::test
