// The completion queue over real loopback sockets, once per backend of the platform.
#include "core/net/completion_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/net/io_record.h"
#include "tests/support/fakes/test_sockets.h"
#include "tests/support/wait.h"

namespace qs {
namespace {

using namespace std::chrono_literals;
using test::BackendKind;
using test::WaitUntil;

// Every wait on a handler gives up after this long and returns false, so a broken backend fails
// the test instead of hanging it.
constexpr auto kPatience = 20s;  // only reached when something is broken

// Records every handler call; what a handler does beyond that is set per test.
class RecordingHandlers : public CompletionHandlers {
 public:
  enum Kind { kSend, kReceive, kFailed, kTunnel };
  struct Call {
    Kind kind;
    IoRecord* record;
    // For a send or a receive, value holds the byte count. For a failure, it holds the error. For
    // tunnel data, it holds the length.
    int32_t value;  // bytes, or the error of a failure
    std::string tunnel_data;
    // The record is copied at the moment of the call, because once a handler returns the queue may
    // release the record or reuse it in a continuation.
    IoRecord fields;  // the record's fields as the handler received them
  };

  // The handlers in these tests return false only after ContinueIo has taken the record on, and
  // true when they are done with it. A test overrides this default to add its own continuation
  // logic.
  std::function<bool(IoRecord*, int32_t)> on_send = [](IoRecord*, int32_t) { return true; };
  std::function<bool(IoRecord*, int32_t)> on_receive = [](IoRecord*, int32_t) { return true; };

  bool OnSendComplete(IoRecord* record, int32_t bytes) override {
    Note({kSend, record, bytes, {}, *record});
    return on_send(record, bytes);
  }
  bool OnReceiveComplete(IoRecord* record, int32_t bytes) override {
    Note({kReceive, record, bytes, {}, *record});
    return on_receive(record, bytes);
  }
  bool OnIoFailed(IoRecord* record, int32_t error) override {
    Note({kFailed, record, error, {}, *record});
    return true;
  }
  void OnTunnelData(const uint8_t* data, int32_t length) override {
    // Tunnel data arrives without a record, so the bytes themselves are copied.
    Note({kTunnel, nullptr, length,
          std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)), {}});
  }

  // Waits until `count` calls of `kind` have been made; false after kPatience.
  bool WaitFor(Kind kind, size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Because a predicate is given, spurious wake-ups are handled, and the result is the
    // predicate's value when the wait ends, which is false on a time-out.
    return changed_.wait_for(lock, kPatience, [&] { return CountLocked(kind) >= count; });
  }
  std::vector<Call> Calls(Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Call> matching;
    for (const Call& call : calls_) {
      if (call.kind == kind) matching.push_back(call);
    }
    return matching;
  }
  size_t Count(Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CountLocked(kind);
  }
  // Every handler ran on one thread.
  bool OneThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With no calls at all the list is empty, and that also counts as one thread.
    return threads_.size() <= 1;
  }
  // For a test that starts a second worker.
  void ForgetThreads() {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.clear();
  }
  std::thread::id HandlerThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A default thread id is returned when no handler has run yet.
    return threads_.empty() ? std::thread::id{} : threads_.front();
  }

 private:
  void Note(Call call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
    // A thread id is added only when it differs from the last one recorded, so a run of calls on
    // one thread counts once. Calls on threads A, B, A would leave three entries and fail
    // OneThread.
    if (threads_.empty() || threads_.back() != std::this_thread::get_id()) {
      threads_.push_back(std::this_thread::get_id());
    }
    // The notification is sent while the lock is held, so every WaitFor re-checks its count
    // against the call just added.
    changed_.notify_all();
  }
  size_t CountLocked(Kind kind) const {
    size_t n = 0;
    for (const Call& call : calls_) n += call.kind == kind;
    return n;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  std::vector<std::thread::id> threads_;
};

std::string DataOf(const IoRecord* record, int32_t length) {
  return std::string(reinterpret_cast<const char*>(record->data), static_cast<size_t>(length));
}

IoRecord* TunnelChunk(const std::string& bytes) {
  // The done count is set to the full size, which marks the whole chunk as filled before it is
  // posted.
  IoRecord* record = AllocIoRecord(static_cast<int32_t>(bytes.size()));
  std::memcpy(record->data, bytes.data(), bytes.size());
  record->done = static_cast<int32_t>(bytes.size());
  return record;
}

// The tests are parameterised by backend kind, so each test runs once for every backend the
// platform offers.
class CompletionQueueTest : public ::testing::TestWithParam<BackendKind> {
 protected:
  void SetUp() override {
    // A baseline of records in use is taken so that TearDown can show every record the test caused
    // was released, independent of records held elsewhere.
    records_before_ = IoRecordsInUse();
    ASSERT_TRUE(queue_.InitCompletionQueue(sockets_.MakeBackend(GetParam())));
  }
  void TearDown() override {
    // Closing ends every pending operation; its failure frees the record on the worker.
    sockets_.CloseAll();
    EXPECT_TRUE(WaitUntil([&] { return IoRecordsInUse() == records_before_; }))
        << IoRecordsInUse() - records_before_ << " records left";
    queue_.StopCompletionQueue();
    EXPECT_EQ(queue_.WorkerState(), WORKER_NOT_RUNNING);
    // Every handler of the test must have run on the single worker thread.
    EXPECT_TRUE(handlers_.OneThread());
  }
  void OpenPair(SocketHandle& a, SocketHandle& b, bool throttled = false) {
    // Both ends are associated with the queue. The throttled option keeps a sender waiting on a
    // slow reader.
    ASSERT_TRUE(sockets_.OpenPair(a, b, throttled));
    ASSERT_TRUE(queue_.AssociateSocket(a));
    ASSERT_TRUE(queue_.AssociateSocket(b));
  }

  test::TestSockets sockets_;
  RecordingHandlers handlers_;
  CompletionQueue queue_{handlers_};
  int64_t records_before_ = 0;
};

TEST_P(CompletionQueueTest, WriteAndReadCompleteWithTheirRecordsAndByteCounts) {
  SocketHandle a, b;
  OpenPair(a, b);
  std::string received;
  handlers_.on_receive = [&](IoRecord* record, int32_t bytes) {
    record->done += bytes;
    // A short read is continued on the same record. The handler returns true only if the
    // continuation failed, so that the record is freed.
    if (record->done < record->total) return queue_.ContinueIo(record, 0) == nullptr;
    received = DataOf(record, record->done);
    return true;
  };
  IoRecord* read = AllocIoRecord(16);
  read->owner = PEER_LINK;
  ASSERT_TRUE(queue_.StartIo(OP_READ, b, CHANNEL_RECEIVE, nullptr, 16, read));
  // No record is passed, so StartIo provides one for the 16 bytes.
  ASSERT_TRUE(queue_.StartIo(OP_WRITE, a, CHANNEL_SEND, "hello, support!!", 16, nullptr));

  ASSERT_TRUE(handlers_.WaitFor(RecordingHandlers::kSend, 1));
  // The test waits for every record to be released instead of counting receives, because the read
  // may complete in more than one part.
  ASSERT_TRUE(WaitUntil([&] { return IoRecordsInUse() == records_before_; }));
  const auto sends = handlers_.Calls(RecordingHandlers::kSend);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].value, 16);
  const auto receives = handlers_.Calls(RecordingHandlers::kReceive);
  ASSERT_FALSE(receives.empty());
  EXPECT_EQ(receives[0].record, read);
  EXPECT_EQ(received, "hello, support!!");
  EXPECT_EQ(handlers_.Count(RecordingHandlers::kFailed), 0u);
  // Handlers run on the worker thread, never on the thread that started the operation.
  EXPECT_NE(handlers_.HandlerThread(), std::this_thread::get_id());
}

TEST_P(CompletionQueueTest, HandlersSeeTheFieldsTheOperationWasStartedWith) {
  SocketHandle a, b;
  OpenPair(a, b);
  // The write is started on the receive channel, so its completion should reach OnReceiveComplete.
  ASSERT_TRUE(queue_.StartIo(OP_WRITE, a, CHANNEL_RECEIVE, "request!", 8, nullptr));
  ASSERT_TRUE(handlers_.WaitFor(RecordingHandlers::kReceive, 1));
  IoRecord* read = AllocIoRecord(8);
  read->owner = PEER_LINK;
  ASSERT_TRUE(queue_.StartIo(OP_READ, b, CHANNEL_SEND, nullptr, 8, read));
  ASSERT_TRUE(handlers_.WaitFor(RecordingHandlers::kSend, 1));

  // The channel, not the operation, selects the handler.
  const IoRecord write_seen = handlers_.Calls(RecordingHandlers::kReceive)[0].fields;
  EXPECT_EQ(write_seen.socket, a);
  EXPECT_EQ(write_seen.owner, nullptr);
  EXPECT_EQ(write_seen.channel, CHANNEL_RECEIVE);
  EXPECT_EQ(write_seen.operation, OP_WRITE);
  const IoRecord read_seen = handlers_.Calls(RecordingHandlers::kSend)[0].fields;
  EXPECT_EQ(read_seen.socket, b);
  EXPECT_EQ(read_seen.owner, PEER_LINK);
  EXPECT_EQ(read_seen.channel, CHANNEL_SEND);
  EXPECT_EQ(read_seen.operation, OP_READ);
  for (const IoRecord& seen : {write_seen, read_seen}) {
    // The queue does not advance done before a handler runs. Each handler adds the byte count to
    // done itself.
    EXPECT_EQ(seen.done, 0);
    EXPECT_EQ(seen.total, 8);
  }
}

TEST_P(CompletionQueueTest, ReadCompletedInTwoPartsIsContinuedOnTheSameRecord) {
  SocketHandle a, b;
  OpenPair(a, b);
  std::string received;
  handlers_.on_receive = [&](IoRecord* record, int32_t bytes) {
    record->done += bytes;
    if (record->done < record->total) {
      IoRecord* continued = queue_.ContinueIo(record, 0);
      EXPECT_EQ(continued, record);  // the slack covers it: no regrowth
      return continued == nullptr;
    }
    received = DataOf(record, record->done);
    return true;
  };
  ASSERT_TRUE(queue_.StartIo(OP_READ, b, CHANNEL_RECEIVE, nullptr, 10, nullptr));
  // Four bytes are sent, and the test waits until they have completed before it sends the
  // remaining six. This forces the read of 10 bytes to complete in two parts.
  ASSERT_TRUE(sockets_.SendAll(a, "0123"));
  ASSERT_TRUE(handlers_.WaitFor(RecordingHandlers::kReceive, 1));
  ASSERT_TRUE(sockets_.SendAll(a, "456789"));
  ASSERT_TRUE(WaitUntil([&] { return IoRecordsInUse() == records_before_; }));

  const auto receives = handlers_.Calls(RecordingHandlers::kReceive);
  ASSERT_EQ(receives.size(), 2u);
  EXPECT_EQ(receives[0].value, 4);
  EXPECT_EQ(receives[1].value, 6);
  EXPECT_EQ(receives[0].record, receives[1].record);
  EXPECT_EQ(received, "0123456789");
}

TEST_P(CompletionQueueTest, ContinuationPastTheCapacityMovesToAGrownRecord) {
  SocketHandle a, b;
  OpenPair(a, b);
  // More than the slack already transferred, so that growing by the continuation alone would
  // fall short.
  const std::string head(1500, 'h');
  const std::string tail(3000, 't');
  const int32_t whole = static_cast<int32_t>(head.size() + tail.size());
  IoRecord* first = AllocIoRecord(static_cast<int32_t>(head.size()));  // capacity 2500
  std::string received;
  handlers_.on_receive = [&](IoRecord* record, int32_t bytes) {
    if (record != first) {
      // Any record other than the first must hold the whole 4500 bytes.
      EXPECT_GE(record->capacity, whole);
    }
    record->done += bytes;
    if (record->done < whole) {
      // The argument is the number of bytes still owed. After a first part of 1500, that is 3000
      // more, and 4500 is past the first record's capacity.
      return queue_.ContinueIo(record, whole - record->done) == nullptr;
    }
    received = DataOf(record, record->done);
    return true;
  };
  ASSERT_TRUE(queue_.StartIo(OP_READ, b, CHANNEL_RECEIVE, nullptr, 1500, first));
  ASSERT_TRUE(sockets_.SendAll(a, head));
  ASSERT_TRUE(handlers_.WaitFor(RecordingHandlers::kReceive, 1));
  ASSERT_TRUE(sockets_.SendAll(a, tail));
  ASSERT_TRUE(WaitUntil([&] { return IoRecordsInUse() == records_before_; }));

  const auto receives = handlers_.Calls(RecordingHandlers::kReceive);
  ASSERT_GE(receives.size(), 2u);
  // The later parts arrived on a record other than the first one, which shows the transfer moved
  // to a grown record.
  EXPECT_NE(receives.back().record, first);
  EXPECT_EQ(received, head + tail);
}

TEST_P(CompletionQueueTest, LargeWriteIsContinuedUntilAllBytesArrive) {
  SocketHandle a, b;
  OpenPair(a, b, /*throttled=*/true);
  // The payload is 2 MiB (2,097,152 bytes). Each byte depends on its index, so bytes that are lost
  // or reordered change the comparison.
  std::string payload(2 << 20, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 131 >> 3);
  std::atomic<int32_t> written{0};
  handlers_.on_send = [&](IoRecord* record, int32_t bytes) {
    record->done += bytes;
    // A completion of zero bytes ends the write instead of continuing it without progress.
    if (bytes > 0 && record->done < record->total) {
      return queue_.ContinueIo(record, 0) == nullptr;
    }
    // The value is atomic because the worker stores it while the test thread reads it later.
    written = record->done;
    return true;
  };
  ASSERT_TRUE(queue_.StartIo(OP_WRITE, a, CHANNEL_SEND, payload.data(),
                             static_cast<int32_t>(payload.size()), nullptr));
  // A slow reader: the sender keeps waiting for room and runs out of its send time-out.
  std::string received;
  while (received.size() < payload.size()) {
    // The reader takes at most 32768 bytes per step and sleeps 10 ms between steps, which keeps
    // the throttled sender waiting for room.
    const std::string part = sockets_.ReceiveExactly(b, std::min<size_t>(32768, payload.size() - received.size()));
    // An empty part means the receive failed. The loop stops so that the comparisons below report
    // the failure instead of looping forever.
    if (part.empty()) break;
    received += part;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(WaitUntil([&] { return IoRecordsInUse() == records_before_; }));

  EXPECT_EQ(handlers_.Count(RecordingHandlers::kFailed), 0u);
  EXPECT_EQ(written.load(), static_cast<int32_t>(payload.size()));
  // EXPECT_TRUE is used instead of EXPECT_EQ so that a failure does not print two 2 MiB strings.
  EXPECT_TRUE(received == payload);
  const auto sends = handlers_.Calls(RecordingHandlers::kSend);
  // Every completion of the write arrived on the same record, so no regrowth took place.
  for (const auto& send : sends) EXPECT_EQ(send.record, sends[0].record);
#ifndef _WIN32
  // Blocking sends with a time-out return part way: the continuation really ran.
  EXPECT_GT(sends.size(), 1u);
#endif
}

TEST_P(CompletionQueueTest, WritesOnOneSocketArriveInTheOrderTheyWereStarted) {
  SocketHandle a, b;
  OpenPair(a, b);
  std::string expected;
  // Each of the 60 blocks has a different length, starting at "<0" plus 200 x's plus ">", which is
  // 203 bytes. A reordering therefore changes the byte stream.
  for (int i = 0; i < 60; ++i) {
    std::string block = "<";  // appended: gcc 12 -O3 misreads "<" + std::string (-Wrestrict)
    block += std::to_string(i);
    block.append(200 + i, 'x');
    block += '>';
    // The block is destroyed at the end of the iteration, yet the bytes still arrive intact, so
    // StartIo does not keep the caller's buffer.
    expected += block;
    ASSERT_TRUE(queue_.StartIo(OP_WRITE, a, CHANNEL_SEND, block.data(),
                               static_cast<int32_t>(block.size()), nullptr));
  }
  // All the bytes are read before waiting for the 60 send completions.
  EXPECT_EQ(sockets_.ReceiveExactly(b, expected.size()), expected);
  ASSERT_TRUE(handlers_.WaitFor(RecordingHandlers::kSend, 60));
}

TEST_P(CompletionQueueTest, ReadPendingOnASocketWeCloseFails) {
  SocketHandle a, b;
  OpenPair(a, b);
  IoRecord* read = AllocIoRecord(64);
  ASSERT_TRUE(queue_.StartIo(OP_READ, b, CHANNEL_RECEIVE, nullptr, 64, read));
  std::this_thread::sleep_for(50ms);  // let the read get under way
  sockets_.Close(b);
  ASSERT_TRUE(handlers_.WaitFor(RecordingHandlers::kFailed, 1));
  const auto failures = handlers_.Calls(RecordingHandlers::kFailed);
  EXPECT_EQ(failures[0].record, read);
  EXPECT_NE(failures[0].value, 0);  // some system error; Wine and Windows differ in which
  EXPECT_EQ(handlers_.Count(RecordingHandlers::kReceive), 0u);
}

TEST_P(CompletionQueueTest, ReadEndsWithZeroBytesWhenThePeerCloses) {
  SocketHandle a, b;
  OpenPair(a, b);
  ASSERT_TRUE(queue_.StartIo(OP_READ, b, CHANNEL_RECEIVE, nullptr, 64, nullptr));
  sockets_.Close(a);
  ASSERT_TRUE(handlers_.WaitFor(RecordingHandlers::kReceive, 1));
  // A peer that closes ends the read as a receive of zero bytes, not as a failure.
  EXPECT_EQ(handlers_.Calls(RecordingHandlers::kReceive)[0].value, 0);
  EXPECT_EQ(handlers_.Count(RecordingHandlers::kFailed), 0u);
}

// A relay may hold a write's acknowledgement for minutes, so no socket time-out may cut the
// wait, yet a dead connection must not hold it for ever: an operation's own time limit ends
// it, the same on every backend.
TEST_P(CompletionQueueTest, OperationStillWaitingWhenItsTimeLimitPassesFails) {
  SocketHandle a, b;
  OpenPair(a, b);
  IoRecord* silent = AllocIoRecord(16);
  // Nothing is ever written towards a, so only the 100 ms time limit can end this read.
  ASSERT_TRUE(queue_.StartIo(OP_READ, a, CHANNEL_SEND, nullptr, 16, silent, 100ms));
  ASSERT_TRUE(handlers_.WaitFor(RecordingHandlers::kFailed, 1));
  const auto failures = handlers_.Calls(RecordingHandlers::kFailed);
  EXPECT_EQ(failures[0].record, silent);
  EXPECT_EQ(failures[0].value, ERROR_OPERATION_TIMED_OUT);
  EXPECT_EQ(handlers_.Count(RecordingHandlers::kSend), 0u);

  // One that completes within its limit completes as it would without one (the emulation
  // shut the first socket down: another pair).
  SocketHandle c, d;
  OpenPair(c, d);
  ASSERT_TRUE(queue_.StartIo(OP_READ, d, CHANNEL_RECEIVE, nullptr, 4, nullptr, 20s));
  ASSERT_TRUE(sockets_.SendAll(c, "ack!"));
  ASSERT_TRUE(handlers_.WaitFor(RecordingHandlers::kReceive, 1));
  EXPECT_EQ(handlers_.Calls(RecordingHandlers::kReceive)[0].value, 4);
}

TEST_P(CompletionQueueTest, OperationOnAClosedSocketFailsAtOnceOrThroughItsHandler) {
  SocketHandle a, b;
  OpenPair(a, b);
  sockets_.Close(b);
  // A closed socket may be refused at once, or the start may be accepted and then fail through
  // OnIoFailed. Either way the receive handler must never run.
  if (queue_.StartIo(OP_READ, b, CHANNEL_RECEIVE, nullptr, 64, nullptr)) {
    ASSERT_TRUE(handlers_.WaitFor(RecordingHandlers::kFailed, 1));
  }
  EXPECT_EQ(handlers_.Count(RecordingHandlers::kReceive), 0u);
}

TEST_P(CompletionQueueTest, RefusedStartsAndContinuationsFreeTheRecord) {
  SocketHandle a, b;
  OpenPair(a, b);
  // Longer than the record handed in.
  EXPECT_FALSE(queue_.StartIo(OP_WRITE, a, CHANNEL_SEND, nullptr, 2000, AllocIoRecord(10)));
  EXPECT_FALSE(queue_.StartIo(OP_WRITE, a, CHANNEL_SEND, nullptr, -1, nullptr));
  // Nothing left to transfer would be a negative rest.
  IoRecord* overdone = AllocIoRecord(10);
  overdone->socket = a;
  overdone->operation = OP_WRITE;
  overdone->total = 10;
  overdone->done = 11;
  // With 11 bytes done out of 10, the rest would be -1, so the continuation is refused, returns
  // nullptr and frees the record.
  EXPECT_EQ(queue_.ContinueIo(overdone, 0), nullptr);
  EXPECT_EQ(IoRecordsInUse(), records_before_);
}

TEST_P(CompletionQueueTest, PostedTunnelChunksReachTheWorkerInOrderPastUnknownKeys) {
  constexpr int kChunks = 250;  // more than the emulation's FIFO holds
  // The chunks are posted from a thread other than the worker. An ASSERT inside the lambda only
  // ends the lambda, not the test.
  std::thread poster([&] {
    for (int i = 0; i < kChunks; ++i) {
      ASSERT_TRUE(queue_.PostCompletion(0, KEY_TUNNEL_DATA, TunnelChunk("chunk " + std::to_string(i))));
      if (i % 50 == 0) {
        // Every 50th chunk is followed by a posting with the unknown key 7 and no record. The
        // worker must pass over it without losing chunks or stopping.
        ASSERT_TRUE(queue_.PostCompletion(0, 7, nullptr));
      }
    }
  });
  poster.join();
  ASSERT_TRUE(handlers_.WaitFor(RecordingHandlers::kTunnel, kChunks));
  const auto chunks = handlers_.Calls(RecordingHandlers::kTunnel);
  ASSERT_EQ(chunks.size(), static_cast<size_t>(kChunks));
  for (int i = 0; i < kChunks; ++i) EXPECT_EQ(chunks[i].tunnel_data, "chunk " + std::to_string(i));
  // The unknown keys did not stop the worker.
  EXPECT_EQ(queue_.WorkerState(), WORKER_RUNNING);
}

TEST_P(CompletionQueueTest, PausedWorkerHoldsCompletionsUntilResumed) {
  ASSERT_TRUE(queue_.PauseWorker());
  EXPECT_EQ(queue_.WorkerState(), WORKER_PAUSED);
  ASSERT_TRUE(queue_.PostCompletion(0, KEY_TUNNEL_DATA, TunnelChunk("held")));
  // This window is long enough for a running worker to deliver the posted chunk, so a count of
  // zero shows the pause held it.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(handlers_.Count(RecordingHandlers::kTunnel), 0u);

  queue_.ResumeWorker();
  ASSERT_TRUE(handlers_.WaitFor(RecordingHandlers::kTunnel, 1));
  EXPECT_EQ(handlers_.Calls(RecordingHandlers::kTunnel)[0].tunnel_data, "held");
  // Resume without a pause leaves nothing behind: the next pause still holds the worker.
  queue_.ResumeWorker();
  ASSERT_TRUE(queue_.PauseWorker());
  EXPECT_EQ(queue_.WorkerState(), WORKER_PAUSED);
  queue_.ResumeWorker();
}

TEST_P(CompletionQueueTest, StopEndsAPausedWorkerAfterWhatWasQueuedBefore) {
  ASSERT_TRUE(queue_.PauseWorker());
  ASSERT_TRUE(queue_.PostCompletion(0, KEY_TUNNEL_DATA, TunnelChunk("last words")));
  // Stopping a paused worker still delivers what was queued before the stop, and the count is
  // already 1 when StopCompletionQueue returns.
  queue_.StopCompletionQueue();
  EXPECT_EQ(queue_.WorkerState(), WORKER_NOT_RUNNING);
  ASSERT_EQ(handlers_.Count(RecordingHandlers::kTunnel), 1u);
  // Once stopped, the queue refuses both a pause and a new posting.
  EXPECT_FALSE(queue_.PauseWorker());
  EXPECT_FALSE(queue_.PostCompletion(0, KEY_TUNNEL_DATA, nullptr));
  // A stopped queue starts again on a new backend, with a new worker.
  handlers_.ForgetThreads();
  ASSERT_TRUE(queue_.InitCompletionQueue(sockets_.MakeBackend(GetParam())));
  ASSERT_TRUE(queue_.PostCompletion(0, KEY_TUNNEL_DATA, TunnelChunk("again")));
  // The count of two includes the "last words" chunk delivered before the stop.
  ASSERT_TRUE(handlers_.WaitFor(RecordingHandlers::kTunnel, 2));
}

// There is one instance for each backend of the platform, each named by BackendName so that
// failures show which backend broke.
INSTANTIATE_TEST_SUITE_P(Backends, CompletionQueueTest,
                         ::testing::ValuesIn(test::PlatformBackends()),
                         [](const auto& param_info) { return test::BackendName(param_info.param); });

}  // namespace
}  // namespace qs
