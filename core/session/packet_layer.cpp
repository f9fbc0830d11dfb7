/*
 * Carries messages to peers reliably over a byte stream, as enciphered and fragmented packets.
 * SendPeerMessage enciphers and splits a message, then hands each fragment to the single sender
 * thread through a one-slot rendezvous (PostToSender and SenderLoop). That thread stamps sequences
 * into the send window, sends batches through the transport and purges packets once every peer has
 * acknowledged them. On receipt, FeedPacketStream parses each source's stream and HandlePacket
 * forwards acknowledgements and resend requests to the sender thread. HandleData keeps data in
 * sequence, acknowledges it, reassembles each channel's fragments and delivers the decrypted
 * message to the callback. A watchdog thread ends the session after too long a silence, and
 * StopPacketLayer joins both threads.
 */
#include "core/session/packet_layer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace qs {
namespace {

using Clock = std::chrono::steady_clock;

// Upper bound on each wait for window room. It makes sure shutdown, abort and the flush time-out
// are rechecked every 100 ms, even when no purge signals.
constexpr auto kFullWindowWait = std::chrono::milliseconds(100);
// A reassembly buffer that grew past 64 KiB is released after its message rather than cleared. One
// large message then does not keep its memory in the slot.
constexpr size_t kKeptSlotCapacity = 64 * 1024;

// Raw steady-clock count. The watchdog reads 0 as "nothing received yet".
int64_t NowTicks() { return Clock::now().time_since_epoch().count(); }

// The layer whose receive callback runs on this thread, if any.
thread_local const PacketLayer* tl_receiving_layer = nullptr;

// Marks the calling thread as the layer's receive thread while it feeds the stream.
class ReceivingScope {
 public:
  // Saves the marker it replaces, and the destructor restores it. A nested feed on the same thread
  // therefore leaves the outer marking intact.
  explicit ReceivingScope(const PacketLayer* layer) : previous_(tl_receiving_layer) {
    tl_receiving_layer = layer;
  }
  ~ReceivingScope() { tl_receiving_layer = previous_; }
  ReceivingScope(const ReceivingScope&) = delete;
  ReceivingScope& operator=(const ReceivingScope&) = delete;

 private:
  const PacketLayer* previous_;
};

}  // namespace

PacketLayer::PacketLayer(SessionCipher& cipher, RunState& run_state, PacketLayerOptions options)
    : cipher_(cipher), run_(run_state), options_(std::move(options)) {}

PacketLayer::~PacketLayer() { StopPacketLayer(false); }

bool PacketLayer::InitPacketLayer(ReceiveCallback on_receive, PacketTransport& transport) {
  // Only the first call starts the threads; a later call returns false.
  if (started_.exchange(true)) return false;
  running_ = true;
  on_receive_ = std::move(on_receive);
  transport_ = &transport;
  {
    // Cleared under slot_mutex_ before the sender thread exists, so a PostToSender cannot see an
    // end left from before.
    std::lock_guard<std::mutex> lock(slot_mutex_);
    sender_ended_ = false;
    stop_requested_ = false;
  }
  stop_event_.Reset();
  // Both threads capture this. StopPacketLayer, which the destructor also calls, joins them.
  sender_ = std::thread([this] { SenderLoop(); });
  watchdog_ = std::thread([this] { WatchdogLoop(); });
  return true;
}

bool PacketLayer::OpenPeer(int32_t participant) {
  if (participant < 0 || participant >= MAX_PEERS) return false;
  // The peer is reset under stream_lock_ so the receive path never sees it half reset. Its
  // acknowledged sequence is reset under window_lock_ because the sender thread's purge reads it.
  std::lock_guard<std::mutex> stream_lock(stream_lock_);
  PeerState& peer = peers_[static_cast<size_t>(participant)];
  if (peer.Open) return false;
  // With 0, HandleData takes any first sequence as the starting point.
  peer.LastSequenceIn = 0;
  for (ReassemblySlot& slot : peer.Reassembly) slot = ReassemblySlot{};
  {
    std::lock_guard<std::mutex> window_lock(window_lock_);
    // 0 means "no acknowledgement yet", and PurgeLocked skips such entries.
    acked_sequence_out_[static_cast<size_t>(participant)] = 0;
  }
  peer.Open = true;
  return true;
}

// ---- Sending ----

std::vector<Bytes> PacketLayer::Fragments(int channel, std::string_view bytes) {
  if (channel < 0 || channel > MAX_CHANNEL) return {};
  // The enciphered frame: a 4-byte length, the message, zeros up to a multiple of 16.
  const size_t frame_size =
      (bytes.size() + 4 + CIPHER_BLOCK_SIZE - 1) / CIPHER_BLOCK_SIZE * CIPHER_BLOCK_SIZE;
  // Rounds up: a 16016-byte frame needs 2 fragments.
  const size_t fragment_count = (frame_size + MAX_FRAGMENT_PAYLOAD - 1) / MAX_FRAGMENT_PAYLOAD;
  // Every refusal is reported as an empty vector. The size limit is checked before any enciphering
  // is done.
  if (fragment_count > static_cast<size_t>(MAX_FRAGMENTS)) return {};
  const Bytes enciphered = cipher_.EncryptMessage(bytes);
  // The fragment boundaries were computed from frame_size, so the cipher's output must have
  // exactly that length.
  if (enciphered.size() != frame_size) return {};

  PacketHeader header;
  header.Kind = PACKET_DATA;
  header.Source = own_participant_;
  header.Destination = BROADCAST_DESTINATION;
  header.Channel = channel;
  header.FragmentCount = static_cast<int32_t>(fragment_count);
  std::vector<Bytes> fragments;
  fragments.reserve(fragment_count);
  // substr clamps the last piece. Of 16016 bytes, fragment 0 carries 16000 and fragment 1 carries
  // 16.
  for (size_t i = 0; i < fragment_count; ++i) {
    header.FragmentIndex = static_cast<int32_t>(i);
    // The sender thread stamps the Sequence when the fragment enters the window.
    fragments.push_back(BuildPacket(
        header, std::string_view(enciphered).substr(i * MAX_FRAGMENT_PAYLOAD, MAX_FRAGMENT_PAYLOAD)));
  }
  return fragments;
}

bool PacketLayer::SendPeerMessage(int channel, std::string_view bytes) {
  std::vector<Bytes> fragments = Fragments(channel, bytes);
  if (fragments.empty()) return false;
  // The id claims the channel while the message's fragments enter the window, so no other
  // message's fragments interleave with them on that channel.
  const uint64_t message = next_message_++;

  if (tl_receiving_layer == this) {
    // The receive callback's thread: waiting here would stop the acknowledgements that free
    // the window. The sender thread takes the message whole and queues it as room allows.
    Request request;
    request.kind = RequestKind::kQueueMessage;
    request.queued = std::make_unique<QueuedMessage>();
    request.queued->id = message;
    request.queued->channel = channel;
    request.queued->fragments = std::move(fragments);
    // A reply of 1 only means the message was queued; its fragments reach the window later.
    return PostToSender(request) == 1;
  }

  // Once the session is ending, a full window gets the flush time-out to drain (the last
  // messages of a session still go out) and no more: the link may be dead.
  std::optional<Clock::time_point> ending_since;
  // Each fragment is posted on its own. The replies are kAdded, kWindowFull, kChannelBusy (another
  // message holds the channel) or a refusal. A refusal includes 0 once the sender thread has
  // ended.
  for (size_t i = 0; i < fragments.size(); ++i) {
    Request request;
    request.kind = RequestKind::kQueueData;
    request.data = fragments[i];
    request.message = message;
    request.channel = channel;
    request.last = i + 1 == fragments.size();
    for (;;) {
      const int reply = PostToSender(request);
      if (reply == SendWindow::kAdded) break;
      const bool waits = reply == SendWindow::kWindowFull || reply == kChannelBusy;
      // Set once, on the first refusal seen while shutting down; the flush time-out runs from that
      // moment.
      if (run_.gShuttingDown && !ending_since) ending_since = Clock::now();
      const bool gave_up =
          ending_since && Clock::now() - *ending_since > options_.flush_timeout;
      if (!waits || run_.gTransportAborted || gave_up) {
        // Frees the channel if earlier fragments of this message claimed it, so other messages on
        // the channel are not held back forever.
        ReleaseChannel(channel, message);
        return false;
      }
      // Room or the channel comes free on the sender thread (acknowledgements, the end of
      // another message's fragments); both advance the purge generation.
      std::unique_lock<std::mutex> lock(window_lock_);
      // The generation is read before purging. If PurgeLocked removes packets it advances the
      // generation itself, and the loop retries at once without waiting.
      const uint64_t generation = purge_generation_;
      if (PurgeLocked() == 0) {
        window_freed_.wait_for(lock, kFullWindowWait,
                               [&] { return purge_generation_ != generation; });
      }
    }
  }
  return true;
}

bool PacketLayer::SendAck(int32_t participant, int32_t sequence) {
  return SendControl(PACKET_ACK, participant, sequence);
}

bool PacketLayer::SendResend(int32_t participant, int32_t sequence) {
  return SendControl(PACKET_RESEND, participant, sequence);
}

bool PacketLayer::SendControl(int32_t kind, int32_t participant, int32_t sequence) {
  // A control packet is a bare header: PayloadLength and Checksum keep their default 0, and there
  // are no fragments.
  PacketHeader header;
  header.Kind = kind;
  header.Sequence = sequence;
  header.Source = own_participant_;
  header.Destination = participant;
  header.FragmentCount = 0;
  std::array<char, PACKET_HEADER_SIZE> packet;
  StorePacketHeader(header, packet.data());
  // The sender keeps a control packet that does not fit in PendingControl, so the reply is
  // never "full"; no retry loop is needed.
  return PostToSender(RequestKind::kQueueControl,
                      std::string_view(packet.data(), packet.size())) == 1;
}

int PacketLayer::PostToSender(RequestKind kind, std::string_view data) {
  Request request;
  request.kind = kind;
  request.data = data;
  return PostToSender(request);
}

// request_lock_ lets only one poster use slot_ at a time. The request lives on the poster's stack,
// which stays valid because the poster blocks until the reply comes or the sender thread ends; in
// the latter case it gets 0.
int PacketLayer::PostToSender(Request& request) {
  std::lock_guard<std::mutex> request_lock(request_lock_);
  std::unique_lock<std::mutex> lock(slot_mutex_);
  if (sender_ended_) return 0;
  slot_ = &request;
  request_posted_ = true;
  reply_ready_ = false;
  work_cv_.notify_one();
  done_cv_.wait(lock, [&] { return reply_ready_ || sender_ended_; });
  // Cleared before returning, because the request goes out of scope with the caller.
  slot_ = nullptr;
  if (!reply_ready_) return 0;
  reply_ready_ = false;
  return reply_;
}

void PacketLayer::ReleaseChannel(int channel, uint64_t message) {
  std::lock_guard<std::mutex> lock(window_lock_);
  uint64_t& owner = channel_owner_[static_cast<size_t>(channel)];
  // Only the owning message releases the channel; a call for any other message is ignored. The
  // generation bump wakes senders waiting for the channel.
  if (owner != message) return;
  owner = 0;
  ++purge_generation_;
  window_freed_.notify_all();
}

// Asks the sender thread to purge and transmit on its next round, without posting a request.
void PacketLayer::Kick() {
  std::lock_guard<std::mutex> lock(slot_mutex_);
  kick_ = true;
  work_cv_.notify_one();
}

void PacketLayer::SendDone() {
  {
    std::lock_guard<std::mutex> lock(window_lock_);
    // The batch is no longer in flight, so the next Transmit may take another.
    window_.BatchWritten();
  }
  Kick();  // purge and send the next batch on the sender thread
}

void PacketLayer::SendFailed() {
  // Asked before window_lock_ is taken. BatchFailed puts the batch back to be sent again.
  const bool retry = transport_ != nullptr && transport_->RequestReconnect();
  {
    std::lock_guard<std::mutex> lock(window_lock_);
    window_.BatchFailed();
  }
  // Send the same packets again now rather than when the next request happens to come;
  // a refused reconnect means the session is ending, so nothing is retried then.
  if (retry) Kick();
}

// Sends the last batch again, as after a failure, but does no reconnect.
void PacketLayer::ResendBatch() {
  {
    std::lock_guard<std::mutex> lock(window_lock_);
    window_.BatchFailed();
  }
  Kick();
}

// ---- Sender thread ----

void PacketLayer::SenderLoop() {
  // Order within a round: a control packet still waiting, then the posted request, then purge and
  // transmit if kicked, then queued messages, since any of these may have freed room.
  for (;;) {
    Request* request = nullptr;
    bool kicked = false;
    {
      std::unique_lock<std::mutex> lock(slot_mutex_);
      work_cv_.wait(lock, [&] { return request_posted_ || kick_ || stop_requested_; });
      // Stopping wins over a posted request. The sender_ended_ flag set below then releases that
      // poster with 0.
      if (stop_requested_) break;
      if (request_posted_) request = slot_;  // its poster waits for the reply
      request_posted_ = false;
      kicked = kick_;
      kick_ = false;
    }
    RetryPendingControl();
    if (request != nullptr) HandleRequest(*request);
    if (kicked) {
      Purge();
      Transmit();
    }
    MoveQueuedMessages();
  }
  // Queued messages are dropped on stop. From here on, PostToSender returns 0 at once.
  queued_messages_.clear();
  queued_count_ = 0;
  std::lock_guard<std::mutex> lock(slot_mutex_);
  sender_ended_ = true;
  request_posted_ = false;
  done_cv_.notify_all();
}

// Wakes the poster waiting in PostToSender. Each case of HandleRequest calls this once.
void PacketLayer::Reply(int reply) {
  std::lock_guard<std::mutex> lock(slot_mutex_);
  reply_ = reply;
  reply_ready_ = true;
  done_cv_.notify_all();
}

void PacketLayer::HandleRequest(Request& request) {
  switch (request.kind) {
    case RequestKind::kQueueData: {
      // The reply goes out before Transmit, so the poster does not wait on the transport.
      Reply(AddData(request.data, request.message, request.channel, request.last));
      Transmit();
      return;
    }
    case RequestKind::kQueueMessage: {
      if (run_.gTransportAborted || request.queued == nullptr) return Reply(0);
      queued_messages_.push_back(std::move(request.queued));
      ++queued_count_;
      Reply(1);
      MoveQueuedMessages();
      return;
    }
    case RequestKind::kQueueControl: {
      // There is one pending slot: a newer control packet replaces one that has not yet entered
      // the window.
      if (request.data.size() != PACKET_HEADER_SIZE) return Reply(0);
      std::copy(request.data.begin(), request.data.end(), pending_control_.begin());
      pending_control_full_ = true;
      RetryPendingControl();
      return Reply(1);
    }
    case RequestKind::kAckReceived: {
      PacketHeader ack;
      if (request.data.size() != PACKET_HEADER_SIZE || !ReadPacketHeader(request.data, ack) ||
          ack.Source < 0 || ack.Source >= MAX_PEERS) {
        return Reply(0);
      }
      {
        std::lock_guard<std::mutex> lock(window_lock_);
        int32_t& acked = acked_sequence_out_[static_cast<size_t>(ack.Source)];
        // Acknowledged 40 followed by a late 38 keeps 40.
        acked = std::max(acked, ack.Sequence);  // a late duplicate never moves it back
        PurgeLocked();
      }
      Transmit();
      return Reply(1);
    }
    case RequestKind::kResendRequested: {
      PacketHeader resend;
      if (request.data.size() != PACKET_HEADER_SIZE || !ReadPacketHeader(request.data, resend)) {
        return Reply(0);
      }
      // The reply comes before the window lookup, which releases the receive thread. A sequence no
      // longer in the window sends nothing.
      Reply(1);
      bool found;
      {
        std::lock_guard<std::mutex> lock(window_lock_);
        found = window_.RequestResend(resend.Sequence);
      }
      if (found) Transmit();
      return;
    }
  }
}

int PacketLayer::AddData(std::string_view packet, uint64_t message, int channel, bool last) {
  // The checks run in order: range, channel owner, room. A sequence number is consumed only after
  // these pass.
  if (packet.size() < PACKET_HEADER_SIZE || channel < 0 || channel > MAX_CHANNEL) {
    return SendWindow::kAddInvalid;
  }
  std::lock_guard<std::mutex> lock(window_lock_);
  uint64_t& owner = channel_owner_[static_cast<size_t>(channel)];
  if (owner != 0 && owner != message) return kChannelBusy;
  if (!window_.HasRoom(packet.size())) return SendWindow::kWindowFull;
  // Sequences are taken in window order, so concurrent senders never put a higher sequence
  // on the wire before a lower one.
  Bytes copy(packet);
  StoreI32(copy.data() + PACKET_SEQUENCE_OFFSET, next_sequence_++);
  const SendWindow::AddResult added = window_.Add(std::move(copy));
  if (added != SendWindow::kAdded) return added;
  // A non-last fragment claims the channel and the last one frees it. A three-fragment message 7
  // sets the owner to 7 at fragment 0 and back to 0 at fragment 2. A single-fragment message never
  // claims the channel.
  if (!last) {
    owner = message;
  } else if (owner == message) {
    owner = 0;
    ++purge_generation_;  // the channel is free for the next message
    window_freed_.notify_all();
  }
  return added;
}

void PacketLayer::MoveQueuedMessages() {
  bool added_any = false;
  // The queue is kept in order: work stops at the first full or busy reply. Any other refusal
  // drops the rest of that message.
  while (!queued_messages_.empty()) {
    QueuedMessage& message = *queued_messages_.front();
    while (message.next < message.fragments.size()) {
      const bool last = message.next + 1 == message.fragments.size();
      const int added =
          AddData(message.fragments[message.next], message.id, message.channel, last);
      if (added == SendWindow::kWindowFull || added == kChannelBusy) {
        if (added_any) Transmit();
        return;  // later, when acknowledgements or the channel's owner make room
      }
      if (added != SendWindow::kAdded) break;  // cannot be queued: dropped
      added_any = true;
      ++message.next;
    }
    queued_messages_.pop_front();
    --queued_count_;
  }
  if (added_any) Transmit();
}

void PacketLayer::RetryPendingControl() {
  if (!pending_control_full_) return;
  SendWindow::AddResult result;
  {
    std::lock_guard<std::mutex> lock(window_lock_);
    result = window_.Add(Bytes(pending_control_.data(), pending_control_.size()));
  }
  // With a full window the control packet stays pending for the next round. Any other refusal
  // drops it.
  if (result == SendWindow::kWindowFull) return;
  pending_control_full_ = false;
  if (result == SendWindow::kAdded) Transmit();
}

// ---- Window ----

size_t PacketLayer::PurgeLocked() {
  // The lowest non-zero acknowledgement across peers bounds the purge. If peers acked 40 and 35
  // and the rest 0, Purge gets 35. If no peer has acked, it gets 0.
  int32_t lowest = 0;
  for (int32_t acked : acked_sequence_out_) {
    if (acked != 0 && (lowest == 0 || acked < lowest)) lowest = acked;
  }
  const size_t removed = window_.Purge(lowest);
  if (removed > 0) {
    ++purge_generation_;
    window_freed_.notify_all();
  }
  return removed;
}

void PacketLayer::Purge() {
  std::lock_guard<std::mutex> lock(window_lock_);
  PurgeLocked();
}

void PacketLayer::Transmit() {
  Bytes batch;
  {
    std::lock_guard<std::mutex> lock(window_lock_);
    // TakeBatch gives nothing while the window is empty or a batch is still in flight. The
    // transport is called outside the lock.
    if (!window_.TakeBatch(batch)) return;
  }
  // The batch is marked in flight, so no other transmit runs until SendDone or SendFailed.
  transport_->SendStreamData(batch);
}

bool PacketLayer::FlushSendWindow() {
  // Each round purges, transmits, kicks the sender thread for queued messages and waits up to 100
  // ms for progress. It returns false once flush_timeout has passed with packets or messages left.
  const auto start = Clock::now();
  for (;;) {
    uint64_t generation;
    {
      std::lock_guard<std::mutex> lock(window_lock_);
      if (window_.PacketCount() == 0 && queued_count_ == 0) return true;
      generation = purge_generation_;
    }
    if (Clock::now() - start > options_.flush_timeout) return false;
    Purge();
    if (transport_ != nullptr) Transmit();
    if (queued_count_ > 0) Kick();  // the sender thread moves queued messages into the room
    std::unique_lock<std::mutex> lock(window_lock_);
    window_freed_.wait_for(lock, kFullWindowWait, [&] {
      return purge_generation_ != generation ||
             (window_.PacketCount() == 0 && queued_count_ == 0);
    });
  }
}

int PacketLayer::SendWindowFill() const {
  std::lock_guard<std::mutex> lock(window_lock_);
  // Control packets are left out, and integer division truncates the percentage.
  const size_t data = window_.PacketCount() - window_.ControlCount();
  return static_cast<int>(100 * data / SEND_WINDOW_PACKETS);
}

size_t PacketLayer::SendWindowBytes() const {
  std::lock_guard<std::mutex> lock(window_lock_);
  return window_.TotalBytes();
}

std::chrono::milliseconds PacketLayer::ThrottleWait() const {
  double packets;
  double bytes;
  {
    std::lock_guard<std::mutex> lock(window_lock_);
    packets = static_cast<double>(window_.PacketCount());
    bytes = static_cast<double>(window_.TotalBytes());
  }
  // The wait is the sum of the packet and byte fill fractions, in seconds. Half the packet limit
  // plus a quarter of the byte limit gives 750 ms.
  return std::chrono::milliseconds(std::lround(
      1000.0 * (packets / static_cast<double>(SEND_WINDOW_PACKETS) +
                bytes / static_cast<double>(SEND_WINDOW_BYTES))));
}

bool PacketLayer::ThrottleSender(Event* event) {
  const std::chrono::milliseconds wait = ThrottleWait();
  // With an event, returns whether it was set during the wait. Without one, sleeps the whole time
  // and returns false.
  if (event != nullptr) return event->WaitFor(wait);
  std::this_thread::sleep_for(wait);
  return false;
}

// ---- Receiving ----

bool PacketLayer::FeedPacketStream(std::string_view bytes, int source) {
  // Stamped on every feed, even one that is later refused, so the watchdog counts any arriving
  // data.
  last_receive_ticks_ = NowTicks();
  if (options_.ensure_keep_alive) options_.ensure_keep_alive();
  const ReceivingScope receiving(this);
  // The start-of-feed notice is sent before the source is checked. The callbacks below run with
  // stream_lock_ held.
  if (on_receive_) on_receive_(0, nullptr, 0);

  std::lock_guard<std::mutex> lock(stream_lock_);
  if (stream_closed_ || source < 0 || source >= STREAM_SOURCES) return false;
  return streams_[static_cast<size_t>(source)].Feed(
      bytes, [this](const PacketHeader& header, std::string_view raw_header,
                    std::string_view payload) { return HandlePacket(header, raw_header, payload); });
}

PacketStream::Verdict PacketLayer::HandlePacket(const PacketHeader& header,
                                                std::string_view raw_header,
                                                std::string_view payload) {
  using Verdict = PacketStream::Verdict;
  // Packets from a peer not yet opened are consumed and dropped.
  if (header.Source < 0 || header.Source >= MAX_PEERS) return Verdict::kRejected;
  PeerState& peer = peers_[static_cast<size_t>(header.Source)];
  if (!peer.Open) return Verdict::kHandled;  // consumed and ignored
  if (header.Kind == PACKET_RESEND || header.Kind == PACKET_ACK) {
    const auto kind =
        header.Kind == PACKET_ACK ? RequestKind::kAckReceived : RequestKind::kResendRequested;
    // The raw header is forwarded, and the receive thread waits for the sender thread's verdict.
    return PostToSender(kind, raw_header) == 1 ? Verdict::kHandled : Verdict::kRejected;
  }
  return HandleData(peer, header, payload);
}

PacketStream::Verdict PacketLayer::HandleData(PeerState& peer, const PacketHeader& header,
                                              std::string_view payload) {
  using Verdict = PacketStream::Verdict;
  const int64_t last = peer.LastSequenceIn;
  // Duplicates are dropped without another acknowledgement.
  if (header.Sequence <= last) return Verdict::kHandled;  // duplicate: not acknowledged again
  // With last at 10, sequence 13 asks for a resend from 11 and is rejected; last stays 10.
  if (last != 0 && header.Sequence != last + 1) {
    SendResend(header.Source, static_cast<int32_t>(last + 1));
    return Verdict::kRejected;
  }
  // This advances before the channel and fragment checks below, so a packet rejected by them is
  // not asked for again.
  peer.LastSequenceIn = header.Sequence;

  if (header.Channel < 0 || header.Channel > MAX_CHANNEL) return Verdict::kRejected;
  ReassemblySlot& slot = peer.Reassembly[static_cast<size_t>(header.Channel)];
  if (header.FragmentIndex == 0) {
    // The count bounds what the slot may collect, so it must be one a sender can produce. A
    // first fragment starts a new message: one left unfinished before it (its sender gave
    // up) can never be completed, since a sender keeps a message's fragments together.
    if (header.FragmentCount < 1 || header.FragmentCount > MAX_FRAGMENTS) {
      return Verdict::kRejected;
    }
    slot.FragmentCount = header.FragmentCount;
    slot.LastFragment = 0;
    slot.Buffer.clear();
  } else {
    // A continuation belongs to the message under way: the next index of the same count.
    if (slot.FragmentCount == 0 || header.FragmentIndex != slot.LastFragment + 1 ||
        header.FragmentCount != slot.FragmentCount ||
        header.FragmentIndex >= slot.FragmentCount) {
      return Verdict::kRejected;
    }
    slot.LastFragment = header.FragmentIndex;
  }

  // The acknowledgement is sent only once the fragment fits the message under way, and before the
  // message is complete.
  SendAck(header.Source, header.Sequence);
  slot.Buffer.append(payload);
  if (header.FragmentIndex + 1 == slot.FragmentCount) {
    const Bytes message = cipher_.DecryptMessage(slot.Buffer);
    // The slot is reset before the callback runs; the decrypted message is held in its own buffer.
    slot.FragmentCount = 0;
    slot.LastFragment = 0;
    if (slot.Buffer.capacity() > kKeptSlotCapacity) {
      Bytes().swap(slot.Buffer);
    } else {
      slot.Buffer.clear();
    }
    if (on_receive_) on_receive_(header.Channel, message.data(), message.size());
  }
  return Verdict::kHandled;
}

void PacketLayer::WatchdogLoop() {
  // WaitFor returns true once stop_event_ is set, which ends the loop. While last is 0 nothing has
  // arrived yet, so no time-out applies.
  while (!stop_event_.WaitFor(options_.watchdog_period)) {
    const int64_t last = last_receive_ticks_;
    if (last == 0) continue;
    const auto silent = Clock::now() - Clock::time_point(Clock::duration(last));
    if (silent > options_.receive_timeout) {
      // The session ends and the transport is aborted, and the watchdog then stops for good.
      run_.EndSession(-1, "timeout");
      run_.AbortTransport();
      return;
    }
  }
}

// ---- Pause and stop ----

void PacketLayer::PauseTransport() {
  // Pending data goes out before the worker pauses.
  FlushSendWindow();
  if (transport_ != nullptr) transport_->PauseWorker();
}

void PacketLayer::ResumeTransport() {
  if (transport_ != nullptr) transport_->ResumeWorker();
}

void PacketLayer::StopPacketLayer(bool flush) {
  // Only the first call does the work. The transport is resumed first so a paused worker can carry
  // the flush and the stop.
  if (!running_.exchange(false)) return;
  ResumeTransport();
  if (flush) FlushSendWindow();
  transport_->StopTunnel();
  stop_event_.Set();
  {
    std::lock_guard<std::mutex> lock(slot_mutex_);
    stop_requested_ = true;
    work_cv_.notify_all();
  }
  // Both threads are joined before the completion queue stops and the streams are cleared. Once
  // stream_closed_ is set, later feeds return false.
  sender_.join();
  watchdog_.join();
  transport_->StopCompletionQueue();
  std::lock_guard<std::mutex> lock(stream_lock_);
  for (PacketStream& stream : streams_) stream.Clear();
  stream_closed_ = true;
}

}  // namespace qs
