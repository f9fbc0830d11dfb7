#include "relay/server/direct_connection.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "relay/server/tcp_progress.h"

namespace qs::relay {

namespace asio = boost::asio;

DirectConnection::DirectConnection(asio::ip::tcp::socket socket, SourceAddress source,
                                   ServerContext& context, ConnectionLimits::Slot slot)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      source_(std::move(source)),
      context_(context),
      slot_(std::move(slot)),
      framer_(context.options.relay.max_write) {}

void DirectConnection::Start() {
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
  const auto& options = context_.options;
  ArmTimer(framer_.AtStart() ? options.idle_timeout : options.request_timeout);
  auto self = shared_from_this();
  if (framer_.ReadingData() && framer_.Missing() >= buffer_.size()) {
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

void DirectConnection::OnFramed(RequestFramer::Status status) {
  if (status == RequestFramer::Status::kComplete) {
    Dispatch();
    return;
  }
  context_.counters.bad_records.fetch_add(1, std::memory_order_relaxed);
  Close();
}

void DirectConnection::Dispatch() {
  timer_.cancel();
  const bool read_stream = framer_.code() == REQUEST_DATA_READ;
  state_ = read_stream ? State::kStream : State::kWaiting;
  Bytes record = framer_.record();
  Bytes data = std::move(framer_.data());
  framer_.Reset();
  if (read_stream) {
    stream_base_ = bytes_written_;
    WatchStream();
  }
  context_.relay.OnRequest(shared_from_this(), record, std::move(data), Now());
}

// ---- answers and stream ----

void DirectConnection::SendAnswer(Bytes answer) {
  asio::post(socket_.get_executor(), [self = shared_from_this(), a = std::move(answer)]() mutable {
    self->Write(std::move(a), false);
  });
}

void DirectConnection::SendWriteAck() { SendAnswer(Bytes(WRITE_ACK)); }

void DirectConnection::SendStream(Bytes chunk) {
  asio::post(socket_.get_executor(), [self = shared_from_this(), c = std::move(chunk)]() mutable {
    self->Write(std::move(c), true);
  });
}

void DirectConnection::Reject(RejectReason) {
  asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Close(); });
}

void DirectConnection::Write(Bytes bytes, bool stream) {
  if (state_ == State::kClosed) return;
  writes_.push_back({std::move(bytes), stream});
  if (!writing_) StartNextWrite();
}

void DirectConnection::StartNextWrite() {
  writing_ = true;
  // A client that stops reading its answers must not hold the connection for ever; a stalled
  // read stream is the Relay's business (it ends the session).
  if (!writes_.front().stream) ArmTimer(context_.options.request_timeout);
  asio::async_write(socket_, asio::buffer(writes_.front().bytes),
                    [self = shared_from_this()](const boost::system::error_code& ec, size_t n) {
                      self->OnWritten(ec, n);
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
    context_.relay.OnStreamSent(this, StreamConfirmed(), Now());
  } else {
    timer_.cancel();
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

uint64_t DirectConnection::StreamConfirmed() {
  const uint64_t sent = bytes_written_ - stream_base_;
  const auto acked = TcpBytesAcked(socket_.native_handle());
  if (!acked) return sent;
  if (*acked <= stream_base_) return 0;
  return std::min(*acked - stream_base_, sent);
}

// ---- time-outs and the end ----

void DirectConnection::ArmTimer(std::chrono::milliseconds after) {
  timer_.expires_after(after);
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (ec || self->state_ == State::kClosed) return;
    self->context_.counters.timeouts.fetch_add(1, std::memory_order_relaxed);
    self->Close();
  });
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
