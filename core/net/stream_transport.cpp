#include "core/net/stream_transport.h"

#include <string>

#include "core/diag/transfer_log.h"


namespace qs {
namespace {

// A partial acknowledgement is completed with reads of this size.
constexpr int32_t kAckContinueLength = 4;

std::string ErrorText(int32_t error) { return " (error " + std::to_string(error) + ")."; }

}  // namespace

// What the log gets from the data stream: failures and the starts of the relay read stream.
// Routine completions are not logged (a long session would fill the log with them), nor are
// stream bytes (they carry typed input).

StreamTransport::StreamTransport(ConnectionManager& manager, RelayExchange& exchange,
                                 SocketPort& sockets, std::function<RelayIdentity()> identity)
    : manager_(manager), exchange_(exchange), sockets_(sockets), identity_(std::move(identity)) {}

StreamTransport::~StreamTransport() { StopCompletionQueue(); }

bool StreamTransport::InitCompletionQueue(std::unique_ptr<CompletionBackend> backend,
                                          std::function<void()> prepare_worker) {
  return queue_.InitCompletionQueue(std::move(backend), std::move(prepare_worker));
}

PooledConnection* StreamTransport::SlotOf(const IoRecord* record) {
  return const_cast<PooledConnection*>(static_cast<const PooledConnection*>(record->owner));
}

void StreamTransport::TuneSocket(SocketHandle socket) {
  sockets_.SetNoDelay(socket, true);
  // The completion port ignores socket time-outs, and on the emulation a receive time-out would
  // cut an acknowledgement the relay legitimately holds: the queue bounds what needs a bound.
  sockets_.SetTimeouts(socket, 0, 0);
}

bool StreamTransport::RequestReconnect() {
  return !stopping_ && manager_.RequestReconnect();
}

PooledConnection* StreamTransport::PrepareDataConnection(bool replace_idle) {
  PooledConnection* slot = manager_.AcquireConnection();
  if (slot == nullptr) return nullptr;
  // The other idle handles sat in the pool as long as the one that failed, or longer.
  if (replace_idle && slot->HasHandle() && !slot->Fresh) manager_.Pool().CloseHandle(*slot);
  if (!slot->HasHandle()) {
    // The hello exchange connects the slot on the way; its answer is not needed.
    Bytes ignored;
    if (!exchange_.ExchangeRequest(*slot, BuildHelloRequest(), ignored, ANSWER_HEADER_LENGTH)) {
      manager_.ReleaseConnection(slot);
      return nullptr;
    }
    if (!slot->HasHandle() && !manager_.ConnectToRelay(*slot)) {
      manager_.ReleaseConnection(slot);
      return nullptr;
    }
  }
  if (slot->Handle != INVALID_SOCKET_HANDLE) {
    queue_.AssociateSocket(slot->Handle);
    TuneSocket(slot->Handle);
  }
  return slot;
}

bool StreamTransport::StartRelayOperation(PooledConnection& slot, int32_t operation,
                                          int32_t channel, std::string_view data,
                                          int32_t length, std::chrono::milliseconds limit) {
  IoRecord* record = AllocIoRecord(length);
  if (record == nullptr) return false;
  record->owner = &slot;
  return queue_.StartIo(operation, slot.Handle, channel, data.empty() ? nullptr : data.data(),
                        length, record, limit);
}

void StreamTransport::DropSlot(PooledConnection* slot) {
  if (slot == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(slots_lock_);
    if (read_slot_ == slot) read_slot_ = nullptr;
    if (send_slot_ == slot) send_slot_ = nullptr;
  }
  manager_.Pool().CloseHandle(*slot);
  manager_.ReleaseConnection(slot);
}

void StreamTransport::FailSend(PooledConnection* slot, bool take_read_down) {
  const bool idle_handle = !slot->Fresh;
  DropSlot(slot);
  PacketSink* layer = layer_;
  if (idle_handle && !stopping_) {
    // The relay closes connections that stay idle: no outage, and the read stream is fine.
    WriteLog("Reused connection: sending the batch again at once on a new one.");
    replace_idle_write_ = true;
    if (layer != nullptr) layer->ResendBatch();
    return;
  }
  if (take_read_down) TakeReadStreamDown();
  if (layer != nullptr) layer->SendFailed();
}

void StreamTransport::TakeReadStreamDown() {
  PooledConnection* read_slot = nullptr;
  {
    std::lock_guard<std::mutex> lock(slots_lock_);
    read_slot = read_slot_;
    read_slot_ = nullptr;
  }
  if (read_slot != nullptr) manager_.Pool().CloseHandle(*read_slot);
}

void StreamTransport::RestartReading(PooledConnection* slot) {
  const bool idle_handle = !slot->Fresh;
  DropSlot(slot);
  if (idle_handle && !stopping_) {
    WriteLog("Reused connection: reading again at once on a new one.");
    StartReading(true);
    return;
  }
  if (RequestReconnect()) BeginReading();
}

void StreamTransport::Feed(const uint8_t* data, int32_t length, int source) {
  PacketSink* layer = layer_;
  if (layer != nullptr && length >= 0) {
    layer->FeedPacketStream(
        std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(length)), source);
  }
}

bool StreamTransport::StartPeerLinkRead() {
  PeerLinkPort* peer = peer_link_;
  if (stopping_ || peer == nullptr || !peer->IsPeerLinkUp()) return false;
  {
    std::lock_guard<std::mutex> lock(slots_lock_);
    if (link_reading_) return true;
    link_reading_ = true;
  }
  IoRecord* record = AllocIoRecord(PEER_READ_LENGTH);
  if (record != nullptr) {
    record->owner = PEER_LINK;
    if (queue_.StartIo(OP_READ, peer->PeerReceiveSocket(), CHANNEL_RECEIVE, nullptr,
                       PEER_READ_LENGTH, record)) {
      return true;
    }
  }
  std::lock_guard<std::mutex> lock(slots_lock_);
  link_reading_ = false;
  return false;
}

bool StreamTransport::SendStreamData(std::string_view batch) {
  PacketSink* layer = layer_;
  const int32_t length = static_cast<int32_t>(batch.size());

  PeerLinkPort* peer = peer_link_;
  if (peer != nullptr && peer->IsPeerLinkUp()) {
    // The peer sends on the link as soon as its end is up: read it too, from whenever it came.
    StartPeerLinkRead();
    IoRecord* record = AllocIoRecord(length);
    if (record != nullptr) {
      record->owner = PEER_LINK;
      if (queue_.StartIo(OP_WRITE, peer->PeerSendSocket(), CHANNEL_SEND, batch.data(), length,
                         record, write_limit_)) {
        return true;
      }
    }
  }

  PooledConnection* slot = PrepareDataConnection(replace_idle_write_.exchange(false));
  if (slot == nullptr) {
    // The layer waits for an outcome of every batch: without one it would never send again.
    if (layer != nullptr) layer->SendFailed();
    return false;
  }
  if (slot->Port == DIRECT_PORT) {
    {
      std::lock_guard<std::mutex> lock(slots_lock_);
      send_slot_ = slot;
    }
    Bytes buffer = BuildDataWriteHeader(identity_(), length);
    buffer.append(batch);
    if (!StartRelayOperation(*slot, OP_WRITE, CHANNEL_SEND, buffer,
                             static_cast<int32_t>(buffer.size()), write_limit_)) {
      WriteLog("Data write of " + std::to_string(length) + " bytes could not be started.");
      FailSend(slot);
      return false;
    }
    return true;
  }
  TunnelPort* tunnel = tunnel_;
  manager_.ReleaseConnection(slot);
  if (tunnel == nullptr) {
    if (layer != nullptr) layer->SendFailed();
    return false;
  }
  // The writer runs from the first batch the tunnel carries (a client in direct mode never
  // opens a tunnel connection).
  tunnel->StartTunnelWriter();
  tunnel->HandToTunnelWriter(batch);
  return true;
}

bool StreamTransport::BeginReading() { return StartReading(false); }

bool StreamTransport::StartReading(bool replace_idle) {
  if (stopping_) return false;
  // The link's stream, when it is up, and the relay's beside it: a peer may send either way
  // until both its ends are up. Each has its own parser in the layer.
  const bool link_read = StartPeerLinkRead();

  PooledConnection* slot = PrepareDataConnection(replace_idle);
  if (slot == nullptr) return link_read;  // the link alone carries the stream
  if (slot->Port != DIRECT_PORT) {
    // The tunnel reader polls on a connection of its own.
    manager_.ReleaseConnection(slot);
    if (TunnelPort* tunnel = tunnel_) {
      tunnel->StartTunnelReader();
      return true;
    }
    return false;
  }
  WriteLog("Begin reading ...");
  {
    std::lock_guard<std::mutex> lock(slots_lock_);
    read_slot_ = slot;
  }
  // The stream itself may stay silent for as long as the peers have nothing to say: only its
  // request has a time limit.
  const Bytes request = BuildIdentityRequest(REQUEST_DATA_READ, identity_());
  if (!StartRelayOperation(*slot, OP_WRITE, CHANNEL_RECEIVE, request,
                           static_cast<int32_t>(request.size()), write_limit_)) {
    WriteLog("The read stream could not be started.");
    DropSlot(slot);
    if (RequestReconnect()) return BeginReading();
    return false;
  }
  manager_.ResetReconnectCount();
  return true;
}

bool StreamTransport::OnSendComplete(IoRecord* record, int32_t bytes) {
  const bool peer_link = record->owner == PEER_LINK;
  PooledConnection* slot = peer_link ? nullptr : SlotOf(record);
  if (bytes == 0) {
    if (peer_link) {
      WriteLog("C2C write: connection closed.");
      if (PeerLinkPort* peer = peer_link_) peer->ClosePeerSocket(CHANNEL_SEND, record->socket);
      if (PacketSink* layer = layer_) layer->SendFailed();
    } else {
      WriteLog(record->operation == OP_WRITE
                   ? std::string("Data write: connection closed.")
                   : "Data write: connection closed after " + std::to_string(record->done) +
                         " bytes of its acknowledgement.");
      FailSend(slot);
    }
    return true;
  }
  if (peer_link) {
    manager_.ResetReconnectCount();
    if (PacketSink* layer = layer_) layer->SendDone();
    return true;
  }
  if (record->operation == OP_WRITE) {
    record->done += bytes;
    if (record->done < record->total) {
      if (queue_.ContinueIo(record, 0, write_limit_) == nullptr) {
        WriteLog("Data write could not be continued.");
        FailSend(slot);
      }
      return false;
    }
    // Written whole: the relay's acknowledgement comes back on the same connection.
    if (!StartRelayOperation(*slot, OP_READ, CHANNEL_SEND, {}, ACK_READ_LENGTH, write_limit_)) {
      WriteLog("Data write: the acknowledgement could not be awaited.");
      FailSend(slot);
    }
    return true;
  }
  record->done += bytes;
  slot->Fresh = true;  // it answered: a later failure is no stale idle handle
  if (record->done >= WRITE_ACK_LENGTH) {
    {
      std::lock_guard<std::mutex> lock(slots_lock_);
      send_slot_ = nullptr;
    }
    manager_.ReleaseConnection(slot);
    manager_.ResetReconnectCount();
    if (PacketSink* layer = layer_) layer->SendDone();
    return true;
  }
  if (queue_.ContinueIo(record, kAckContinueLength, write_limit_) == nullptr) {
    WriteLog("Data write: the acknowledgement could not be read on.");
    FailSend(slot);
  }
  return false;
}

bool StreamTransport::OnReceiveComplete(IoRecord* record, int32_t bytes) {
  manager_.ResetReconnectCount();  // any receive completion counts as traffic
  const bool peer_link = record->owner == PEER_LINK;
  PooledConnection* slot = peer_link ? nullptr : SlotOf(record);
  if (bytes == 0) {
    if (peer_link) {
      WriteLog("C2C read: connection closed.");
      EndPeerLinkRead(record->socket);
    } else {
      WriteLog("Relay read stream: connection closed.");
      RestartReading(slot);
    }
    return true;
  }
  if (peer_link) {
    Feed(record->data, bytes, STREAM_FROM_PEER_LINK);
    {
      std::lock_guard<std::mutex> lock(slots_lock_);
      link_reading_ = false;
    }
    StartPeerLinkRead();  // the next read on the link
    return true;
  }
  if (record->operation == OP_WRITE) {
    record->done += bytes;
    if (record->done < record->total) {
      if (queue_.ContinueIo(record, 0, write_limit_) == nullptr) RestartReading(slot);
      return false;
    }
  } else {
    slot->Fresh = true;  // it answered: a later failure is no stale idle handle
    const int32_t offset = record->done;
    record->done += bytes;
    Feed(record->data + offset, bytes, STREAM_FROM_RELAY);
  }
  if (stopping_ ||
      !StartRelayOperation(*slot, OP_READ, CHANNEL_RECEIVE, {}, RELAY_READ_LENGTH, {})) {
    RestartReading(slot);
  }
  return true;
}

bool StreamTransport::OnIoFailed(IoRecord* record, int32_t error) {
  const int32_t channel = record->channel;
  if (record->owner == PEER_LINK) {
    WriteLog((channel == CHANNEL_SEND ? "C2C write failed" : "C2C read failed") + ErrorText(error));
    // The socket this operation used: the link may have opened another one since.
    if (channel == CHANNEL_SEND) {
      if (PeerLinkPort* peer = peer_link_) {
        peer->ClosePeerSocket(channel, record->socket);
        // The link's read ends with it, so that the link reopens both ways. Only shut down:
        // the read's own failure closes its socket, so that the handle cannot be taken by a
        // socket the link opens before that failure comes through.
        bool link_read;
        {
          std::lock_guard<std::mutex> lock(slots_lock_);
          link_read = link_reading_;
        }
        if (link_read) peer->InterruptPeerSockets();
      }
      if (PacketSink* layer = layer_) layer->SendFailed();
    } else {
      EndPeerLinkRead(record->socket);  // the relay's stream goes on
    }
    return true;
  }
  // Any failed completion is a failure, whatever the code.
  PooledConnection* slot = SlotOf(record);
  if (channel == CHANNEL_SEND) {
    WriteLog("Data write failed" + ErrorText(error));
    FailSend(slot, true);
  } else {
    WriteLog("Relay read stream failed" + ErrorText(error));
    RestartReading(slot);
  }
  return true;
}

void StreamTransport::EndPeerLinkRead(SocketHandle socket) {
  if (PeerLinkPort* peer = peer_link_) peer->ClosePeerSocket(CHANNEL_RECEIVE, socket);
  std::lock_guard<std::mutex> lock(slots_lock_);
  link_reading_ = false;
}

void StreamTransport::OnTunnelData(const uint8_t* data, int32_t length) {
  // Also an empty poll answer: it is traffic to the layer as every receive is (the receive
  // time, the keep-alive start), though it feeds no bytes.
  Feed(data, length, STREAM_FROM_RELAY);
  if (TunnelPort* tunnel = tunnel_) tunnel->TunnelChunkConsumed();
}

void StreamTransport::StopTunnel() {
  if (TunnelPort* tunnel = tunnel_) tunnel->StopTunnel();
}

void StreamTransport::StopCompletionQueue() {
  // Every operation under way must end before the queue can stop: the handlers then close
  // and release their connections without starting new ones.
  stopping_ = true;
  manager_.StopReconnecting();
  {
    std::lock_guard<std::mutex> lock(slots_lock_);
    if (read_slot_ != nullptr) manager_.Pool().Interrupt(*read_slot_);
    if (send_slot_ != nullptr) manager_.Pool().Interrupt(*send_slot_);
  }
  if (PeerLinkPort* peer = peer_link_) peer->InterruptPeerSockets();
  queue_.StopCompletionQueue();
}

}  // namespace qs
