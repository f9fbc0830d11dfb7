// Which completion backend the Windows client runs on, and the run-time binding behind it.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/net/completion_queue.h"
#include "platform/win32/base/dynamic_fn.h"
#include "platform/win32/net/iocp_completion_backend.h"
#include "platform/win32/net/winsock_socket_port.h"
#include "tests/support/wait.h"

namespace qs {
namespace {

// DynamicFn binds a function by module name and function name, and it tests false when either the
// module or the function is absent.
TEST(DynamicFnTest, BindsPresentFunctionsAndStaysEmptyForMissingOnes) {
  DynamicFn<DWORD WINAPI()> tick("KERNEL32.DLL", "GetTickCount");
  ASSERT_TRUE(tick);
  EXPECT_NE(tick(), 0u);
  EXPECT_FALSE((DynamicFn<DWORD WINAPI()>("KERNEL32.DLL", "NoSuchFunctionAnywhere")));
  EXPECT_FALSE((DynamicFn<DWORD WINAPI()>("NOSUCHMODULE.DLL", "GetTickCount")));
}

TEST(BackendChoiceTest, NtSystemsWithCompletionPortsGetThePortBackend) {
  WinsockSocketPort sockets;
  // This requires that the system provides every completion-port function. Only on such a system
  // must the choice be the port backend.
  ASSERT_TRUE(CompletionPortFunctions().Complete());
  std::unique_ptr<CompletionBackend> backend = ChooseCompletionBackend(sockets);
  EXPECT_NE(dynamic_cast<IocpCompletionBackend*>(backend.get()), nullptr);
}

// A handler set that does nothing except note the priority of the thread that delivers tunnel
// data, which is the queue's worker thread.
class PriorityProbe : public CompletionHandlers {
 public:
  bool OnSendComplete(IoRecord*, int32_t) override { return true; }
  bool OnReceiveComplete(IoRecord*, int32_t) override { return true; }
  bool OnIoFailed(IoRecord*, int32_t) override { return true; }
  void OnTunnelData(const uint8_t*, int32_t) override {
    priority = GetThreadPriority(GetCurrentThread());
  }
  // The error-return value stands for "not yet seen". The field is atomic because the worker
  // writes it while the test thread polls it.
  std::atomic<int> priority{THREAD_PRIORITY_ERROR_RETURN};
};

TEST(BackendChoiceTest, WorkerRunsAboveNormalPriority) {
  WinsockSocketPort sockets;
  PriorityProbe probe;
  CompletionQueue queue(probe);
  // RaiseWorkerPriority is handed to the queue with the backend, and the test expects the worker
  // to run at the raised priority.
  ASSERT_TRUE(queue.InitCompletionQueue(ChooseCompletionBackend(sockets), RaiseWorkerPriority));
  // Posting with the tunnel-data key makes the worker call OnTunnelData, which is where the
  // priority is sampled.
  ASSERT_TRUE(queue.PostCompletion(0, KEY_TUNNEL_DATA, AllocIoRecord(0)));
  test::WaitUntil([&] { return probe.priority != THREAD_PRIORITY_ERROR_RETURN; });
  EXPECT_EQ(probe.priority.load(), THREAD_PRIORITY_ABOVE_NORMAL);
}

}  // namespace
}  // namespace qs

#endif  // _WIN32
