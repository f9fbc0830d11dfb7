// The system side of the completion queue: issuing overlapped socket operations and taking
// their completions, in order, from one queue. Implemented by the I/O completion port on Windows
// and by EmulatedCompletionBackend (one thread per operation) everywhere else.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/net/io_record.h"
#include "core/net/socket_port.h"

namespace qs {

// Completion keys. Every socket is associated with KEY_SOCKET.
constexpr int32_t KEY_SOCKET = 0;
constexpr int32_t KEY_PAUSE = 2;
constexpr int32_t KEY_QUIT = 3;
constexpr int32_t KEY_TUNNEL_DATA = 10;

// System error of a wait that timed out (WAIT_TIMEOUT).
constexpr int32_t ERROR_WAIT_TIMEOUT = 258;
// Error of an operation the queue cancelled because its time limit passed (ERROR_TIMEOUT).
constexpr int32_t ERROR_OPERATION_TIMED_OUT = 1460;

struct CompletionEntry {
  IoRecord* record = nullptr;  // null for a time-out and for posts without a record
  int32_t bytes = 0;
  bool success = false;
  int32_t error = 0;  // system error code of a failed operation
  int32_t key = KEY_SOCKET;
};

// Thread-safe: IssueIo and Post are called from any thread, Wait from the one worker.
// Destroying a backend frees the records of completions nobody took; sockets with operations
// still pending must be closed before, so that those operations end.
class CompletionBackend {
 public:
  virtual ~CompletionBackend() = default;
  // Binds a socket to the queue with KEY_SOCKET.
  virtual bool Associate(SocketHandle socket) = 0;
  // Issues record->operation on record->socket for `length` bytes at `at` (inside the record's
  // data area). True when the operation is under way: its completion will be queued. False when
  // it failed at once; the record then stays with the caller.
  virtual bool IssueIo(IoRecord* record, uint8_t* at, int32_t length) = 0;
  virtual bool Post(int32_t bytes, int32_t key, IoRecord* record) = 0;
  // Makes the operation under way on `record` end soon (its completion is still queued, as a
  // failure or as a transfer of what it got). Any thread; for an operation that has completed
  // meanwhile it may end the next operation on the same socket instead.
  virtual void CancelIo(IoRecord* record) = 0;
  // The next completion, or a time-out entry (no success, no record, ERROR_WAIT_TIMEOUT).
  virtual CompletionEntry Wait(std::chrono::milliseconds timeout) = 0;
};

}  // namespace qs
