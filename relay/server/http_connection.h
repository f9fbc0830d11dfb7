// One client connection to the HTTP port: the tunnel form of every relay request.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>
#include <optional>

#include "relay/core/relay_link.h"
#include "relay/server/server_context.h"

namespace qs::relay {

class HttpRequestLink;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// Serves "/req?" + base64 + ":" + number requests one after the other on a kept-alive
// connection: exchanges answer with the base64 record, the stream GET with raw bytes (after
// waiting for some), the POST of a data write once its bytes are queued. Runs on the socket's
// strand. While a request waits in the Relay, the connection and its HttpRequestLink keep each
// other alive; the reply breaks the cycle.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(boost::asio::ip::tcp::socket socket, SourceAddress source,
                 ServerContext& context, ConnectionLimits::Slot slot);
  void Start();

  // Called on the strand by the link of the current request; `stream_bytes` is the length of a
  // stream body (the Relay learns when it went out), none for other replies.
  void Reply(HttpRequestLink* link, HttpResponse response, std::optional<size_t> stream_bytes);
  boost::asio::any_io_executor executor() { return stream_.get_executor(); }
  // Only once the worker threads have ended: closes the connection and ends the request the
  // Relay still holds, which breaks the cycle with its link.
  void CloseAtShutdown() { Close(); }

 private:
  void ReadRequest();
  void OnFirstBytes(const boost::system::error_code& ec, size_t n);
  void ReadRestOfRequest();
  void OnRead(const boost::system::error_code& ec);
  void Handle();
  void SendError(unsigned status);
  void Send(HttpResponse response);
  void OnWritten(const boost::system::error_code& ec);
  void Close();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  SourceAddress source_;
  ServerContext& context_;
  ConnectionLimits::Slot slot_;
  std::shared_ptr<HttpRequestLink> current_;
  bool keep_alive_ = true;
  bool replying_ = false;
  bool closed_ = false;
  std::optional<size_t> stream_bytes_;
  HttpResponse response_;
};

// The Relay's way back to one HTTP request. The first reply wins; later calls are ignored.
class HttpRequestLink final : public RelayLink,
                              public std::enable_shared_from_this<HttpRequestLink> {
 public:
  HttpRequestLink(std::shared_ptr<HttpConnection> connection, const SourceAddress& source,
                  unsigned http_version);

  Transport transport() const override { return Transport::kHttp; }
  const SourceAddress& source() const override { return source_; }
  void SendAnswer(Bytes answer) override;
  void SendWriteAck() override;
  void SendStream(StreamChunk chunk) override;
  void Reject(RejectReason reason) override;

 private:
  void Post(unsigned status, const char* content_type, std::string body,
            std::optional<size_t> stream_bytes);

  const std::shared_ptr<HttpConnection> connection_;
  SourceAddress source_;
  unsigned http_version_;
};

}  // namespace qs::relay
