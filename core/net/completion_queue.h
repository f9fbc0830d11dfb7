// The completion queue: asynchronous socket operations are started from any thread and their
// completions are taken, one after the other, by the single CompletionWorker thread, which calls
// the CompletionHandlers. Tunnel data posted with KEY_TUNNEL_DATA reaches the same thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/event.h"
#include "core/net/completion_backend.h"
#include "core/net/io_record.h"
#include "core/net/socket_port.h"

namespace qs {

// Called on the worker thread only. The socket handlers return true when the worker is to free
// the record; a handler that continues the operation (ContinueIo) returns false.
class CompletionHandlers {
 public:
  virtual ~CompletionHandlers() = default;
  virtual bool OnSendComplete(IoRecord* record, int32_t bytes) = 0;
  virtual bool OnReceiveComplete(IoRecord* record, int32_t bytes) = 0;
  virtual bool OnIoFailed(IoRecord* record, int32_t error) = 0;
  // `length` bytes posted by the tunnel reader; the worker frees their record afterwards.
  virtual void OnTunnelData(const uint8_t* data, int32_t length) = 0;
};

constexpr int32_t WORKER_NOT_RUNNING = 0;
constexpr int32_t WORKER_STARTING = 1;
constexpr int32_t WORKER_RUNNING = 2;
constexpr int32_t WORKER_PAUSED = 3;

// The worker wakes at least this often, even with nothing queued; it is also how late past its
// limit an operation may be cancelled.
constexpr std::chrono::milliseconds WORKER_WAKE_INTERVAL{500};

// Owns the backend and the worker thread from InitCompletionQueue to StopCompletionQueue (or
// destruction). StartIo, ContinueIo, PostCompletion, AssociateSocket, PauseWorker and
// ResumeWorker may be called from any thread in between; Init and Stop from one controlling
// thread. The handlers must outlive the queue.
class CompletionQueue {
 public:
  explicit CompletionQueue(CompletionHandlers& handlers) : handlers_(handlers) {}
  ~CompletionQueue() { StopCompletionQueue(); }
  CompletionQueue(const CompletionQueue&) = delete;
  CompletionQueue& operator=(const CompletionQueue&) = delete;

  // Takes the backend and starts the worker; false when there is no backend (the system queue
  // could not be created) or the queue already runs. `prepare_worker` runs first on the worker
  // thread (the platform raises its priority there).
  bool InitCompletionQueue(std::unique_ptr<CompletionBackend> backend,
                           std::function<void()> prepare_worker = {});
  // Ends the worker (also a paused one) once it has taken everything queued before, then
  // releases the backend.
  void StopCompletionQueue();

  bool AssociateSocket(SocketHandle socket);
  // Starts `operation` for `length` bytes on `socket`. With no record, one of `length` bytes is
  // allocated; `length` bytes are copied from `source` when one is given. On failure the record
  // is freed and false returned. On success the record belongs to the operation.
  // With a `limit` above zero the operation must complete within it: once it has passed, the
  // worker cancels the operation, which then completes as a failure with
  // ERROR_OPERATION_TIMED_OUT. The same on every backend; socket time-outs play no part in it
  // (the completion port ignores them).
  bool StartIo(int32_t operation, SocketHandle socket, int32_t channel, const void* source,
               int32_t length, IoRecord* record,
               std::chrono::milliseconds limit = std::chrono::milliseconds::zero());
  // Issues the record's operation again for `length` bytes (0: the rest, total - done) at
  // data + done, growing the record when that reaches past its capacity, with a new `limit` as
  // StartIo has it. Returns the record now carrying the operation, or null when it could not be
  // issued; in both cases the record passed in is no longer the caller's.
  IoRecord* ContinueIo(IoRecord* record, int32_t length,
                       std::chrono::milliseconds limit = std::chrono::milliseconds::zero());
  bool PostCompletion(int32_t bytes, int32_t key, IoRecord* record);

  // Makes the worker stop taking completions; returns once it has. False when the worker does
  // not run or when called on the worker itself (which would wait for ever).
  bool PauseWorker();
  // Lets a paused worker go on; does nothing otherwise.
  void ResumeWorker();
  int32_t WorkerState() const { return state_.load(); }

 private:
  struct TimeLimit {
    IoRecord* record;
    std::chrono::steady_clock::time_point end;
    bool cancelled;
  };

  void CompletionWorker();
  void DeliverSocketCompletion(const CompletionEntry& entry);
  void DeliverTunnelData(IoRecord* record);
  // Issues `length` bytes at `at` under the record's limit, if it has one.
  bool Issue(IoRecord* record, uint8_t* at, int32_t length, std::chrono::milliseconds limit);
  // Forgets the record's limit; true when the operation was cancelled for having passed it.
  bool TakeLimit(const IoRecord* record);
  // Worker: cancels the operations whose limit has passed.
  void CancelOverdue();

  CompletionHandlers& handlers_;
  std::unique_ptr<CompletionBackend> backend_;
  std::function<void()> prepare_worker_;
  std::thread worker_;
  std::atomic<int32_t> state_{WORKER_NOT_RUNNING};
  Event paused_;
  Event resume_;
  // Operations under way with a time limit. An entry is added before its operation is issued
  // and taken on the worker before its completion is delivered, so a record named here still
  // belongs to its operation.
  std::mutex limits_lock_;
  std::vector<TimeLimit> limits_;
};

}  // namespace qs
