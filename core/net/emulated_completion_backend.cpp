/*
 * Emulates a completion queue: IssueIo claims a free entry of a fixed operation table, links it
 * behind the last unfinished operation on the same socket, and starts a thread that waits for that
 * predecessor, makes one blocking Send or Receive and enqueues the result. Post enqueues an entry
 * directly, and Wait takes entries in FIFO order. One lock_ guards the table, the links and the
 * FIFO; predecessor_ended_ wakes chained threads and queued_ wakes Wait. A full table and a full
 * FIFO are both waited out by sleeping EMULATED_RETRY_DELAY and looking again.
 */
#include "core/net/emulated_completion_backend.h"

#include <system_error>
#include <utility>

namespace qs {
namespace {

constexpr int32_t ERROR_INVALID_PARAMETER = 87;

}  // namespace

EmulatedCompletionBackend::~EmulatedCompletionBackend() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // With closing_ set, Enqueue pushes past the limit, so operation threads stuck in it can
    // finish and be joined.
    closing_ = true;  // nobody takes entries any more: posts no longer wait for room
  }
  for (Operation& op : table_) {
    if (op.thread.joinable()) op.thread.join();
  }
  // Entries never taken by Wait still have their records freed.
  for (const CompletionEntry& entry : fifo_) FreeIoRecord(entry.record);
}

// Nothing to register, since every operation is a blocking call on its own thread.
bool EmulatedCompletionBackend::Associate(SocketHandle) { return true; }

bool EmulatedCompletionBackend::IssueIo(IoRecord* record, uint8_t* at, int32_t length) {
  std::thread ended;  // the previous thread of a reused slot, joined outside the lock
  {
    std::unique_lock<std::mutex> lock(lock_);
    Operation* slot = nullptr;
    Operation* tail = nullptr;
    for (;;) {
      tail = nullptr;
      for (Operation& op : table_) {
        if (!op.in_use) {
          // The first free entry is taken; the scan continues to find the chain's tail.
          if (slot == nullptr) slot = &op;
        } else if (op.socket == record->socket && op.successor == nullptr) {
          tail = &op;
        }
      }
      if (slot != nullptr) break;
      lock.unlock();
      // Table full: the lock is dropped for the sleep and the scan repeats, recomputing the tail
      // each pass.
      std::this_thread::sleep_for(EMULATED_RETRY_DELAY);
      lock.lock();
    }
    // The finished thread of a reused entry must be moved out first, since assigning to a joinable
    // std::thread calls std::terminate; it is joined after lock_ is released.
    ended = std::move(slot->thread);
    slot->socket = record->socket;
    slot->record = record;
    slot->key = KEY_SOCKET;
    slot->buffer = at;
    slot->length = length;
    slot->operation = record->operation;
    slot->predecessor = tail;
    slot->successor = nullptr;
    // The thread reads its slot under the lock, so it starts on a complete entry.
    try {
      slot->thread = std::thread([this, slot] { RunOperation(*slot); });
    } catch (const std::system_error&) {
      lock.unlock();
      if (ended.joinable()) ended.join();
      return false;
    }
    // Marked in use and linked only after the thread exists; the thread cannot read its entry
    // before this lock is released.
    slot->in_use = true;
    if (tail != nullptr) tail->successor = slot;
  }
  if (ended.joinable()) ended.join();
  return true;
}

void EmulatedCompletionBackend::RunOperation(Operation& op) {
  SocketHandle socket;
  IoRecord* record;
  int32_t key, length, operation;
  uint8_t* buffer;
  {
    std::unique_lock<std::mutex> lock(lock_);
    // The predecessor clears this link when it ends, after its completion was queued.
    predecessor_ended_.wait(lock, [&] { return op.predecessor == nullptr; });
    socket = op.socket;
    record = op.record;
    key = op.key;
    buffer = op.buffer;
    length = op.length;
    operation = op.operation;
  }
  // Used when the operation is neither OP_WRITE nor OP_READ: no call is made and result stays -1.
  int32_t error = ERROR_INVALID_PARAMETER;
  int32_t result = -1;
  if (operation == OP_WRITE) {
    result = sockets_.Send(socket, buffer, length, error);
  } else if (operation == OP_READ) {
    result = sockets_.Receive(socket, buffer, length, error);
  }
  CompletionEntry entry;
  entry.record = record;
  // A result of 0 is a success with 0 bytes; -1 is a failure carrying the error and 0 bytes.
  entry.bytes = result > 0 ? result : 0;
  entry.success = result >= 0;
  entry.error = result >= 0 ? 0 : error;
  entry.key = key;
  // Queued before the successor is released, so completions of one socket reach the FIFO in issue
  // order.
  Enqueue(entry);

  std::lock_guard<std::mutex> lock(lock_);
  if (op.successor != nullptr) op.successor->predecessor = nullptr;
  op.successor = nullptr;
  op.in_use = false;
  // notify_all because threads waiting on different predecessors share this condition variable.
  predecessor_ended_.notify_all();
}

void EmulatedCompletionBackend::CancelIo(IoRecord* record) {
  SocketHandle socket = INVALID_SOCKET_HANDLE;
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (const Operation& op : table_) {
      if (op.in_use && op.record == record) socket = op.socket;
    }
  }
  if (socket != INVALID_SOCKET_HANDLE) sockets_.Shutdown(socket);
}

bool EmulatedCompletionBackend::Post(int32_t bytes, int32_t key, IoRecord* record) {
  CompletionEntry entry;
  entry.record = record;
  entry.bytes = bytes;
  entry.success = true;
  entry.key = key;
  Enqueue(entry);
  return true;
}

void EmulatedCompletionBackend::Enqueue(const CompletionEntry& entry) {
  std::unique_lock<std::mutex> lock(lock_);
  // A full FIFO makes the producer sleep and retry; once closing_ is set the limit no longer
  // applies.
  while (fifo_.size() >= EMULATED_QUEUE_LIMIT && !closing_) {
    lock.unlock();
    std::this_thread::sleep_for(EMULATED_RETRY_DELAY);
    lock.lock();
  }
  fifo_.push_back(entry);
  queued_.notify_one();
}

CompletionEntry EmulatedCompletionBackend::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(lock_);
  // On timeout the entry carries ERROR_WAIT_TIMEOUT with its other fields left at their defaults,
  // and nothing is taken from the FIFO.
  if (!queued_.wait_for(lock, timeout, [&] { return !fifo_.empty(); })) {
    CompletionEntry timed_out;
    timed_out.error = ERROR_WAIT_TIMEOUT;
    return timed_out;
  }
  CompletionEntry entry = fifo_.front();
  fifo_.pop_front();
  return entry;
}

}  // namespace qs
