// Reliable, enciphered delivery of peer messages over a byte transport.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/event.h"
#include "core/base/run_state.h"
#include "core/codec/session_cipher.h"
#include "core/net/packet_sink.h"
#include "core/net/packet_transport.h"
#include "core/session/packet_header.h"
#include "core/session/packet_stream.h"
#include "core/session/peer_sender.h"
#include "core/session/send_window.h"

namespace qs {

constexpr int RECEIVE_TIMEOUT_SECONDS = 120;

// Called for every complete message with (channel, bytes, length), and with (0, nullptr, 0)
// at the start of every FeedPacketStream call. Runs on the feeding thread with the stream
// lock held: it must not feed the stream again.
using ReceiveCallback = std::function<void(int channel, const char* bytes, size_t length)>;

struct PacketLayerOptions {
  // The receive watchdog wakes every `watchdog_period` and ends the session when no bytes
  // arrived for longer than `receive_timeout` after the first ones.
  std::chrono::milliseconds watchdog_period{10000};
  std::chrono::milliseconds receive_timeout{RECEIVE_TIMEOUT_SECONDS * 1000};
  std::chrono::milliseconds flush_timeout{10000};
  // Starts the session client's keep-alive if it is not running; called on every received block.
  std::function<void()> ensure_keep_alive;
};

// The packet layer of one client: enciphers and fragments outgoing messages, keeps them in
// the send window until the peer acknowledges them, hands batches to the transport, and turns
// received bytes back into messages for the receive callback.
//
// Threads: InitPacketLayer starts a sender thread (the only one that changes the window on
// behalf of requests; callers post one request at a time through a single slot and wait for
// its reply) and a receive watchdog. Any thread may send; the transport's reader calls
// FeedPacketStream; SendDone and SendFailed may come from any thread. Locks, nested in this
// order: stream lock, request lock, window lock.
// The fragments of one message stay together on their channel: a sender owns the channel from
// its first fragment to its last, and others on that channel wait their turn. The receive
// callback's thread never waits for the window (only the acknowledgements it processes could
// free it): what it sends is queued whole and the sender thread moves it into the window as
// room and the channel allow.
// Lifetime: created before the transport starts delivering, lives until StopPacketLayer (also
// run by the destructor). The cipher, run state and transport must outlive it. After the stop
// every send fails and received bytes are refused.
class PacketLayer final : public PeerSender, public PacketSink {
 public:
  PacketLayer(SessionCipher& cipher, RunState& run_state, PacketLayerOptions options = {});
  ~PacketLayer() override;
  PacketLayer(const PacketLayer&) = delete;
  PacketLayer& operator=(const PacketLayer&) = delete;

  // Starts the sender thread and the watchdog. False when already started. Only one start
  // per object.
  bool InitPacketLayer(ReceiveCallback on_receive, PacketTransport& transport);
  // The ParticipantId this client sends as (set once the relay assigned it).
  void SetOwnParticipant(int32_t participant) { own_participant_ = participant; }
  // Resets the peer's entry and starts accepting its packets. False for an index outside
  // 0..15 or an entry already open.
  bool OpenPeer(int32_t participant);

  // Enciphers `bytes`, cuts them into fragments and queues them, waiting while the window is
  // full or another message is being queued on the channel (from the receive callback: queued
  // whole at once, without waiting). False for a channel outside 0..128, a message over 1000
  // fragments, a stopped layer or an aborted transport.
  bool SendPeerMessage(int channel, std::string_view bytes) override;
  bool SendAck(int32_t participant, int32_t sequence);
  bool SendResend(int32_t participant, int32_t sequence);

  // PacketSink: received bytes and the transport's completions for the batch given to
  // SendStreamData. ResendBatch: the batch was lost and the transport's own reconnect step
  // already allowed another try (the HTTP tunnel's writer): it is sent again without a
  // further reconnect wait.
  bool FeedPacketStream(std::string_view bytes, int source = STREAM_FROM_RELAY) override;
  void SendDone() override;
  void SendFailed() override;
  void ResendBatch() override;

  // Waits until the window is empty and every queued message has entered it; false after the
  // flush time-out.
  bool FlushSendWindow();
  void PauseTransport();
  void ResumeTransport();
  void StopPacketLayer(bool flush);

  // Data packets in the window, in percent of SEND_WINDOW_PACKETS (acknowledgements and resend
  // requests do not count).
  int SendWindowFill() const;
  size_t SendWindowBytes() const;
  // Waits ThrottleWait, on `event` when given; true when the event was signalled.
  bool ThrottleSender(Event* event);
  // The estimated send time of the window: 1000 x (packets / 100 + bytes / 1,000,000) ms.
  std::chrono::milliseconds ThrottleWait() const;

 private:
  enum class RequestKind {
    kQueueData,
    kQueueMessage,
    kQueueControl,
    kAckReceived,
    kResendRequested
  };
  // A whole message's fragments, queued from the receive callback, waiting for the window.
  struct QueuedMessage {
    uint64_t id = 0;
    int channel = 0;
    std::vector<Bytes> fragments;
    size_t next = 0;  // the first fragment not yet in the window
  };
  struct Request {
    RequestKind kind = RequestKind::kQueueData;
    std::string_view data;
    // kQueueData: the message the fragment belongs to, its channel and whether it is its last.
    uint64_t message = 0;
    int channel = 0;
    bool last = false;
    std::unique_ptr<QueuedMessage> queued;  // kQueueMessage
  };
  // Another message's fragments are being queued on the channel.
  static constexpr int kChannelBusy = 3;
  struct ReassemblySlot {
    int32_t LastFragment = 0;
    int32_t FragmentCount = 0;  // 0: idle
    Bytes Buffer;               // enciphered payload collected so far
  };
  struct PeerState {
    bool Open = false;
    int32_t LastSequenceIn = 0;
    std::array<ReassemblySlot, MAX_CHANNEL + 1> Reassembly;
  };

  // Caller side of the request slot; 0 when the sender thread has ended.
  int PostToSender(RequestKind kind, std::string_view data);
  int PostToSender(Request& request);
  // A sender that gives up mid-message frees its channel.
  void ReleaseChannel(int channel, uint64_t message);
  // The fragments of an enciphered message; empty when the message cannot be sent.
  std::vector<Bytes> Fragments(int channel, std::string_view bytes);
  bool SendControl(int32_t kind, int32_t participant, int32_t sequence);
  void Kick();

  // Sender thread.
  void SenderLoop();
  void Reply(int reply);
  void HandleRequest(Request& request);
  // SendWindow::AddResult, or kChannelBusy.
  int AddData(std::string_view packet, uint64_t message, int channel, bool last);
  // Moves queued messages into the window, in order, as far as room and channels allow.
  void MoveQueuedMessages();
  void RetryPendingControl();

  // Window operations; each takes the window lock.
  void Purge();
  void Transmit();
  size_t PurgeLocked();

  PacketStream::Verdict HandlePacket(const PacketHeader& header, std::string_view raw_header,
                                     std::string_view payload);
  PacketStream::Verdict HandleData(PeerState& peer, const PacketHeader& header,
                                   std::string_view payload);
  void WatchdogLoop();

  SessionCipher& cipher_;
  RunState& run_;
  const PacketLayerOptions options_;
  ReceiveCallback on_receive_;
  PacketTransport* transport_ = nullptr;
  std::atomic<int32_t> own_participant_{0};
  std::atomic<int32_t> next_sequence_{1};
  std::atomic<int64_t> last_receive_ticks_{0};  // steady clock; 0 until the first bytes
  std::atomic<bool> started_{false};
  std::atomic<bool> running_{false};

  // Receive side, under the stream lock.
  std::mutex stream_lock_;
  std::array<PacketStream, STREAM_SOURCES> streams_;  // one parser per source
  bool stream_closed_ = false;  // after StopPacketLayer
  std::array<PeerState, MAX_PEERS> peers_;

  // The request slot: request_lock_ serialises callers; slot_mutex_ guards the fields below.
  std::mutex request_lock_;
  std::mutex slot_mutex_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  Request* slot_ = nullptr;
  bool request_posted_ = false;
  bool reply_ready_ = false;
  int reply_ = 0;
  bool kick_ = false;
  bool stop_requested_ = false;
  bool sender_ended_ = true;

  // Under the window lock.
  mutable std::mutex window_lock_;
  std::condition_variable window_freed_;
  uint64_t purge_generation_ = 0;
  SendWindow window_;
  std::array<int32_t, MAX_PEERS> acked_sequence_out_{};
  std::array<uint64_t, MAX_CHANNEL + 1> channel_owner_{};  // message queuing there, 0: none
  std::atomic<uint64_t> next_message_{1};

  // Owned by the sender thread: a control packet that did not fit into the window, and the
  // messages the receive callback queued.
  std::array<char, PACKET_HEADER_SIZE> pending_control_{};
  bool pending_control_full_ = false;
  std::deque<std::unique_ptr<QueuedMessage>> queued_messages_;
  std::atomic<size_t> queued_count_{0};

  Event stop_event_{Event::Reset::kManual};
  std::thread sender_;
  std::thread watchdog_;
};

}  // namespace qs
