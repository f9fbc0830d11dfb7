// The pool of relay connections the session requests and data streams borrow.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/net/http_client.h"
#include "core/net/socket_port.h"

namespace qs {

constexpr int32_t POOL_SIZE = 16;

// Slot states.
constexpr int32_t CONNECTION_FREE = 0;  // no open handle
constexpr int32_t CONNECTION_IDLE = 1;  // open handle, not lent
constexpr int32_t CONNECTION_LENT = 2;

// Transport markers in PooledConnection::Port: the relay's standard ports name the kind of
// handle a slot holds, whatever port the connection actually went to.
constexpr int32_t DIRECT_PORT = 4663;
constexpr int32_t HTTP_PORT = 80;

// One slot. State is the pool's (under its lock); the other fields belong to the borrower from
// AcquireConnection to ReleaseConnection. Handle changes go through the pool so that
// InterruptLent can reach a borrowed handle from another thread.
struct PooledConnection {
  int32_t State = CONNECTION_FREE;
  int32_t Index = 0;
  // Set when a handle is attached and when it answers; cleared when the slot goes back to the
  // pool idle. A borrower that finds it clear holds a handle that sat idle and that the relay
  // may have closed meanwhile (it ends idle connections).
  bool Fresh = false;
  SocketHandle Handle = INVALID_SOCKET_HANDLE;
  std::unique_ptr<HttpConnection> Http;
  int32_t Port = 0;  // DIRECT_PORT or HTTP_PORT while a handle is attached
  // Set by Interrupt until the slot is lent again: the borrower's exchange fails instead of
  // trying again on a new handle, and a handle attached meanwhile is cut at once.
  std::atomic<bool> Interrupted{false};

  bool HasHandle() const { return Handle != INVALID_SOCKET_HANDLE || Http != nullptr; }
};

// Sixteen slots, lent to one borrower at a time. Thread-safe; lives as long as the connection
// manager that owns it. Closing the pool (ExitConnectionPool) closes every handle and makes
// waiting and later borrowers get none.
class ConnectionPool {
 public:
  explicit ConnectionPool(SocketPort& sockets);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  void InitConnectionPool();
  void ExitConnectionPool();

  // The first idle slot, else the highest-numbered free one; waits while all are lent.
  // Null once the pool is closed.
  PooledConnection* AcquireConnection();
  // Back to idle with an open handle, to free without; wakes one waiting borrower.
  void ReleaseConnection(PooledConnection* connection);

  // Borrower side: attach a newly opened handle, or close and forget the one attached.
  void AttachSocket(PooledConnection& connection, SocketHandle socket);
  void AttachHttp(PooledConnection& connection, std::unique_ptr<HttpConnection> http);
  void CloseHandle(PooledConnection& connection);
  // Any thread: makes the calls under way on a lent slot's handle (or every lent slot's) fail
  // or end, without closing the handles (their borrowers do that). It holds until the slot is
  // released: the borrower's later handles are cut as they are attached.
  void Interrupt(PooledConnection& connection);
  void InterruptLent();

  int32_t CountInState(int32_t state) const;

 private:
  SocketPort& sockets_;
  mutable std::mutex lock_;         // slot states and the closed flag
  std::condition_variable released_;
  std::mutex handle_lock_;          // handle changes against InterruptLent
  std::array<PooledConnection, POOL_SIZE> slots_;
  bool closed_ = false;
};

}  // namespace qs
