/*
 * Runs one HTTP connection as a loop. It waits up to the idle time-out for a request's first
 * bytes, then parses the rest under the request time-out and the size limits. It checks the tunnel
 * target and hands the record and body to the Relay, with no deadline while the Relay holds them.
 * The Relay answers through an HttpRequestLink, which builds the response on the caller's thread
 * and defers it to this connection's executor, where Reply accepts only the first reply of the
 * current link. Once the response is written, the Relay is told how much stream went out and that
 * the link ended, and the connection either reads the next request or closes.
 */
#include "relay/server/http_connection.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/defer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "core/codec/base64.h"
#include "relay/core/http_target.h"
#include "relay/server/http_limits.h"

namespace qs::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// The first read after an idle wait; a whole tunnel request usually fits.
constexpr size_t kFirstRead = 2048;

// The cache headers tell intermediaries not to store or reuse tunnel replies; Content-Length is
// filled in later by prepare_payload in Send.
HttpResponse MakeResponse(unsigned status, unsigned version, const char* content_type,
                          std::string body) {
  HttpResponse response{static_cast<http::status>(status), version};
  response.set(http::field::server, "quillscope-relay");
  response.set(http::field::content_type, content_type);
  response.set(http::field::cache_control, "no-cache, no-store");
  response.set(http::field::pragma, "no-cache");
  response.body() = std::move(body);
  return response;
}

// The switch has no default, so the trailing 500 is what an out-of-range enumerator value gets.
unsigned StatusFor(RejectReason reason) {
  switch (reason) {
    case RejectReason::kProtocol: return 400;
    case RejectReason::kUnknownIdentity: return 404;
    case RejectReason::kReplaced: return 409;
    case RejectReason::kSessionEnded: return 410;
    case RejectReason::kOverloaded: return 503;
  }
  return 500;
}

}  // namespace

HttpConnection::HttpConnection(asio::ip::tcp::socket socket, SourceAddress source,
                               ServerContext& context, ConnectionLimits::Slot slot)
    : stream_(std::move(socket)),
      source_(std::move(source)),
      context_(context),
      slot_(std::move(slot)) {}

void HttpConnection::Start() {
  // Close subtracts this count exactly once, since it is guarded by closed_.
  context_.counters.open[static_cast<size_t>(Listener::kHttp)].fetch_add(1);
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadRequest(); });
}

// Between requests the connection may idle for the idle time-out; the request itself, from its
// first byte to the end of its body, must arrive within the request time-out. (The stream's
// time-out bounds a whole read, not the pause between two bytes.)
void HttpConnection::ReadRequest() {
  // A beast parser handles one message, so each request gets a fresh one, which also discards the
  // body Handle moved out of the last.
  parser_.emplace();
  // The body limit is max_write plus HTTP_BODY_SLACK: with max_write 16044, a POST body over 20140
  // bytes fails with body_limit and gets 413.
  LimitParser(*parser_, context_.options.http_max_header, context_.options.relay.max_write);
  // Pipelined bytes left over from the last parse skip the idle wait and go straight to the
  // request time-out.
  if (buffer_.size() > 0) {  // the next request began behind the last one
    ReadRestOfRequest();
    return;
  }
  // The idle time-out covers only this first read; kFirstRead reserves 2048 bytes of buffer for
  // it.
  stream_.expires_after(context_.options.idle_timeout);
  stream_.async_read_some(buffer_.prepare(kFirstRead),
                          [self = shared_from_this()](const boost::system::error_code& ec,
                                                      size_t n) { self->OnFirstBytes(ec, n); });
}

void HttpConnection::OnFirstBytes(const boost::system::error_code& ec, size_t n) {
  // Close may have run at shutdown while the read was pending.
  if (closed_) return;
  if (ec) {
    if (ec == beast::error::timeout) {
      context_.counters.timeouts.fetch_add(1, std::memory_order_relaxed);
    }
    // Any failure before the first byte, including an orderly EOF, closes without a reply.
    Close();
    return;
  }
  // Committing makes the n bytes readable, so the parser started next sees them first.
  buffer_.commit(n);
  ReadRestOfRequest();
}

void HttpConnection::ReadRestOfRequest() {
  // Restarted here, the request time-out runs from the first byte to the end of the body, because
  // the stream's expiry bounds the whole async_read.
  stream_.expires_after(context_.options.request_timeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                     self->OnRead(ec);
                   });
}

void HttpConnection::OnRead(const boost::system::error_code& ec) {
  if (closed_) return;
  if (!ec) {
    Handle();
  } else if (ec == beast::error::timeout) {
    context_.counters.timeouts.fetch_add(1, std::memory_order_relaxed);
    Close();
  } else if (ec == http::error::header_limit) {
    SendError(431);
  } else if (ec == http::error::body_limit) {
    SendError(413);
  } else if (ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
             ec != http::error::end_of_stream && ec != http::error::partial_message) {
    SendError(400);
  } else {
    Close();  // the client went away (or only probed the port)
  }
}

void HttpConnection::Handle() {
  auto& request = parser_->get();
  // keep_alive() follows the version and Connection header, for example false for HTTP/1.0 without
  // keep-alive; Send narrows it further.
  keep_alive_ = request.keep_alive();
  const std::string_view target(request.target().data(), request.target().size());
  const HttpMethod method = request.method() == http::verb::get    ? HttpMethod::kGet
                            : request.method() == http::verb::post ? HttpMethod::kPost
                                                                   : HttpMethod::kOther;
  Bytes record;
  // CheckTunnelRequest returns a nonzero status to refuse; otherwise it has filled record.
  if (const unsigned refusal =
          CheckTunnelRequest(method, target, context_.options.http_max_target, record)) {
    return SendError(refusal);
  }
  // The link holds this connection and current_ holds the link, so each keeps the other alive
  // until OnWritten or Close moves current_ out.
  current_ = std::make_shared<HttpRequestLink>(shared_from_this(), source_, request.version());
  stream_.expires_never();  // the Relay decides how long the request waits
  // Moving the body avoids copying a data write of up to max_write bytes.
  Bytes body = std::move(request.body());
  context_.relay.OnRequest(current_, record, std::move(body), Now());
}

void HttpConnection::Reply(HttpRequestLink* link, HttpResponse response,
                           std::optional<size_t> stream_bytes) {
  // Drops a second reply, a reply after close, and a late reply from an earlier request's link,
  // which no longer matches current_.
  if (closed_ || replying_ || link != current_.get()) return;
  stream_bytes_ = stream_bytes;
  Send(std::move(response));
}

void HttpConnection::SendError(unsigned status) {
  context_.counters.http_errors.fetch_add(1, std::memory_order_relaxed);
  keep_alive_ = false;
  // The fallback 11 is HTTP/1.1 in beast's version encoding.
  const unsigned version = parser_ ? parser_->get().version() : 11;
  Send(MakeResponse(status, version, "text/plain",
                    std::string(http::obsolete_reason(static_cast<http::status>(status))) + "\n"));
}

void HttpConnection::Send(HttpResponse response) {
  replying_ = true;
  response_ = std::move(response);
  // Only a 200 keeps the connection; for example, a 404 closes it after writing even if the client
  // asked for keep-alive.
  response_.keep_alive(keep_alive_ && response_.result() == http::status::ok);
  response_.prepare_payload();
  // The write is bounded too, so a client that stops reading cannot hold the connection.
  stream_.expires_after(context_.options.request_timeout);
  http::async_write(stream_, response_,
                    [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                      self->OnWritten(ec);
                    });
}

void HttpConnection::OnWritten(const boost::system::error_code& ec) {
  replying_ = false;
  // Moving current_ out releases the link, and its reference to this connection, when the handler
  // returns.
  const auto link = std::move(current_);
  const auto sent = stream_bytes_;
  stream_bytes_.reset();
  if (link) {
    // A stream body that went out whole counts as received: a client whose connection breaks
    // in the middle of a reply polls again and the packet layer asks for what it lacks.
    if (!ec && sent) context_.relay.OnStreamSent(link.get(), *sent, Now());
    // On success a stream reply reports its byte count; a failed write or a non-stream reply
    // reports 0.
    context_.relay.OnLinkClosed(link.get(), ec ? 0 : sent.value_or(0), Now());
  }
  // If Close ran during the write, it already reported the link, so link was empty above.
  if (closed_) return;
  if (ec || !response_.keep_alive()) {
    Close();
    return;
  }
  ReadRequest();
}

void HttpConnection::Close() {
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ignored;
  // Shutdown errors are ignored because the peer may already be gone.
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stream_.close();
  // Ending a request the Relay still holds breaks the cycle with its link.
  if (auto link = std::move(current_)) context_.relay.OnLinkClosed(link.get(), 0, Now());
  context_.counters.open[static_cast<size_t>(Listener::kHttp)].fetch_sub(1);
  slot_.Release();
}

// ---- the link of one request ----

HttpRequestLink::HttpRequestLink(std::shared_ptr<HttpConnection> connection,
                                 const SourceAddress& source, unsigned http_version)
    : connection_(std::move(connection)), source_(source), http_version_(http_version) {}

void HttpRequestLink::Post(unsigned status, const char* content_type, std::string body,
                           std::optional<size_t> stream_bytes) {
  // defer never runs the handler inline, so Reply always runs on the connection's executor; the
  // captured self keeps the link alive until then.
  asio::defer(connection_->executor(),
             [self = shared_from_this(),
              response = MakeResponse(status, http_version_, content_type, std::move(body)),
              stream_bytes]() mutable {
               self->connection_->Reply(self.get(), std::move(response), stream_bytes);
             });
}

void HttpRequestLink::SendAnswer(Bytes answer) {
  Post(200, "text/plain", Base64Encode(answer), std::nullopt);
}

void HttpRequestLink::SendWriteAck() { Post(200, "text/plain", "OK", std::nullopt); }

void HttpRequestLink::SendStream(StreamChunk chunk) {
  // Flatten joins the chunk into one body; chunk.size goes along so OnWritten can report how much
  // stream went out.
  Post(200, "application/octet-stream", chunk.Flatten(), chunk.size);
}

void HttpRequestLink::Reject(RejectReason reason) {
  const unsigned status = StatusFor(reason);
  Post(status, "text/plain",
       std::string(http::obsolete_reason(static_cast<http::status>(status))) + "\n",
       std::nullopt);
}

}  // namespace qs::relay
