// The relay's admin HTTP API (on loopback by default): sessions, health and metrics.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>

#include "relay/server/server_context.h"

namespace qs::relay {

using AdminRequest = boost::beast::http::request<boost::beast::http::string_body>;
using AdminResponse = boost::beast::http::response<boost::beast::http::string_body>;

//   POST /sessions        body optional: {"id": 12345, "allowControl": false}; 201 with the session
//   GET /sessions         the sessions and their participants
//   DELETE /sessions/ID   ends the session; 204, or 404 when there is none
//   GET /healthz          "ok"
//   GET /metrics          Prometheus text format
AdminResponse HandleAdminRequest(const AdminRequest& request, ServerContext& context);
std::string MetricsText(ServerContext& context);

// One connection to the admin port; requests are answered one after the other. Runs on the
// socket's strand and lives as long as its pending handlers.
class AdminConnection : public std::enable_shared_from_this<AdminConnection> {
 public:
  AdminConnection(boost::asio::ip::tcp::socket socket, ServerContext& context);
  void Start();

 private:
  void ReadRequest();
  void OnRead(const boost::system::error_code& ec);
  void OnWritten(const boost::system::error_code& ec);
  void Close();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  ServerContext& context_;
  AdminRequest request_;
  AdminResponse response_;
};

}  // namespace qs::relay
