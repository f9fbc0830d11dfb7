// Completion queue without system support: each socket operation runs as a blocking call on a
// thread of its own and queues its completion in a bounded FIFO. Operations on one socket run
// one after another in the order they were issued.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "core/net/completion_backend.h"
#include "core/net/socket_port.h"

namespace qs {

constexpr size_t EMULATED_QUEUE_LIMIT = 100;
constexpr size_t EMULATED_OPERATION_LIMIT = 101;
// How long a post waits for room in a full FIFO, and an issue for a free operation slot,
// before looking again.
constexpr std::chrono::milliseconds EMULATED_RETRY_DELAY{250};

// Thread-safe; one lock guards the FIFO and the operation table. The destructor waits for every
// operation thread, so sockets with pending operations must be closed first.
class EmulatedCompletionBackend : public CompletionBackend {
 public:
  explicit EmulatedCompletionBackend(SocketPort& sockets) : sockets_(sockets) {}
  ~EmulatedCompletionBackend() override;
  EmulatedCompletionBackend(const EmulatedCompletionBackend&) = delete;
  EmulatedCompletionBackend& operator=(const EmulatedCompletionBackend&) = delete;

  bool Associate(SocketHandle socket) override;
  bool IssueIo(IoRecord* record, uint8_t* at, int32_t length) override;
  bool Post(int32_t bytes, int32_t key, IoRecord* record) override;
  // The blocking call cannot be ended on its own: the socket is shut down, which ends it (and
  // every later call on that socket).
  void CancelIo(IoRecord* record) override;
  CompletionEntry Wait(std::chrono::milliseconds timeout) override;

 private:
  struct Operation {
    bool in_use = false;
    std::thread thread;
    SocketHandle socket = INVALID_SOCKET_HANDLE;
    Operation* predecessor = nullptr;  // unfinished earlier operation on the same socket
    Operation* successor = nullptr;
    IoRecord* record = nullptr;
    int32_t key = KEY_SOCKET;
    uint8_t* buffer = nullptr;
    int32_t length = 0;
    int32_t operation = 0;
  };

  void RunOperation(Operation& op);
  void Enqueue(const CompletionEntry& entry);

  SocketPort& sockets_;
  std::mutex lock_;
  std::condition_variable queued_;        // an entry was added to the FIFO
  std::condition_variable predecessor_ended_;
  std::deque<CompletionEntry> fifo_;
  std::array<Operation, EMULATED_OPERATION_LIMIT> table_;
  bool closing_ = false;
};

}  // namespace qs
