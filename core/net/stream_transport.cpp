#include "core/net/stream_transport.h"

#include <string>

#include "core/diag/transfer_log.h"


namespace qs {
namespace {

// A partial acknowledgement is completed with reads of this size.
constexpr int32_t kAckContinueLength = 4;

}  // namespace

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
  sockets_.SetTimeouts(socket, DATA_SOCKET_TIMEOUT_MS, DATA_SOCKET_TIMEOUT_MS);
}

bool StreamTransport::RequestReconnect() {
  return !stopping_ && manager_.RequestReconnect();
}

PooledConnection* StreamTransport::PrepareDataConnection() {
  WriteLog("Prepare & Get Connection");
  PooledConnection* slot = manager_.AcquireConnection();
  if (slot == nullptr) return nullptr;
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
                                          int32_t length) {
  IoRecord* record = AllocIoRecord(length);
  if (record == nullptr) return false;
  record->owner = &slot;
  return queue_.StartIo(operation, slot.Handle, channel, data.empty() ? nullptr : data.data(),
                        length, record);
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

void StreamTransport::FailSend(PooledConnection* slot) {
  DropSlot(slot);
  if (PacketSink* layer = layer_) layer->SendFailed();
}

void StreamTransport::RestartReading(PooledConnection* slot) {
  DropSlot(slot);
  if (RequestReconnect()) BeginReading();
}

void StreamTransport::Feed(const uint8_t* data, int32_t length) {
  PacketSink* layer = layer_;
  if (layer != nullptr && length > 0) {
    layer->FeedPacketStream(std::string_view(reinterpret_cast<const char*>(data),
                                             static_cast<size_t>(length)));
  }
}

bool StreamTransport::SendStreamData(std::string_view batch) {
  PacketSink* layer = layer_;
  if (TunnelPort* tunnel = tunnel_) tunnel->StartTunnelWriter();
  const int32_t length = static_cast<int32_t>(batch.size());

  PeerLinkPort* peer = peer_link_;
  if (peer != nullptr && peer->IsPeerLinkUp()) {
    IoRecord* record = AllocIoRecord(length);
    if (record != nullptr) {
      record->owner = PEER_LINK;
      if (queue_.StartIo(OP_WRITE, peer->PeerSendSocket(), CHANNEL_SEND, batch.data(), length,
                         record)) {
        return true;
      }
    }
  }

  PooledConnection* slot = PrepareDataConnection();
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
    LogEscapedBytes("Writing: ", buffer);
    if (!StartRelayOperation(*slot, OP_WRITE, CHANNEL_SEND, buffer,
                             static_cast<int32_t>(buffer.size()))) {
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
  tunnel->HandToTunnelWriter(batch);
  return true;
}

bool StreamTransport::BeginReading() {
  WriteLog("Begin reading ...");
  if (stopping_) return false;
  PeerLinkPort* peer = peer_link_;
  if (peer != nullptr && peer->IsPeerLinkUp()) {
    IoRecord* record = AllocIoRecord(PEER_READ_LENGTH);
    if (record != nullptr) {
      record->owner = PEER_LINK;
      {
        std::lock_guard<std::mutex> lock(slots_lock_);
        read_slot_ = nullptr;
        reading_on_peer_link_ = true;
      }
      if (queue_.StartIo(OP_READ, peer->PeerReceiveSocket(), CHANNEL_RECEIVE, nullptr,
                         PEER_READ_LENGTH, record)) {
        return true;
      }
    }
  }

  PooledConnection* slot = PrepareDataConnection();
  if (slot == nullptr) return false;
  if (slot->Port != DIRECT_PORT) {
    // The tunnel reader polls on a connection of its own.
    manager_.ReleaseConnection(slot);
    if (TunnelPort* tunnel = tunnel_) {
      tunnel->StartTunnelReader();
      return true;
    }
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(slots_lock_);
    read_slot_ = slot;
    reading_on_peer_link_ = false;
  }
  // The stream may stay silent for as long as the peers have nothing to say: only the send
  // time-out of the data tuning applies to it.
  sockets_.SetTimeouts(slot->Handle, 0, DATA_SOCKET_TIMEOUT_MS);
  const Bytes request = BuildIdentityRequest(REQUEST_DATA_READ, identity_());
  LogEscapedBytes("Writing: ", request);
  if (!StartRelayOperation(*slot, OP_WRITE, CHANNEL_RECEIVE, request,
                           static_cast<int32_t>(request.size()))) {
    DropSlot(slot);
    if (RequestReconnect()) return BeginReading();
    return false;
  }
  manager_.ResetReconnectCount();
  return true;
}

bool StreamTransport::OnSendComplete(IoRecord* record, int32_t bytes) {
  WriteLog("IOCP Data sent callback called for " + std::to_string(bytes) + " bytes transferred.");
  const bool peer_link = record->owner == PEER_LINK;
  PooledConnection* slot = peer_link ? nullptr : SlotOf(record);
  if (bytes == 0) {
    if (peer_link) {
      if (PeerLinkPort* peer = peer_link_) peer->ClosePeerSocket(CHANNEL_SEND);
      if (PacketSink* layer = layer_) layer->SendFailed();
    } else {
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
      WriteLog("Continue ...");
      if (queue_.ContinueIo(record, 0) == nullptr) FailSend(slot);
      return false;
    }
    // Written whole: the relay's acknowledgement comes back on the same connection.
    if (!StartRelayOperation(*slot, OP_READ, CHANNEL_SEND, {}, ACK_READ_LENGTH)) FailSend(slot);
    return true;
  }
  record->done += bytes;
  WriteLog("Read op.");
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
  if (queue_.ContinueIo(record, kAckContinueLength) == nullptr) FailSend(slot);
  return false;
}

bool StreamTransport::OnReceiveComplete(IoRecord* record, int32_t bytes) {
  WriteLog("IOCP Data read callback called for " + std::to_string(bytes) + " bytes transferred.");
  manager_.ResetReconnectCount();  // any receive completion counts as traffic
  const bool peer_link = record->owner == PEER_LINK;
  PooledConnection* slot = peer_link ? nullptr : SlotOf(record);
  if (bytes == 0) {
    if (peer_link) {
      if (PeerLinkPort* peer = peer_link_) peer->ClosePeerSocket(CHANNEL_RECEIVE);
      if (RequestReconnect()) BeginReading();
    } else {
      RestartReading(slot);
    }
    return true;
  }
  if (peer_link) {
    Feed(record->data, bytes);
    if (!stopping_) BeginReading();
    return true;
  }
  if (record->operation == OP_WRITE) {
    record->done += bytes;
    if (record->done < record->total) {
      if (queue_.ContinueIo(record, 0) == nullptr) RestartReading(slot);
      return false;
    }
  } else {
    const int32_t offset = record->done;
    record->done += bytes;
    Feed(record->data + offset, bytes);
  }
  if (stopping_ ||
      !StartRelayOperation(*slot, OP_READ, CHANNEL_RECEIVE, {}, RELAY_READ_LENGTH)) {
    RestartReading(slot);
  }
  return true;
}

bool StreamTransport::OnIoFailed(IoRecord* record, int32_t error) {
  (void)error;  // any failed completion is a failure, whatever the code
  const int32_t channel = record->channel;
  if (record->owner == PEER_LINK) {
    if (PeerLinkPort* peer = peer_link_) peer->ClosePeerSocket(channel);
  } else {
    DropSlot(SlotOf(record));
  }
  if (channel == CHANNEL_SEND) {
    // The receive stream fails and restarts too, so that both streams reconnect.
    PooledConnection* read_slot = nullptr;
    bool peer_read = false;
    {
      std::lock_guard<std::mutex> lock(slots_lock_);
      read_slot = read_slot_;
      peer_read = reading_on_peer_link_;
      read_slot_ = nullptr;
      reading_on_peer_link_ = false;
    }
    if (read_slot != nullptr) manager_.Pool().CloseHandle(*read_slot);
    if (peer_read) {
      if (PeerLinkPort* peer = peer_link_) peer->ClosePeerSocket(CHANNEL_RECEIVE);
    }
    if (PacketSink* layer = layer_) layer->SendFailed();
  } else if (channel == CHANNEL_RECEIVE) {
    if (RequestReconnect()) BeginReading();
  }
  return true;
}

void StreamTransport::OnTunnelData(const uint8_t* data, int32_t length) {
  Feed(data, length);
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
