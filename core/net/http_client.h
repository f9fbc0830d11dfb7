// The HTTP client the relay exchange and the HTTP tunnel use, shaped after the system HTTP
// client: one session, connection handles to a host and port, and requests opened on a
// connection that are sent (possibly again, after credentials were set) and whose body is then
// read in chunks. Proxies come from the system configuration.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qs {

// Request flags.
constexpr uint32_t HTTP_FLAG_RELOAD = 0x1;           // fetch from the origin, never a cache
constexpr uint32_t HTTP_FLAG_NO_CACHE = 0x2;         // "Cache-Control: no-cache"
constexpr uint32_t HTTP_FLAG_KEEP_CONNECTION = 0x4;  // keep the connection for later requests

// Largest response body a request takes; a longer one fails the request.
constexpr int64_t MAX_HTTP_BODY_BYTES = 16 * 1024 * 1024;

// The user agent of every request.
constexpr std::string_view HTTP_USER_AGENT = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// One request. Used by one thread at a time; the connection it was opened on must outlive it.
class HttpRequest {
 public:
  virtual ~HttpRequest() = default;
  // Sends the request with `body` (empty for GET) and takes the response's status and headers.
  // False when no response came (LastError tells why). May be called again after a 401 or 407
  // to send the same request with the credentials set since.
  virtual bool Send(std::string_view body) = 0;
  virtual int32_t StatusCode() const = 0;
  // The raw header text of the request as it was last sent / of the last response.
  virtual std::string RequestHeaders() const = 0;
  virtual std::string ResponseHeaders() const = 0;
  // Up to `capacity` bytes of the response body: 0 once it has all been read, -1 on failure.
  virtual int32_t ReadBody(char* buffer, int32_t capacity) = 0;
  // User name and password for the challenge of the last response (proxy or server).
  virtual void SetCredentials(std::string_view user, std::string_view password) = 0;
  // How long a response may keep us waiting; zero waits as long as it takes.
  virtual void SetReceiveTimeout(std::chrono::milliseconds timeout) = 0;
  virtual std::string LastError() const = 0;
};

// A connection handle to one host and port. OpenRequest is used by one thread at a time;
// Abort may be called from any thread.
class HttpConnection {
 public:
  virtual ~HttpConnection() = default;
  // A request for `verb` ("GET" or "POST") and `object_name` (path and query), or null with
  // LastError set.
  virtual std::unique_ptr<HttpRequest> OpenRequest(std::string_view verb,
                                                   std::string_view object_name,
                                                   std::span<const std::string_view> accept_types,
                                                   uint32_t flags) = 0;
  // Makes the request under way and every later one fail soon.
  virtual void Abort() = 0;
  // A number naming this handle in the transfer log.
  virtual uintptr_t Id() const = 0;
  virtual std::string LastError() const = 0;
};

// The HTTP session of one client. Thread-safe.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Brings up the session with the system's proxy configuration; false when it cannot.
  virtual bool OpenSession(std::string_view user_agent) = 0;
  virtual void CloseSession() = 0;
  // A connection handle for `host`:`port`, or null with the reason in `error`.
  virtual std::unique_ptr<HttpConnection> Connect(std::string_view host, uint16_t port,
                                                  std::string& error) = 0;
};

}  // namespace qs
