// The completion queue on a Windows I/O completion port with overlapped Winsock calls, and the
// choice between it and the thread-per-operation emulation.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/net/completion_backend.h"
#include "core/net/socket_port.h"
#include "platform/win32/base/dynamic_fn.h"

namespace qs {

// The completion-port functions of KERNEL32, bound by name (systems before NT lack them).
// Immutable after construction.
struct CompletionPortFunctions {
  CompletionPortFunctions();
  bool Complete() const { return create && get && post; }

  DynamicFn<HANDLE WINAPI(HANDLE, HANDLE, ULONG_PTR, DWORD)> create;
  DynamicFn<BOOL WINAPI(HANDLE, LPDWORD, PULONG_PTR, LPOVERLAPPED*, DWORD)> get;
  DynamicFn<BOOL WINAPI(HANDLE, DWORD, ULONG_PTR, LPOVERLAPPED)> post;
  // Cancels one overlapped operation from any thread (Vista on); optional.
  DynamicFn<BOOL WINAPI(HANDLE, LPOVERLAPPED)> cancel;
};

// Thread-safe, as the port is. Owns the port; the destructor frees the records of completions
// still queued and closes it.
class IocpCompletionBackend : public CompletionBackend {
 public:
  // A backend on a new port with concurrency 1, or null when the functions are missing or the
  // port cannot be created.
  static std::unique_ptr<IocpCompletionBackend> Create();
  ~IocpCompletionBackend() override;
  IocpCompletionBackend(const IocpCompletionBackend&) = delete;
  IocpCompletionBackend& operator=(const IocpCompletionBackend&) = delete;

  bool Associate(SocketHandle socket) override;
  bool IssueIo(IoRecord* record, uint8_t* at, int32_t length) override;
  bool Post(int32_t bytes, int32_t key, IoRecord* record) override;
  // CancelIoEx on that one operation; where the system lacks it, the socket is shut down.
  void CancelIo(IoRecord* record) override;
  CompletionEntry Wait(std::chrono::milliseconds timeout) override;

 private:
  IocpCompletionBackend(const CompletionPortFunctions& functions, HANDLE port)
      : functions_(functions), port_(port) {}

  const CompletionPortFunctions functions_;
  const HANDLE port_;
};

// The completion port on NT-family systems whose KERNEL32 has its functions, else the emulation
// over `sockets`. Null when the port functions exist but the port cannot be created.
std::unique_ptr<CompletionBackend> ChooseCompletionBackend(SocketPort& sockets);

// Gives the calling thread above-normal priority; passed to InitCompletionQueue for the worker.
void RaiseWorkerPriority();

}  // namespace qs
