/*
 * Lends a fixed array of POOL_SIZE slots, each moving between FREE, LENT and IDLE under lock_, and
 * blocks borrowers on released_ while every slot is lent. Handle fields change under a second
 * lock, handle_lock_, so Interrupt can shut down a borrowed socket or abort its HTTP handle from
 * another thread while the borrower uses it. ExitConnectionPool closes the pool once: it wakes
 * waiters, interrupts lent slots and closes idle handles, and ReleaseConnection closes the handle
 * of any slot returned after that.
 */
#include "core/net/connection_pool.h"

namespace qs {

ConnectionPool::ConnectionPool(SocketPort& sockets) : sockets_(sockets) { InitConnectionPool(); }

ConnectionPool::~ConnectionPool() { ExitConnectionPool(); }

void ConnectionPool::InitConnectionPool() {
  std::lock_guard<std::mutex> lock(lock_);
  for (int32_t i = 0; i < POOL_SIZE; ++i) {
    PooledConnection& slot = slots_[static_cast<size_t>(i)];
    slot.Index = i;
    slot.State = CONNECTION_FREE;
    slot.Handle = INVALID_SOCKET_HANDLE;
    slot.Http.reset();
    slot.Port = 0;
  }
  closed_ = false;
}

void ConnectionPool::ExitConnectionPool() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (closed_) return;
    closed_ = true;
  }
  // Waiting borrowers wake, see closed_ and get null.
  released_.notify_all();
  // Borrowers still holding a slot see their handle fail; idle handles are closed here.
  InterruptLent();
  std::lock_guard<std::mutex> lock(lock_);
  for (PooledConnection& slot : slots_) {
    if (slot.State == CONNECTION_IDLE) {
      CloseHandle(slot);
      slot.State = CONNECTION_FREE;
    }
  }
}

PooledConnection* ConnectionPool::AcquireConnection() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    if (closed_) return nullptr;
    PooledConnection* free_slot = nullptr;
    for (PooledConnection& slot : slots_) {
      // An idle slot already holds an open handle, so it is preferred to a free one that needs a
      // new connect.
      if (slot.State == CONNECTION_IDLE) {
        slot.State = CONNECTION_LENT;
        slot.Interrupted = false;
        return &slot;
      }
      // With slots 3 and 7 free and none idle, slot 7 is lent.
      if (slot.State == CONNECTION_FREE) free_slot = &slot;  // the last one wins
    }
    if (free_slot != nullptr) {
      free_slot->State = CONNECTION_LENT;
      free_slot->Interrupted = false;
      return free_slot;
    }
    // Woken by a release or by closing; the loop then checks closed_ and scans again.
    released_.wait(lock);
  }
}

void ConnectionPool::ReleaseConnection(PooledConnection* connection) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (connection != nullptr) {
      // After closing, a returned slot's handle is closed, so it ends FREE rather than IDLE.
      if (closed_) CloseHandle(*connection);
      connection->State = connection->HasHandle() ? CONNECTION_IDLE : CONNECTION_FREE;
      connection->Fresh = false;
    }
  }
  released_.notify_one();
}

void ConnectionPool::AttachSocket(PooledConnection& connection, SocketHandle socket) {
  std::lock_guard<std::mutex> lock(handle_lock_);
  connection.Handle = socket;
  connection.Port = DIRECT_PORT;
  connection.Fresh = true;
  // A slot interrupted before its handle arrived has the new socket shut down at once.
  if (connection.Interrupted) sockets_.Shutdown(socket);
}

void ConnectionPool::AttachHttp(PooledConnection& connection,
                                std::unique_ptr<HttpConnection> http) {
  std::lock_guard<std::mutex> lock(handle_lock_);
  connection.Http = std::move(http);
  connection.Port = HTTP_PORT;
  connection.Fresh = true;
  if (connection.Interrupted && connection.Http != nullptr) connection.Http->Abort();
}

void ConnectionPool::CloseHandle(PooledConnection& connection) {
  SocketHandle socket;
  std::unique_ptr<HttpConnection> http;
  {
    std::lock_guard<std::mutex> lock(handle_lock_);
    socket = connection.Handle;
    connection.Handle = INVALID_SOCKET_HANDLE;
    // The HTTP handle moves into a local, so it is destroyed when the function returns, after
    // handle_lock_ is released.
    http = std::move(connection.Http);
  }
  if (socket != INVALID_SOCKET_HANDLE) sockets_.Close(socket);
}

void ConnectionPool::Interrupt(PooledConnection& connection) {
  std::lock_guard<std::mutex> lock(handle_lock_);
  connection.Interrupted = true;
  if (connection.Handle != INVALID_SOCKET_HANDLE) sockets_.Shutdown(connection.Handle);
  if (connection.Http != nullptr) connection.Http->Abort();
}

void ConnectionPool::InterruptLent() {
  // Wherever both locks are held, lock_ is taken before handle_lock_ (here, in ReleaseConnection
  // and in ExitConnectionPool), one order that keeps them from deadlocking.
  std::lock_guard<std::mutex> state_lock(lock_);
  for (PooledConnection& slot : slots_) {
    if (slot.State == CONNECTION_LENT) Interrupt(slot);
  }
}

int32_t ConnectionPool::CountInState(int32_t state) const {
  std::lock_guard<std::mutex> lock(lock_);
  int32_t count = 0;
  for (const PooledConnection& slot : slots_) count += slot.State == state ? 1 : 0;
  return count;
}

}  // namespace qs
