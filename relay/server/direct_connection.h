// One client connection to the direct TCP port.
#pragma once

#include <array>
#include <vector>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <memory>

#include "relay/core/relay_link.h"
#include "relay/core/wire.h"
#include "relay/server/server_context.h"

namespace qs::relay {

// Serves one exchange at a time: reads a request at its fixed size, hands it to the Relay and
// writes the answer before reading the next. After a data read request the connection carries
// the read stream until it closes. Every handler runs on the socket's strand; the Relay's calls
// are posted there. Owned by shared references held by its pending handlers and by the Relay.
class DirectConnection final : public RelayLink,
                               public std::enable_shared_from_this<DirectConnection> {
 public:
  DirectConnection(boost::asio::ip::tcp::socket socket, SourceAddress source,
                   ServerContext& context, ConnectionLimits::Slot slot);
  void Start();

  Transport transport() const override { return Transport::kDirect; }
  const SourceAddress& source() const override { return source_; }
  void SendAnswer(Bytes answer) override;
  void SendWriteAck() override;
  void SendStream(StreamChunk chunk) override;
  void Reject(RejectReason reason) override;

 private:
  enum class State { kRequest, kWaiting, kStream, kClosed };

  void ReadRequest();
  void OnRead(const boost::system::error_code& ec, size_t n, bool into_buffer);
  void ReadLanded();
  void OnLanded(const boost::system::error_code& ec, size_t n);
  void OnFramed(RequestFramer::Status status);
  void Dispatch();
  void Write(Bytes bytes, StreamChunk chunk, bool stream);
  void StartNextWrite();
  void OnWritten(const boost::system::error_code& ec, size_t n);
  void WatchStream();
  void SetDeadline(TimePoint deadline);
  void OnTimer();
  uint64_t StreamConfirmed();
  void Close();

  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;
  SourceAddress source_;
  ServerContext& context_;
  ConnectionLimits::Slot slot_;
  RequestFramer framer_;
  TimePoint deadline_ = TimePoint::max();  // none while the Relay holds the request
  // When the request being read must be complete: set by its first byte, kept until it is.
  TimePoint request_deadline_ = TimePoint::max();
  bool timer_set_ = false;
  // Small while the connection only exchanges records (idle clients hold many such); room for
  // a whole batch once it carries data writes. Longer writes are read straight into place.
  std::vector<char> buffer_;
  size_t buffered_begin_ = 0;
  size_t buffered_end_ = 0;
  // Once the connection carries data writes, a request is read with its header in
  // header_landing_ and what follows in data_landing_, so that a data write's bytes arrive where
  // the Relay forwards them from: one read per write and no copy.
  std::array<char, DATA_WRITE_HEADER_LENGTH> header_landing_{};
  Bytes data_landing_;
  State state_ = State::kRequest;
  struct PendingWrite {
    Bytes bytes;        // an answer
    StreamChunk chunk;  // or stream bytes, written from the queue's blocks
    bool stream = false;
  };
  std::deque<PendingWrite> writes_;
  std::vector<boost::asio::const_buffer> gather_;  // the buffers of the write in progress
  bool writing_ = false;
  uint64_t bytes_written_ = 0;  // on this socket, answers and stream alike
  uint64_t stream_base_ = 0;    // bytes_written_ when the read stream began
  uint64_t stream_confirmed_ = 0;  // stream bytes the peer's TCP acknowledged, last we asked
  char watch_byte_ = 0;
};

}  // namespace qs::relay
