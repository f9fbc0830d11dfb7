// Two packet layers joined by an in-memory link, with and without transport faults.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/session/packet_layer.h"
#include "tests/support/memory_link.h"
#include "tests/support/wait.h"

namespace qs {
namespace {

using namespace std::chrono_literals;

// Messages one side received, per channel, in arrival order.
class Inbox {
 public:
  void Add(int channel, const char* bytes, size_t length) {
    if (bytes == nullptr && length == 0 && channel == 0) return;  // start-of-read call
    std::lock_guard<std::mutex> lock(mutex_);
    by_channel_[channel].emplace_back(bytes, length);
    ++count_;
    cv_.notify_all();
  }
  bool WaitForCount(size_t count, std::chrono::milliseconds limit = 60s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return count_ >= count; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  std::map<int, std::vector<std::string>> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return by_channel_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<int, std::vector<std::string>> by_channel_;
  size_t count_ = 0;
};

// A linked pair whose sides keep what they receive.
struct Pair {
  explicit Pair(test::LinkFaults faults = {}, uint32_t seed = 1)
      : layers([this](int c, const char* p, size_t n) { inbox_a.Add(c, p, n); },
               [this](int c, const char* p, size_t n) { inbox_b.Add(c, p, n); }, faults, seed) {}

  Inbox inbox_a, inbox_b;
  test::LayerPair layers;
  PacketLayer& a = layers.a;
  PacketLayer& b = layers.b;
  test::MemoryLink& link = layers.link;
};

TEST(PacketDelivery, EncipheredSizesDecideTheFragments) {
  struct Case {
    size_t message;
    std::vector<int32_t> fragments;
  };
  const Case cases[] = {
      {0, {16}},                     // length field and 12 zero bytes
      {31996, {16000, 16000}},       // enciphers to exactly 32,000
      {31997, {16000, 16000, 16}},   // 32,016
      {32012, {16000, 16000, 16}},
  };
  Pair pair;
  std::mutex mutex;
  std::vector<int32_t> payloads;
  pair.link.SetTap([&](bool from_a, std::string_view batch) {
    if (!from_a) return;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& packet : test::ParseBatch(batch)) {
      if (!IsControlKind(packet.first.Kind)) payloads.push_back(packet.first.PayloadLength);
    }
  });
  size_t delivered = 0;
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      payloads.clear();
    }
    const std::string message(c.message, 'q');
    ASSERT_TRUE(pair.a.SendPeerMessage(5, message));
    ASSERT_TRUE(pair.inbox_b.WaitForCount(++delivered));
    EXPECT_EQ(pair.inbox_b.Messages()[5].back(), message);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(payloads, c.fragments) << c.message;
  }
}

// Sender threads, one per (side, channel), each sending its own list in order.
struct Traffic {
  static constexpr int kChannels[] = {0, 5, 6, 9};

  // Message sizes: mostly small, some spanning several fragments.
  static std::string RandomMessage(std::mt19937& rng, int index) {
    static constexpr size_t kSizes[] = {0, 1, 7, 100, 600, 3000, 15996, 16000, 40000};
    std::string message(kSizes[rng() % std::size(kSizes)], '\0');
    for (char& c : message) c = static_cast<char>(rng());
    if (message.size() >= sizeof(int)) std::memcpy(message.data(), &index, sizeof(int));
    return message;
  }

  std::map<int, std::vector<std::string>> sent_by_a, sent_by_b;

  void Run(Pair& pair, int per_channel, uint32_t seed) {
    std::vector<std::thread> threads;
    std::vector<std::vector<std::string>> lists(2 * std::size(kChannels));
    for (size_t i = 0; i < lists.size(); ++i) {
      threads.emplace_back([&, i] {
        std::mt19937 rng(seed * 100 + static_cast<uint32_t>(i));
        PacketLayer& layer = i % 2 == 0 ? pair.a : pair.b;
        const int channel = kChannels[i / 2];
        for (int n = 0; n < per_channel; ++n) {
          lists[i].push_back(RandomMessage(rng, n));
          ASSERT_TRUE(layer.SendPeerMessage(channel, lists[i].back()));
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < lists.size(); ++i) {
      auto& sent = i % 2 == 0 ? sent_by_a : sent_by_b;
      auto& list = sent[kChannels[i / 2]];
      list.insert(list.end(), lists[i].begin(), lists[i].end());
    }
  }

  // One more message per channel each way, over whatever link is set now.
  void SendTrailers(Pair& pair) {
    for (int channel : kChannels) {
      sent_by_a[channel].push_back("trailer a");
      ASSERT_TRUE(pair.a.SendPeerMessage(channel, "trailer a"));
      sent_by_b[channel].push_back("trailer b");
      ASSERT_TRUE(pair.b.SendPeerMessage(channel, "trailer b"));
    }
  }

  static size_t Total(const std::map<int, std::vector<std::string>>& sent) {
    size_t total = 0;
    for (const auto& entry : sent) total += entry.second.size();
    return total;
  }
};

// Every message arrives exactly once, in order per channel, with its bytes; once later
// traffic follows, nothing stays behind, and both windows drain.
void ExpectAllDelivered(Pair& pair, Traffic& traffic) {
  EXPECT_TRUE(pair.inbox_b.WaitForCount(Traffic::Total(traffic.sent_by_a)));
  EXPECT_TRUE(pair.inbox_a.WaitForCount(Traffic::Total(traffic.sent_by_b)));
  EXPECT_TRUE(pair.inbox_b.Messages() == traffic.sent_by_a);
  EXPECT_TRUE(pair.inbox_a.Messages() == traffic.sent_by_b);
  EXPECT_TRUE(pair.a.FlushSendWindow());
  EXPECT_TRUE(pair.b.FlushSendWindow());
}

TEST(PacketDelivery, ManyMessagesBothWaysOnACleanLink) {
  Pair pair;
  Traffic traffic;
  traffic.Run(pair, 100, 1);
  ExpectAllDelivered(pair, traffic);
}

class FaultyLink : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FaultyLink, EveryMessageArrivesOnceInOrderOnceLaterTrafficFollows) {
  const uint32_t seed = GetParam();
  Pair pair({}, seed);
  Traffic traffic;
  // The first data packet from a peer is taken whatever its sequence, so the stream is
  // started on a clean link.
  traffic.SendTrailers(pair);
  ASSERT_TRUE(pair.inbox_b.WaitForCount(std::size(Traffic::kChannels)));
  ASSERT_TRUE(pair.inbox_a.WaitForCount(std::size(Traffic::kChannels)));

  test::LinkFaults faults;
  faults.latency = std::chrono::microseconds(seed % 3 * 100);
  faults.drop = 0.05;
  faults.duplicate = 0.05;
  faults.reorder = 0.05;
  faults.corrupt = 0.05;
  faults.split_reads = true;
  pair.link.SetFaults(faults);
  traffic.Run(pair, 60, seed);

  pair.link.SetFaults({});
  traffic.SendTrailers(pair);
  ExpectAllDelivered(pair, traffic);
  const auto& counters = pair.link.counters();
  EXPECT_GT(counters.dropped + counters.duplicated + counters.reordered + counters.corrupted, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, FaultyLink, ::testing::Values(1u, 2u, 3u, 4u));

TEST(PacketDelivery, LongOneWayStreamKeepsFlowing) {
  // B only receives: its acknowledgements must not stay in its window, or A's window fills
  // with unacknowledged data after a hundred of them and the stream stops.
  Pair pair;
  Traffic traffic;
  std::mt19937 rng(7);
  for (int n = 0; n < 5000; ++n) {
    traffic.sent_by_a[0].push_back(Traffic::RandomMessage(rng, n).substr(0, 200));
    ASSERT_TRUE(pair.a.SendPeerMessage(0, traffic.sent_by_a[0].back()));
  }
  ExpectAllDelivered(pair, traffic);
  EXPECT_EQ(pair.b.SendWindowFill(), 0);
}

// Two threads send messages of several fragments on one channel at once: each message arrives
// whole (the fragments of one never mix with the other's), each thread's in its order.
TEST(PacketDelivery, MessagesSentFromTwoThreadsOnOneChannelArriveWhole) {
  test::LinkFaults faults;
  faults.latency = std::chrono::microseconds(200);  // windows fill, senders contend
  Pair pair(faults);
  constexpr int kEach = 25;
  auto message = [](char thread, int n) {
    return std::string(1, thread) + std::to_string(n) + std::string(40000 + n * 97, thread);
  };
  auto send = [&](char thread) {
    for (int n = 0; n < kEach; ++n) ASSERT_TRUE(pair.a.SendPeerMessage(5, message(thread, n)));
  };
  std::thread first(send, 'x');
  std::thread second(send, 'y');
  first.join();
  second.join();
  ASSERT_TRUE(pair.inbox_b.WaitForCount(2 * kEach));
  std::vector<std::string> from_x, from_y;
  const auto received = pair.inbox_b.Messages();
  for (const std::string& m : received.at(5)) (m[0] == 'x' ? from_x : from_y).push_back(m);
  ASSERT_EQ(from_x.size(), static_cast<size_t>(kEach));
  ASSERT_EQ(from_y.size(), static_cast<size_t>(kEach));
  for (int n = 0; n < kEach; ++n) {
    EXPECT_TRUE(from_x[n] == message('x', n)) << n;
    EXPECT_TRUE(from_y[n] == message('y', n)) << n;
  }
}

// The receive callback answers on the channel a long message is being queued on, while that
// message waits for acknowledgements only the receive thread can process: the answer is queued
// without waiting, and everything arrives whole.
TEST(PacketDelivery, AnswersFromTheReceiveThreadNeverWaitForTheWindow) {
  Inbox inbox_b;
  std::atomic<int> answered{0};
  test::LayerPair* layers = nullptr;
  test::LayerPair pair(
      [&](int channel, const char* bytes, size_t length) {
        if (bytes == nullptr || channel != 1) return;
        // An answer of several fragments on channel 5, from a's receive thread.
        EXPECT_TRUE(layers->a.SendPeerMessage(5, "answer " + std::string(bytes, length) +
                                                     std::string(70000, 'a')));
        ++answered;
      },
      [&](int channel, const char* bytes, size_t length) { inbox_b.Add(channel, bytes, length); });
  layers = &pair;
  const std::string big(3'000'000, 'b');  // three windows' worth of fragments
  std::thread sender([&] { EXPECT_TRUE(pair.a.SendPeerMessage(5, big)); });
  for (int n = 0; n < 5; ++n) ASSERT_TRUE(pair.b.SendPeerMessage(1, "ping " + std::to_string(n)));
  sender.join();
  ASSERT_TRUE(inbox_b.WaitForCount(6));
  EXPECT_TRUE(pair.a.FlushSendWindow());
  int answers = 0;
  const auto received = inbox_b.Messages();
  for (const std::string& m : received.at(5)) {
    if (m == big) continue;
    EXPECT_EQ(m.rfind("answer ping ", 0), 0u);
    EXPECT_EQ(m.size(), std::string("answer ping 0").size() + 70000);
    ++answers;
  }
  EXPECT_EQ(answers, 5);
  EXPECT_EQ(answered, 5);
}

TEST(PacketDelivery, ClosedConnectionHoldsMessagesUntilItReopens) {
  Pair pair;
  pair.link.Close();
  ASSERT_TRUE(pair.a.SendPeerMessage(0, "one"));
  ASSERT_TRUE(pair.a.SendPeerMessage(0, "two"));
  ASSERT_TRUE(test::WaitUntil([&] { return pair.link.counters().refused >= 1; }));
  EXPECT_EQ(pair.inbox_b.Count(), 0u);
  EXPECT_GE(pair.link.counters().refused, 1);
  pair.link.Reopen();  // the failed write goes again without further traffic
  ASSERT_TRUE(pair.inbox_b.WaitForCount(2));
  EXPECT_EQ(pair.inbox_b.Messages()[0], (std::vector<std::string>{"one", "two"}));
}

TEST(PacketDelivery, PausedTransportDeliversAfterResume) {
  std::atomic<int> written_by_b{0};  // outlives the pair, whose threads call the tap
  Pair pair;
  pair.link.SetTap([&](bool from_a, std::string_view) { written_by_b += from_a ? 0 : 1; });
  pair.a.PauseTransport();
  ASSERT_TRUE(pair.b.SendPeerMessage(0, "while paused"));
  // The message is on the link: a reader that was not held would deliver it within the pause
  // that follows.
  ASSERT_TRUE(test::WaitUntil([&] { return written_by_b.load() >= 1; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(pair.inbox_a.Count(), 0u);
  pair.a.ResumeTransport();
  ASSERT_TRUE(pair.inbox_a.WaitForCount(1));
}

}  // namespace
}  // namespace qs
