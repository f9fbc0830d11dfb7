// In-memory transports for packet layer tests and benchmarks.
//
// MemoryLink joins two PacketLayers as the relay would: what one end writes arrives at the
// other end's FeedPacketStream, and the writer learns the outcome through SendDone or
// SendFailed. Faults can be switched on per link: latency, reads split at any byte, failed
// writes, duplicated and reordered batches, damaged bytes and a closed connection.
//
// RecordingTransport keeps every batch a single layer writes and completes it at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/net/packet_transport.h"
#include "core/session/packet_header.h"
#include "core/session/packet_layer.h"

namespace qs::test {

struct LinkFaults {
  std::chrono::microseconds latency{0};  // from the write to its arrival and completion
  double drop = 0;       // the write fails: a random prefix arrives, then SendFailed
  double duplicate = 0;  // the batch arrives twice
  double reorder = 0;    // the batch arrives after the next one (or after kHoldLimit)
  // One byte of a packet's magic or payload is flipped. Header fields outside the magic are
  // not covered by the checksum, so damage there is outside what the protocol can detect.
  double corrupt = 0;
  bool split_reads = false;  // the batch arrives in pieces of random size, down to one byte
};

// Splits a batch of whole packets into (header, payload) views.
inline std::vector<std::pair<PacketHeader, std::string_view>> ParseBatch(std::string_view batch) {
  std::vector<std::pair<PacketHeader, std::string_view>> packets;
  PacketHeader header;
  while (ReadPacketHeader(batch, header) && header.PayloadLength >= 0 &&
         batch.size() >= PACKET_HEADER_SIZE + static_cast<size_t>(header.PayloadLength)) {
    const size_t total = PACKET_HEADER_SIZE + static_cast<size_t>(header.PayloadLength);
    packets.emplace_back(header, batch.substr(PACKET_HEADER_SIZE, total - PACKET_HEADER_SIZE));
    batch.remove_prefix(total);
  }
  return packets;
}

// Two paired ends over in-memory queues, one delivery thread per direction.
// Thread-safe. Lifetime: stop both layers before Shutdown (or destruction), and keep the
// layers alive until then.
class MemoryLink {
 public:
  static constexpr auto kHoldLimit = std::chrono::milliseconds(20);

  struct Counters {
    std::atomic<int> batches{0}, refused{0}, dropped{0}, duplicated{0}, reordered{0},
        corrupted{0};
  };

  MemoryLink(PacketLayer& a, PacketLayer& b, LinkFaults faults = {}, uint32_t seed = 1)
      : a_to_b_(*this, a, b, seed * 2 + 1), b_to_a_(*this, b, a, seed * 2 + 2),
        end_a_(*this, a_to_b_, b_to_a_, true), end_b_(*this, b_to_a_, a_to_b_, false) {
    SetFaults(faults);
  }
  ~MemoryLink() { Shutdown(); }

  PacketTransport& EndA() { return end_a_; }
  PacketTransport& EndB() { return end_b_; }
  const Counters& counters() const { return counters_; }

  void SetFaults(const LinkFaults& faults) {
    a_to_b_.SetFaults(faults);
    b_to_a_.SetFaults(faults);
  }
  // Sees every batch as it is written; `from_a` tells the direction. Set before traffic.
  void SetTap(std::function<void(bool from_a, std::string_view batch)> tap) { tap_ = std::move(tap); }

  // While closed every write fails, and RequestReconnect waits up to `reconnect_wait` for
  // Reopen.
  void Close() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    closed_ = true;
  }
  void Reopen() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    closed_ = false;
    state_cv_.notify_all();
  }
  std::chrono::milliseconds reconnect_wait{2000};

  void Shutdown() {
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      shutdown_ = true;
      state_cv_.notify_all();
    }
    a_to_b_.Shutdown();
    b_to_a_.Shutdown();
  }

 private:
  using Clock = std::chrono::steady_clock;

  bool IsClosed() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return closed_;
  }
  bool WaitOpen() {
    std::unique_lock<std::mutex> lock(state_mutex_);
    state_cv_.wait_for(lock, reconnect_wait, [&] { return !closed_ || shutdown_; });
    return !closed_ && !shutdown_;
  }

  // One direction: writes of `from` arrive at `to`.
  class Direction {
   public:
    Direction(MemoryLink& link, PacketLayer& from, PacketLayer& to, uint32_t seed)
        : link_(link), from_(from), to_(to), rng_(seed), thread_([this] { Run(); }) {}

    void SetFaults(const LinkFaults& faults) {
      std::lock_guard<std::mutex> lock(mutex_);
      faults_ = faults;
    }
    void Write(std::string_view batch) {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back({Clock::now() + faults_.latency, Bytes(batch)});
      cv_.notify_all();
    }
    bool Pause() {
      std::unique_lock<std::mutex> lock(mutex_);
      if (shutdown_) return false;
      paused_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return pause_seen_ || shutdown_; });
      return pause_seen_;
    }
    void Resume() {
      std::lock_guard<std::mutex> lock(mutex_);
      paused_ = false;
      cv_.notify_all();
    }
    void StopDelivery() {
      std::lock_guard<std::mutex> lock(mutex_);
      delivery_stopped_ = true;
    }
    void Shutdown() {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        shutdown_ = true;
        cv_.notify_all();
      }
      if (thread_.joinable()) thread_.join();
    }

   private:
    struct Item {
      Clock::time_point due;
      Bytes bytes;
    };

    void Run() {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        if (shutdown_) return;
        if (paused_) {
          pause_seen_ = true;
          cv_.notify_all();
          cv_.wait(lock, [&] { return !paused_ || shutdown_; });
          pause_seen_ = false;
          continue;
        }
        const auto now = Clock::now();
        if (held_ && held_due_ <= now) {
          Bytes held = std::move(*held_);
          held_.reset();
          const bool split = faults_.split_reads;
          lock.unlock();
          Deliver(held, split);
          lock.lock();
          continue;
        }
        if (queue_.empty() || queue_.front().due > now) {
          auto wake = Clock::time_point::max();
          if (!queue_.empty()) wake = queue_.front().due;
          if (held_) wake = std::min(wake, held_due_);
          if (wake == Clock::time_point::max()) {
            cv_.wait(lock);
          } else {
            cv_.wait_until(lock, wake);
          }
          continue;
        }
        Item item = std::move(queue_.front());
        queue_.pop_front();
        const LinkFaults faults = faults_;
        lock.unlock();
        Complete(item.bytes, faults);
        lock.lock();
      }
    }

    bool Roll(double probability) {
      return probability > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < probability;
    }

    void Complete(Bytes& batch, const LinkFaults& faults) {
      ++link_.counters_.batches;
      if (link_.IsClosed()) {
        ++link_.counters_.refused;
        from_.SendFailed();
        return;
      }
      if (Roll(faults.drop)) {
        ++link_.counters_.dropped;
        const size_t prefix = std::uniform_int_distribution<size_t>(0, batch.size())(rng_);
        Deliver(std::string_view(batch).substr(0, prefix), faults.split_reads);
        from_.SendFailed();
        return;
      }
      if (Roll(faults.corrupt)) Corrupt(batch);
      if (!held_ && Roll(faults.reorder)) {
        ++link_.counters_.reordered;
        held_ = std::move(batch);
        held_due_ = Clock::now() + kHoldLimit;
      } else {
        Deliver(batch, faults.split_reads);
        if (Roll(faults.duplicate)) {
          ++link_.counters_.duplicated;
          Deliver(batch, faults.split_reads);
        }
        if (held_) {
          Bytes held = std::move(*held_);
          held_.reset();
          Deliver(held, faults.split_reads);
        }
      }
      from_.SendDone();
    }

    void Corrupt(Bytes& batch) {
      auto packets = ParseBatch(batch);
      if (packets.empty()) return;
      ++link_.counters_.corrupted;
      const size_t pick = std::uniform_int_distribution<size_t>(0, packets.size() - 1)(rng_);
      const std::string_view payload = packets[pick].second;
      const size_t packet_start =
          static_cast<size_t>(payload.data() - batch.data()) - PACKET_HEADER_SIZE;
      size_t offset;
      if (payload.empty() || Roll(0.3)) {
        offset = packet_start + std::uniform_int_distribution<size_t>(0, PACKET_MAGIC_LENGTH - 1)(rng_);
      } else {
        offset = packet_start + PACKET_HEADER_SIZE +
                 std::uniform_int_distribution<size_t>(0, payload.size() - 1)(rng_);
      }
      batch[offset] = static_cast<char>(batch[offset] ^ (1 + rng_() % 255));
    }

    void Deliver(std::string_view bytes, bool split = false) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (delivery_stopped_) return;
      }
      while (!bytes.empty()) {
        size_t piece = bytes.size();
        if (split) {
          static constexpr size_t kPieceLimits[] = {1, 5, 43, 45, 700, 20000};
          const size_t limit = kPieceLimits[rng_() % std::size(kPieceLimits)];
          piece = std::min(bytes.size(), 1 + rng_() % limit);
        }
        to_.FeedPacketStream(bytes.substr(0, piece));
        bytes.remove_prefix(piece);
      }
    }

    MemoryLink& link_;
    PacketLayer& from_;
    PacketLayer& to_;
    std::mt19937 rng_;  // used by the delivery thread only
    std::mutex mutex_;
    std::condition_variable cv_;
    LinkFaults faults_;
    std::deque<Item> queue_;
    std::optional<Bytes> held_;  // delivery thread only
    Clock::time_point held_due_;
    bool paused_ = false;
    bool pause_seen_ = false;
    bool delivery_stopped_ = false;
    bool shutdown_ = false;
    std::thread thread_;  // last: starts after every member above exists
  };

  // The transport one layer writes into: `out` carries its writes, `in` its received bytes.
  class End final : public PacketTransport {
   public:
    End(MemoryLink& link, Direction& out, Direction& in, bool is_a)
        : link_(link), out_(out), in_(in), is_a_(is_a) {}
    bool SendStreamData(std::string_view batch) override {
      if (link_.tap_) link_.tap_(is_a_, batch);
      out_.Write(batch);
      return true;
    }
    bool RequestReconnect() override { return link_.WaitOpen(); }
    bool PauseWorker() override { return in_.Pause(); }
    void ResumeWorker() override { in_.Resume(); }
    void StopTunnel() override {}
    void StopCompletionQueue() override { in_.StopDelivery(); }

   private:
    MemoryLink& link_;
    Direction& out_;
    Direction& in_;
    const bool is_a_;
  };

  std::mutex state_mutex_;
  std::condition_variable state_cv_;
  bool closed_ = false;
  bool shutdown_ = false;
  Counters counters_;
  std::function<void(bool, std::string_view)> tap_;
  Direction a_to_b_;
  Direction b_to_a_;
  End end_a_;
  End end_b_;
};

// Two clients, participants 0 (a) and 1 (b), each with its own cipher and run state, joined
// by a MemoryLink and started. Stops both layers and the link when destroyed.
struct LayerPair {
  LayerPair(ReceiveCallback receive_a, ReceiveCallback receive_b, LinkFaults faults = {},
            uint32_t seed = 1)
      : link(a, b, faults, seed) {
    cipher_a.SetSessionKey("session key 16 b");
    cipher_b.SetSessionKey("session key 16 b");
    a.SetOwnParticipant(0);
    b.SetOwnParticipant(1);
    a.OpenPeer(1);
    b.OpenPeer(0);
    a.InitPacketLayer(std::move(receive_a), link.EndA());
    b.InitPacketLayer(std::move(receive_b), link.EndB());
  }
  ~LayerPair() {
    a.StopPacketLayer(false);
    b.StopPacketLayer(false);
    link.Shutdown();
  }

  SessionCipher cipher_a, cipher_b;
  RunState run_a, run_b;
  PacketLayer a{cipher_a, run_a};
  PacketLayer b{cipher_b, run_b};
  MemoryLink link;
};

// Keeps every batch one layer writes and completes each at once, or fails it when asked.
// Thread-safe.
class RecordingTransport final : public PacketTransport {
 public:
  void SetLayer(PacketLayer* layer) { layer_ = layer; }
  void FailNextWrites(int count) { fail_next_ = count; }

  bool SendStreamData(std::string_view batch) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batches_.emplace_back(batch);
    }
    PacketLayer* layer = layer_;
    if (layer != nullptr) {
      if (fail_next_ > 0) {
        --fail_next_;
        layer->SendFailed();
      } else {
        layer->SendDone();
      }
    }
    return true;
  }
  bool RequestReconnect() override { return true; }
  bool PauseWorker() override { return false; }
  void ResumeWorker() override {}
  void StopTunnel() override {}
  void StopCompletionQueue() override {}

  std::vector<Bytes> Batches() {
    std::lock_guard<std::mutex> lock(mutex_);
    return batches_;
  }
  // Every packet written so far, in order.
  std::vector<PacketHeader> Headers() {
    std::vector<PacketHeader> headers;
    for (const Bytes& batch : Batches()) {
      for (const auto& packet : ParseBatch(batch)) headers.push_back(packet.first);
    }
    return headers;
  }

 private:
  std::mutex mutex_;
  std::vector<Bytes> batches_;
  std::atomic<PacketLayer*> layer_{nullptr};
  std::atomic<int> fail_next_{0};
};

}  // namespace qs::test
