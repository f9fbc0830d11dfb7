#include "platform/win32/net/iocp_completion_backend.h"

#include <cstddef>

#include "core/net/emulated_completion_backend.h"
#include "core/net/io_record.h"
#include "platform/win32/net/winsock_socket_port.h"

namespace qs {

static_assert(sizeof(OVERLAPPED) <= IO_OVERLAPPED_SIZE, "IoRecord must hold an OVERLAPPED");
static_assert(alignof(OVERLAPPED) <= alignof(IoRecord), "IoRecord must align an OVERLAPPED");
static_assert(offsetof(IoRecord, overlapped) == 0, "a completion hands back the record address");

namespace {

OVERLAPPED* OverlappedOf(IoRecord* record) { return reinterpret_cast<OVERLAPPED*>(record); }

bool IsNtFamily() {
  // The high bit of the version word is set on the Windows 95 family only.
  return (GetVersion() & 0x80000000u) == 0;
}

}  // namespace

CompletionPortFunctions::CompletionPortFunctions()
    : create("KERNEL32.DLL", "CreateIoCompletionPort"),
      get("KERNEL32.DLL", "GetQueuedCompletionStatus"),
      post("KERNEL32.DLL", "PostQueuedCompletionStatus"),
      cancel("KERNEL32.DLL", "CancelIoEx") {}

std::unique_ptr<IocpCompletionBackend> IocpCompletionBackend::Create() {
  CompletionPortFunctions functions;
  if (!functions.Complete()) return nullptr;
  HANDLE port = functions.create(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (port == nullptr) return nullptr;
  return std::unique_ptr<IocpCompletionBackend>(new IocpCompletionBackend(functions, port));
}

IocpCompletionBackend::~IocpCompletionBackend() {
  DWORD bytes;
  ULONG_PTR key;
  OVERLAPPED* overlapped = nullptr;
  for (;;) {
    overlapped = nullptr;
    functions_.get(port_, &bytes, &key, &overlapped, 0);
    if (overlapped == nullptr) break;
    FreeIoRecord(reinterpret_cast<IoRecord*>(overlapped));
  }
  CloseHandle(port_);
}

bool IocpCompletionBackend::Associate(SocketHandle socket) {
  HANDLE handle = reinterpret_cast<HANDLE>(WinsockSocketPort::Native(socket));
  return functions_.create(handle, port_, KEY_SOCKET, 0) == port_;
}

bool IocpCompletionBackend::IssueIo(IoRecord* record, uint8_t* at, int32_t length) {
  OVERLAPPED* overlapped = OverlappedOf(record);
  ZeroMemory(overlapped, sizeof(OVERLAPPED));
  WSABUF buffer;
  buffer.len = static_cast<ULONG>(length);
  buffer.buf = reinterpret_cast<char*>(at);
  const SOCKET socket = WinsockSocketPort::Native(record->socket);
  int result;
  if (record->operation == OP_WRITE) {
    result = WSASend(socket, &buffer, 1, nullptr, 0, overlapped, nullptr);
  } else if (record->operation == OP_READ) {
    DWORD flags = 0;
    result = WSARecv(socket, &buffer, 1, nullptr, &flags, overlapped, nullptr);
  } else {
    return false;
  }
  // Immediate success also queues a completion on the port.
  return result == 0 || WSAGetLastError() == WSA_IO_PENDING;
}

bool IocpCompletionBackend::Post(int32_t bytes, int32_t key, IoRecord* record) {
  return functions_.post(port_, static_cast<DWORD>(bytes), static_cast<ULONG_PTR>(key),
                         record == nullptr ? nullptr : OverlappedOf(record)) != FALSE;
}

void IocpCompletionBackend::CancelIo(IoRecord* record) {
  const SOCKET socket = WinsockSocketPort::Native(record->socket);
  if (functions_.cancel) {
    // Fails harmlessly (ERROR_NOT_FOUND) when the operation has completed meanwhile.
    functions_.cancel(reinterpret_cast<HANDLE>(socket), OverlappedOf(record));
  } else {
    shutdown(socket, SD_BOTH);
  }
}

CompletionEntry IocpCompletionBackend::Wait(std::chrono::milliseconds timeout) {
  DWORD bytes = 0;
  ULONG_PTR key = KEY_SOCKET;
  OVERLAPPED* overlapped = nullptr;
  const BOOL ok =
      functions_.get(port_, &bytes, &key, &overlapped, static_cast<DWORD>(timeout.count()));
  CompletionEntry entry;
  entry.success = ok != FALSE;
  if (!entry.success) entry.error = static_cast<int32_t>(GetLastError());
  if (!entry.success && overlapped == nullptr) return entry;  // time-out: key is not set
  entry.record = reinterpret_cast<IoRecord*>(overlapped);
  entry.bytes = static_cast<int32_t>(bytes);
  entry.key = static_cast<int32_t>(key);
  return entry;
}

std::unique_ptr<CompletionBackend> ChooseCompletionBackend(SocketPort& sockets) {
  if (!IsNtFamily() || !CompletionPortFunctions().Complete()) {
    return std::make_unique<EmulatedCompletionBackend>(sockets);
  }
  return IocpCompletionBackend::Create();
}

void RaiseWorkerPriority() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
}

}  // namespace qs
