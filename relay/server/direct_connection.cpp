#include "relay/server/direct_connection.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "relay/core/block_pool.h"
#include "relay/server/tcp_progress.h"

namespace qs::relay {

namespace asio = boost::asio;

namespace {
constexpr uint64_t kConfirmEvery = 256 * 1024;
constexpr size_t kRecordBuffer = 64;
// Room for a whole client batch with its header, so that one read takes a data write.
constexpr size_t kWriterBuffer = 16 * 1024 + 128;
}  // namespace

DirectConnection::DirectConnection(asio::ip::tcp::socket socket, SourceAddress source,
                                   ServerContext& context, ConnectionLimits::Slot slot)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      source_(std::move(source)),
      context_(context),
      slot_(std::move(slot)),
      framer_(context.options.relay.max_write),
      buffer_(kRecordBuffer) {}

void DirectConnection::Start() {
  boost::system::error_code ignored;
  socket_.non_blocking(true, ignored);  // writes are tried at once (see StartNextWrite)
  context_.counters.open[static_cast<size_t>(Listener::kDirect)].fetch_add(1);
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->ReadRequest(); });
}

// ---- requests ----

void DirectConnection::ReadRequest() {
  if (state_ != State::kRequest) return;
  if (buffered_begin_ < buffered_end_) {
    size_t used = 0;
    const auto status = framer_.Feed(
        std::string_view(buffer_.data() + buffered_begin_, buffered_end_ - buffered_begin_), used);
    buffered_begin_ += used;
    if (status != RequestFramer::Status::kNeedMore) {
      OnFramed(status);
      return;
    }
  }
  // Between requests the connection may idle; once a request's first byte is in, the whole
  // request must follow within the request time-out, however steadily the rest trickles in.
  if (framer_.AtStart()) {
    request_deadline_ = TimePoint::max();
    SetDeadline(Now() + context_.options.idle_timeout);
  } else {
    if (request_deadline_ == TimePoint::max()) {
      request_deadline_ = Now() + context_.options.request_timeout;
    }
    SetDeadline(request_deadline_);
  }
  auto self = shared_from_this();
  if (framer_.AtStart() && buffer_.size() == kWriterBuffer) {
    ReadLanded();
  } else if (framer_.ReadingData() && framer_.Missing() >= buffer_.size()) {
    socket_.async_read_some(asio::buffer(framer_.Space(), framer_.Missing()),
                            [self](const boost::system::error_code& ec, size_t n) {
                              self->OnRead(ec, n, false);
                            });
  } else {
    socket_.async_read_some(asio::buffer(buffer_),
                            [self](const boost::system::error_code& ec, size_t n) {
                              self->OnRead(ec, n, true);
                            });
  }
}

void DirectConnection::OnRead(const boost::system::error_code& ec, size_t n, bool into_buffer) {
  if (state_ != State::kRequest) return;
  if (ec) {
    Close();
    return;
  }
  if (into_buffer) {
    buffered_begin_ = 0;
    buffered_end_ = n;
    ReadRequest();
    return;
  }
  const auto status = framer_.Commit(n);
  if (status == RequestFramer::Status::kNeedMore) {
    ReadRequest();
  } else {
    OnFramed(status);
  }
}

void DirectConnection::ReadLanded() {
  if (data_landing_.empty()) data_landing_ = TakeBlockStorage(kWriterBuffer - header_landing_.size());
  const std::array<asio::mutable_buffer, 2> landing = {asio::buffer(header_landing_),
                                                        asio::buffer(data_landing_)};
  socket_.async_read_some(landing, [self = shared_from_this()](
                                       const boost::system::error_code& ec, size_t n) {
    self->OnLanded(ec, n);
  });
}

void DirectConnection::OnLanded(const boost::system::error_code& ec, size_t n) {
  if (state_ != State::kRequest) return;
  if (ec) {
    Close();
    return;
  }
  const size_t header = std::min(n, header_landing_.size());
  const size_t behind = n - header;
  const std::string_view header_bytes(header_landing_.data(), header);
  // A data write's header, then bytes of its data only: the data stays where it landed.
  if (header == DATA_WRITE_HEADER_LENGTH && LoadI32(header_landing_.data()) == REQUEST_DATA_WRITE) {
    const int32_t length = LoadI32(header_landing_.data() + DATA_WRITE_LENGTH_OFFSET);
    if (length > 0 && behind <= static_cast<size_t>(length)) {
      size_t used = 0;
      auto status = framer_.Feed(header_bytes, used);
      if (status == RequestFramer::Status::kNeedMore && framer_.ReadingData()) {
        status = framer_.AdoptData(std::move(data_landing_), behind);
        data_landing_.clear();
      }
      if (status == RequestFramer::Status::kNeedMore) {
        ReadRequest();
      } else {
        OnFramed(status);
      }
      return;
    }
  }
  // Anything else is framed from the buffer, as if read there.
  std::copy(header_bytes.begin(), header_bytes.end(), buffer_.begin());
  std::copy_n(data_landing_.begin(), behind, buffer_.begin() + static_cast<ptrdiff_t>(header));
  buffered_begin_ = 0;
  buffered_end_ = n;
  ReadRequest();
}

void DirectConnection::OnFramed(RequestFramer::Status status) {
  if (status == RequestFramer::Status::kComplete) {
    Dispatch();
    return;
  }
  context_.counters.bad_records.fetch_add(1, std::memory_order_relaxed);
  Close();
}

void DirectConnection::Dispatch() {
  deadline_ = TimePoint::max();  // the Relay decides how long the request waits
  request_deadline_ = TimePoint::max();
  const bool read_stream = framer_.code() == REQUEST_DATA_READ;
  if (framer_.code() == REQUEST_DATA_WRITE && buffer_.size() < kWriterBuffer) {
    buffer_.resize(kWriterBuffer);  // this connection carries data writes
  }
  state_ = read_stream ? State::kStream : State::kWaiting;
  if (read_stream) {
    stream_base_ = bytes_written_;
    stream_confirmed_ = 0;
    WatchStream();
  }
  context_.relay.OnRequest(shared_from_this(), framer_.record(), std::move(framer_.data()),
                           Now());
  framer_.Reset();
}

// ---- answers and stream ----

// The Relay calls these under its lock, usually from a handler on this io_context: defer keeps
// the work on the calling thread after the current handler instead of waking another one.
void DirectConnection::SendAnswer(Bytes answer) {
  asio::defer(socket_.get_executor(), [self = shared_from_this(), a = std::move(answer)]() mutable {
    self->Write(std::move(a), StreamChunk(), false);
  });
}

void DirectConnection::SendWriteAck() { SendAnswer(Bytes(WRITE_ACK)); }

void DirectConnection::SendStream(StreamChunk chunk) {
  asio::defer(socket_.get_executor(), [self = shared_from_this(), c = std::move(chunk)]() mutable {
    self->Write(Bytes(), std::move(c), true);
  });
}

void DirectConnection::Reject(RejectReason) {
  asio::defer(socket_.get_executor(), [self = shared_from_this()] { self->Close(); });
}

void DirectConnection::Write(Bytes bytes, StreamChunk chunk, bool stream) {
  if (state_ == State::kClosed) return;
  writes_.push_back({std::move(bytes), std::move(chunk), stream});
  if (!writing_) StartNextWrite();
}

void DirectConnection::StartNextWrite() {
  writing_ = true;
  // A client that stops reading its answers must not hold the connection for ever; a stalled
  // read stream is the Relay's business (it ends the session).
  const PendingWrite& write = writes_.front();
  gather_.clear();
  if (write.stream) {
    for (const auto& part : write.chunk.parts) {
      gather_.push_back(asio::buffer(part.block->data() + part.offset, part.length));
    }
  } else {
    SetDeadline(Now() + context_.options.request_timeout);
    gather_.push_back(asio::buffer(write.bytes));
  }
  // Most writes fit the socket buffer: sent here, they finish without a completion handler
  // going through the scheduler (which would wake another thread for each one).
  boost::system::error_code ec;
  const size_t total = asio::buffer_size(gather_);
  const size_t sent = socket_.send(gather_, 0, ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    ec.clear();
  }
  if (ec || sent == total) {
    OnWritten(ec, sent);
    return;
  }
  size_t skip = sent;
  auto first = gather_.begin();
  for (; skip >= first->size(); ++first) skip -= first->size();
  *first += skip;
  gather_.erase(gather_.begin(), first);
  asio::async_write(socket_, gather_,
                    [self = shared_from_this(), sent](const boost::system::error_code& write_ec,
                                                      size_t n) {
                      self->OnWritten(write_ec, sent + n);
                    });
}

void DirectConnection::OnWritten(const boost::system::error_code& ec, size_t n) {
  writing_ = false;
  if (state_ == State::kClosed) return;
  if (ec) {
    Close();
    return;
  }
  bytes_written_ += n;
  const bool stream = writes_.front().stream;
  writes_.pop_front();
  if (stream) {
    // Asking the kernel costs a system call per chunk; while little is unconfirmed the Relay
    // can wait for a later answer (it asks at the end of the stream in any case).
    if (bytes_written_ - stream_base_ > stream_confirmed_ + kConfirmEvery) {
      stream_confirmed_ = StreamConfirmed();
    }
    context_.relay.OnStreamSent(this, stream_confirmed_, Now());
  } else {
    deadline_ = TimePoint::max();
    if (state_ == State::kWaiting) state_ = State::kRequest;
  }
  if (!writes_.empty()) {
    StartNextWrite();
  } else if (state_ == State::kRequest) {
    ReadRequest();
  }
}

void DirectConnection::WatchStream() {
  // The client sends nothing on its read stream: any byte, or the end, closes it.
  socket_.async_read_some(asio::buffer(&watch_byte_, 1),
                          [self = shared_from_this()](const boost::system::error_code&, size_t) {
                            self->Close();
                          });
}

// Not capped by the completed writes: a write the kernel finished may not have reported yet
// when the stream ends, and its bytes must not be sent twice. (The Relay caps the figure by
// what it handed out.)
uint64_t DirectConnection::StreamConfirmed() {
  const auto acked = TcpBytesAcked(socket_.native_handle());
  if (!acked) return bytes_written_ - stream_base_;
  return *acked > stream_base_ ? *acked - stream_base_ : 0;
}

// ---- time-outs and the end ----

// One timer per connection, moved only when a deadline comes before the time it is set for:
// most requests set and clear deadlines without touching it.
void DirectConnection::SetDeadline(TimePoint deadline) {
  deadline_ = deadline;
  if (timer_set_ && deadline_ >= timer_.expiry()) return;
  timer_set_ = true;
  timer_.expires_at(deadline_);
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (!ec) self->OnTimer();
  });
}

void DirectConnection::OnTimer() {
  timer_set_ = false;
  if (state_ == State::kClosed || deadline_ == TimePoint::max()) return;
  if (Now() < deadline_) {
    SetDeadline(deadline_);
    return;
  }
  context_.counters.timeouts.fetch_add(1, std::memory_order_relaxed);
  Close();
}

void DirectConnection::Close() {
  if (state_ == State::kClosed) return;
  const uint64_t confirmed = state_ == State::kStream ? StreamConfirmed() : 0;
  state_ = State::kClosed;
  boost::system::error_code ignored;
  timer_.cancel();
  socket_.close(ignored);
  context_.counters.open[static_cast<size_t>(Listener::kDirect)].fetch_sub(1);
  slot_.Release();
  context_.relay.OnLinkClosed(this, confirmed, Now());
}

}  // namespace qs::relay
