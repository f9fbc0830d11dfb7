#include "core/net/completion_queue.h"

#include <cstring>
#include <utility>

namespace qs {

bool CompletionQueue::InitCompletionQueue(std::unique_ptr<CompletionBackend> backend,
                                          std::function<void()> prepare_worker) {
  if (backend == nullptr || worker_.joinable()) return false;
  backend_ = std::move(backend);
  prepare_worker_ = std::move(prepare_worker);
  state_ = WORKER_STARTING;
  worker_ = std::thread([this] { CompletionWorker(); });
  return true;
}

void CompletionQueue::StopCompletionQueue() {
  if (!worker_.joinable()) return;
  resume_.Set();
  backend_->Post(0, KEY_QUIT, nullptr);
  worker_.join();
  state_ = WORKER_NOT_RUNNING;
  {
    std::lock_guard<std::mutex> lock(limits_lock_);
    limits_.clear();  // the backend frees what it still holds
  }
  backend_.reset();
  // The resume signal was only meant for a paused worker.
  resume_.Reset();
  paused_.Reset();
}

bool CompletionQueue::AssociateSocket(SocketHandle socket) {
  return backend_ != nullptr && backend_->Associate(socket);
}

bool CompletionQueue::Issue(IoRecord* record, uint8_t* at, int32_t length,
                            std::chrono::milliseconds limit) {
  if (limit.count() > 0) {
    std::lock_guard<std::mutex> lock(limits_lock_);
    limits_.push_back({record, std::chrono::steady_clock::now() + limit, false});
  }
  if (backend_->IssueIo(record, at, length)) return true;
  if (limit.count() > 0) TakeLimit(record);
  return false;
}

bool CompletionQueue::TakeLimit(const IoRecord* record) {
  std::lock_guard<std::mutex> lock(limits_lock_);
  for (auto it = limits_.begin(); it != limits_.end(); ++it) {
    if (it->record == record) {
      const bool cancelled = it->cancelled;
      limits_.erase(it);
      return cancelled;
    }
  }
  return false;
}

void CompletionQueue::CancelOverdue() {
  std::vector<IoRecord*> overdue;
  {
    std::lock_guard<std::mutex> lock(limits_lock_);
    const auto now = std::chrono::steady_clock::now();
    for (TimeLimit& limit : limits_) {
      if (!limit.cancelled && now >= limit.end) {
        limit.cancelled = true;
        overdue.push_back(limit.record);
      }
    }
  }
  // Only this thread delivers completions, so none of these records is handed back meanwhile.
  for (IoRecord* record : overdue) backend_->CancelIo(record);
}

bool CompletionQueue::StartIo(int32_t operation, SocketHandle socket, int32_t channel,
                              const void* source, int32_t length, IoRecord* record,
                              std::chrono::milliseconds limit) {
  if (backend_ == nullptr || length < 0 || (record != nullptr && length > record->capacity)) {
    FreeIoRecord(record);
    return false;
  }
  if (record == nullptr) record = AllocIoRecord(length);
  if (record == nullptr) return false;
  if (source != nullptr) std::memcpy(record->data, source, static_cast<size_t>(length));
  record->channel = channel;
  record->operation = operation;
  record->socket = socket;
  record->done = 0;
  record->total = length;
  if (!Issue(record, record->data, length, limit)) {
    FreeIoRecord(record);
    return false;
  }
  return true;
}

IoRecord* CompletionQueue::ContinueIo(IoRecord* record, int32_t length,
                                      std::chrono::milliseconds limit) {
  if (record == nullptr) return nullptr;
  const int64_t done = record->done;
  const int64_t rest = length == 0 ? int64_t{record->total} - done : int64_t{length};
  const int64_t end = done + rest;
  if (backend_ == nullptr || rest < 0 || done < 0 || done > record->capacity ||
      end > MAX_IO_RECORD_LENGTH) {
    FreeIoRecord(record);
    return nullptr;
  }
  if (end > record->capacity) {
    // Grown to cover the bytes already transferred as well as the continuation.
    IoRecord* grown = GrowIoRecord(record, static_cast<int32_t>(end));
    FreeIoRecord(record);
    if (grown == nullptr) return nullptr;
    record = grown;
  }
  if (!Issue(record, record->data + done, static_cast<int32_t>(rest), limit)) {
    FreeIoRecord(record);
    return nullptr;
  }
  return record;
}

bool CompletionQueue::PostCompletion(int32_t bytes, int32_t key, IoRecord* record) {
  return backend_ != nullptr && backend_->Post(bytes, key, record);
}

bool CompletionQueue::PauseWorker() {
  if (!worker_.joinable() || std::this_thread::get_id() == worker_.get_id()) return false;
  if (!backend_->Post(0, KEY_PAUSE, nullptr)) return false;
  paused_.Wait();
  return true;
}

void CompletionQueue::ResumeWorker() {
  if (state_.load() == WORKER_PAUSED) resume_.Set();
}

void CompletionQueue::CompletionWorker() {
  if (prepare_worker_) prepare_worker_();
  for (;;) {
    state_ = WORKER_RUNNING;
    CancelOverdue();
    const CompletionEntry entry = backend_->Wait(WORKER_WAKE_INTERVAL);
    switch (entry.key) {
      case KEY_SOCKET:
        DeliverSocketCompletion(entry);
        break;
      case KEY_TUNNEL_DATA:
        DeliverTunnelData(entry.record);
        break;
      case KEY_PAUSE:
        state_ = WORKER_PAUSED;
        paused_.Set();
        resume_.Wait();
        break;
      case KEY_QUIT:
        return;
      default:
        break;
    }
  }
}

void CompletionQueue::DeliverSocketCompletion(const CompletionEntry& entry) {
  IoRecord* record = entry.record;
  if (record == nullptr) return;  // a time-out, or a post that carries nothing
  bool free_record = true;
  if (TakeLimit(record)) {
    // Whatever the cancelled operation reported (a backend may see the end of the stream).
    free_record = handlers_.OnIoFailed(record, ERROR_OPERATION_TIMED_OUT);
  } else if (!entry.success) {
    free_record = handlers_.OnIoFailed(record, entry.error);
  } else if (record->channel == CHANNEL_SEND) {
    free_record = handlers_.OnSendComplete(record, entry.bytes);
  } else if (record->channel == CHANNEL_RECEIVE) {
    free_record = handlers_.OnReceiveComplete(record, entry.bytes);
  }
  // A record of no known channel has no handler to keep it: its operation has ended.
  if (free_record) FreeIoRecord(record);
}

void CompletionQueue::DeliverTunnelData(IoRecord* record) {
  if (record == nullptr) return;
  // The handler also tells the tunnel reader that its chunk is consumed, so it is called even
  // for a record whose count is out of range (then with nothing to feed).
  const bool valid = record->done >= 0 && record->done <= record->capacity;
  handlers_.OnTunnelData(record->data, valid ? record->done : 0);
  FreeIoRecord(record);
}

}  // namespace qs
