#include "platform/win32/diag/crash_handler.h"

#include <cstdint>

#include "core/diag/bounded_text.h"
#include "core/diag/exception_text.h"
#include "platform/win32/diag/call_trace.h"

namespace qs {
namespace {

constexpr size_t kNameCapacity = 160;
constexpr size_t kTextCapacity = MAX_CALL_TRACE_DEPTH * (kNameCapacity + 2) + 512;

// Serialises crashes of several threads. Re-entrant, so that a fault inside the filter (a
// broken stack being walked) reaches the box instead of waiting for ever. Lives as long as the
// process: its critical section is never deleted, since a thread may crash while the process
// ends.
class CrashLock {
 public:
  CrashLock() { InitializeCriticalSection(&section_); }
  CrashLock(const CrashLock&) = delete;
  CrashLock& operator=(const CrashLock&) = delete;
  void Enter() { EnterCriticalSection(&section_); }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};
CrashLock gCrashLock;

// Storage of the crash being handled; static, since the heap and the stack of a crashed thread
// may both be short. Guarded by gCrashLock.
uintptr_t gTraceAddresses[MAX_CALL_TRACE_DEPTH];
char gTraceNames[MAX_CALL_TRACE_DEPTH][kNameCapacity];
std::string_view gTraceViews[MAX_CALL_TRACE_DEPTH];
char gDescription[kTextCapacity];
char gBoxText[kTextCapacity + 256];

// Stack of the thread that handles a stack overflow: the faulting thread has too little left
// for the box.
constexpr SIZE_T kHelperStackBytes = 256 * 1024;
constexpr ULONG kOverflowReserveBytes = 64 * 1024;

// The crash a helper thread handles for a faulting thread; guarded by gCrashLock.
struct CrashRequest {
  const EXCEPTION_POINTERS* exception = nullptr;
  DWORD thread_id = 0;
  int choice = IDCANCEL;
};
CrashRequest gRequest;

ExceptionFacts FactsOf(const EXCEPTION_RECORD& record, DWORD thread_id) {
  ExceptionFacts facts;
  facts.code = record.ExceptionCode;
  if (record.NumberParameters >= 2) {
    facts.access_mode = record.ExceptionInformation[0];
    facts.address = record.ExceptionInformation[1];
  }
  facts.thread_id = thread_id;
  return facts;
}

// Describes the exception into gDescription; the caller holds gCrashLock.
std::string_view DescribeCrash(const EXCEPTION_POINTERS& exception, DWORD thread_id) {
  size_t levels = 0;
  if (exception.ContextRecord != nullptr) {
    levels = CaptureCallTrace(*exception.ContextRecord, gTraceAddresses);
  }
  for (size_t i = 0; i < levels; ++i) {
    BoundedText name(gTraceNames[i]);
    AppendCodeAddressName(gTraceAddresses[i], i > 0, name);
    gTraceViews[i] = name.View();
  }
  BoundedText description(gDescription);
  DescribeException(FactsOf(*exception.ExceptionRecord, thread_id), {gTraceViews, levels},
                    description);
  return description.View();
}

// Shows the box for a description in gBoxText; the caller holds gCrashLock.
int AskAboutCrash(std::string_view description) {
  BoundedText text(gBoxText);
  FormatCrashBoxText(description, text);
  return MessageBoxA(nullptr, text.CStr(), "Error", MB_YESNOCANCEL);
}

// Describes gRequest's crash and asks about it; the caller holds gCrashLock.
int HandleRequest() {
  gRequest.choice = AskAboutCrash(DescribeCrash(*gRequest.exception, gRequest.thread_id));
  return gRequest.choice;
}

DWORD WINAPI HandleRequestOnHelperThread(void*) {
  HandleRequest();
  return 0;
}

}  // namespace

void InstallCrashHandler() {
  // Keeps room on the installing (main) thread's stack for the system to reach the filter after
  // that stack overflows.
  ULONG guarantee = kOverflowReserveBytes;
  SetThreadStackGuarantee(&guarantee);
  SetUnhandledExceptionFilter(&CrashFilter);
}

int ShowCrashBox(std::string_view description) {
  gCrashLock.Enter();
  const int choice = AskAboutCrash(description);
  gCrashLock.Leave();
  return choice;
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception) {
  if (exception == nullptr || exception->ExceptionRecord == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  gCrashLock.Enter();
  gRequest = {exception, GetCurrentThreadId(), IDCANCEL};
  if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
    // Only a thread of its own has the stack the box needs; the faulting thread waits for it.
    HANDLE helper =
        CreateThread(nullptr, kHelperStackBytes, &HandleRequestOnHelperThread, nullptr, 0, nullptr);
    if (helper != nullptr) {
      WaitForSingleObject(helper, INFINITE);
      CloseHandle(helper);
    }
  } else {
    HandleRequest();
  }
  const int choice = gRequest.choice;
  gCrashLock.Leave();
  switch (choice) {
    case IDYES:
      return EXCEPTION_CONTINUE_EXECUTION;
    case IDNO:
      return EXCEPTION_EXECUTE_HANDLER;
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
}

}  // namespace qs
