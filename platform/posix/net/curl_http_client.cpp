/*
 * Implements the HTTP client on one libcurl easy handle per connection: each request configures
 * that handle afresh and runs its whole transfer synchronously in Send. The client holds the
 * session's user agent and a shared login record, and Connect hands both to every new connection.
 * Requests copy the login into curl options before each transfer and write new credentials into it
 * through SetCredentials. Static callbacks receive the request as their user pointer to collect
 * the body and both header blocks, and to stop a transfer once the connection is aborted. Connect
 * fails until OpenSession has run.
 */
#include "platform/posix/net/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace qs {
namespace {

constexpr long kConnectTimeoutMs = 30000;

class CurlHttpConnection;

}  // namespace

// The logins the user gave during this session, used by every later request of every
// connection, as the system HTTP client keeps them for its session. Held in memory only.
struct CurlSessionLogin {
  std::mutex lock;
  std::string proxy_user, proxy_password, server_user, server_password;
};

namespace {

// One request on a connection's easy handle. The whole response is taken by Send; ReadBody
// hands it out in pieces.
class CurlHttpRequest final : public HttpRequest {
 public:
  CurlHttpRequest(CurlHttpConnection& connection, std::string verb, std::string url,
                  std::string accept, uint32_t flags)
      : connection_(connection), verb_(std::move(verb)), url_(std::move(url)),
        accept_(std::move(accept)), flags_(flags) {}

  bool Send(std::string_view body) override;
  int32_t StatusCode() const override { return status_; }
  std::string RequestHeaders() const override { return request_headers_; }
  std::string ResponseHeaders() const override { return response_headers_; }
  int32_t ReadBody(char* buffer, int32_t capacity) override {
    // A null buffer or negative capacity gives -1, a zero capacity gives 0; once the whole body is
    // read every call returns 0.
    if (capacity <= 0 || buffer == nullptr) return capacity == 0 ? 0 : -1;
    const size_t n = std::min(response_body_.size() - read_position_, static_cast<size_t>(capacity));
    std::memcpy(buffer, response_body_.data() + read_position_, n);
    read_position_ += n;
    return static_cast<int32_t>(n);
  }
  void SetCredentials(std::string_view user, std::string_view password) override;
  void SetReceiveTimeout(std::chrono::milliseconds timeout) override { receive_timeout_ = timeout; }
  std::string LastError() const override { return error_; }

 private:
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  CurlHttpConnection& connection_;
  const std::string verb_;
  const std::string url_;
  const std::string accept_;
  const uint32_t flags_;
  std::string body_;  // kept while curl sends it
  int32_t status_ = 0;
  std::string request_headers_;
  std::string response_headers_;
  // Set when the last request-header piece ended with a blank line, so the next piece starts a new
  // block.
  bool new_request_headers_ = true;
  std::string response_body_;
  // Lets Send tell a transfer stopped by the size limit from other curl failures.
  bool body_too_long_ = false;
  size_t read_position_ = 0;
  std::chrono::milliseconds receive_timeout_{0};
  std::string error_;
};

class CurlHttpConnection final : public HttpConnection {
 public:
  CurlHttpConnection(CURL* easy, std::string host, uint16_t port, std::string user_agent,
                     std::shared_ptr<CurlSessionLogin> login)
      : easy_(easy), host_(std::move(host)), port_(port), user_agent_(std::move(user_agent)),
        login_(std::move(login)) {}
  ~CurlHttpConnection() override { curl_easy_cleanup(easy_); }

  std::unique_ptr<HttpRequest> OpenRequest(std::string_view verb, std::string_view object_name,
                                           std::span<const std::string_view> accept_types,
                                           uint32_t flags) override {
    // Abort may come from another thread, so the atomic flag is read here and in every transfer's
    // progress callback.
    if (aborted_) {
      error_ = "connection closed";
      return nullptr;
    }
    std::string accept;
    for (std::string_view type : accept_types) {
      if (!accept.empty()) accept += ", ";
      accept += type;
    }
    std::string url = "http://" + host_ + ":" + std::to_string(port_);
    // Object names without a leading slash get one, so "index" and "/index" give the same URL.
    if (object_name.empty() || object_name.front() != '/') url += '/';
    url += object_name;
    return std::make_unique<CurlHttpRequest>(*this, std::string(verb), std::move(url),
                                             std::move(accept), flags);
  }
  void Abort() override { aborted_ = true; }
  // The object's address serves as its identity while it lives.
  uintptr_t Id() const override { return reinterpret_cast<uintptr_t>(this); }
  std::string LastError() const override { return error_; }

  CURL* easy() const { return easy_; }
  bool aborted() const { return aborted_; }
  const std::string& user_agent() const { return user_agent_; }
  CurlSessionLogin& login() const { return *login_; }

 private:
  CURL* const easy_;
  const std::string host_;
  const uint16_t port_;
  const std::string user_agent_;
  const std::shared_ptr<CurlSessionLogin> login_;
  std::atomic<bool> aborted_{false};
  std::string error_;
};

size_t CurlHttpRequest::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& request = *static_cast<CurlHttpRequest*>(self);
  const size_t n = size * count;
  // Compared before appending, so the stored body never exceeds the limit; the rejected piece is
  // dropped.
  if (static_cast<int64_t>(request.response_body_.size() + n) > MAX_HTTP_BODY_BYTES) {
    request.body_too_long_ = true;
    return 0;  // makes curl fail the transfer
  }
  request.response_body_.append(data, n);
  return n;
}

size_t CurlHttpRequest::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto& request = *static_cast<CurlHttpRequest*>(self);
  const std::string_view line(data, size * count);
  // A status line starts the headers of a new response (after a challenge or a 100).
  if (line.substr(0, 5) == "HTTP/") {
    request.response_headers_.clear();
    request.response_body_.clear();
  }
  request.response_headers_.append(line);
  return size * count;
}

void CurlHttpRequest::SetCredentials(std::string_view user, std::string_view password) {
  CurlSessionLogin& login = connection_.login();
  std::lock_guard<std::mutex> lock(login.lock);
  // The status of the last Send chooses the target: after a 407 the proxy login is replaced, after
  // anything else the server's; the next Send of any request in the session uses it.
  if (status_ == 407) {
    login.proxy_user = user;
    login.proxy_password = password;
  } else {
    login.server_user = user;
    login.server_password = password;
  }
}

int CurlHttpRequest::OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  if (type != CURLINFO_HEADER_OUT) return 0;
  auto& request = *static_cast<CurlHttpRequest*>(self);
  // Each round of a challenge sends a whole header block; keep the last.
  if (request.new_request_headers_) request.request_headers_.clear();
  request.request_headers_.append(data, size);
  // Checks whether this piece ended with the empty line that closes a header block.
  request.new_request_headers_ = size >= 4 && std::string_view(data + size - 4, 4) == "\r\n\r\n";
  return 0;
}

int CurlHttpRequest::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Returning non-zero makes libcurl abort the running transfer, so an Abort from another thread
  // ends a blocked Send.
  return static_cast<CurlHttpRequest*>(self)->connection_.aborted() ? 1 : 0;
}

bool CurlHttpRequest::Send(std::string_view body) {
  CURL* easy = connection_.easy();
  if (connection_.aborted()) {
    error_ = "connection closed";
    return false;
  }
  body_.assign(body);
  status_ = 0;
  response_headers_.clear();
  response_body_.clear();
  body_too_long_ = false;
  read_position_ = 0;
  // Every response field is reset, so Send can be repeated on the same request, for instance after
  // setting credentials for a challenge.
  new_request_headers_ = true;

  // A reset keeps the handle's live connections, so the next request reuses them.
  curl_easy_reset(easy);
  curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, connection_.user_agent().c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlHttpRequest::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlHttpRequest::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  // Verbose output is needed for the debug callback to receive the outgoing headers.
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &CurlHttpRequest::OnDebug);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlHttpRequest::OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  if (receive_timeout_.count() > 0) {
    // No byte for this long ends the transfer.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Rounds up to whole seconds with at least one: 1500 ms becomes 2 s, 1 ms becomes 1 s, below 1
    // byte per second for that long.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<int64_t>(1, (receive_timeout_.count() + 999) / 1000)));
  }
  // curl copies the option texts.
  {
    CurlSessionLogin& login = connection_.login();
    std::lock_guard<std::mutex> lock(login.lock);
    if (!login.proxy_user.empty()) {
      curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, login.proxy_user.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, login.proxy_password.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
    if (!login.server_user.empty()) {
      curl_easy_setopt(easy, CURLOPT_USERNAME, login.server_user.c_str());
      curl_easy_setopt(easy, CURLOPT_PASSWORD, login.server_password.c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
  }

  curl_slist* headers = nullptr;
  if (!accept_.empty()) headers = curl_slist_append(headers, ("Accept: " + accept_).c_str());
  if ((flags_ & (HTTP_FLAG_RELOAD | HTTP_FLAG_NO_CACHE)) != 0) {
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
  }
  headers = curl_slist_append(headers, (flags_ & HTTP_FLAG_KEEP_CONNECTION) != 0
                                           ? "Connection: keep-alive"
                                           : "Connection: close");
  // An empty Expect header stops libcurl from asking for a 100-continue before a POST body.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (verb_ == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // curl does not copy POST fields, so it points at the member body_ that outlives the transfer.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode result = curl_easy_perform(easy);
  // Freed only after the transfer, since curl reads the list during curl_easy_perform.
  curl_slist_free_all(headers);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  status_ = static_cast<int32_t>(status);
  if (result != CURLE_OK) {
    error_ = connection_.aborted() ? "connection closed"
             : body_too_long_      ? "response body too long"
                                   : curl_easy_strerror(result);
    return false;
  }
  return true;
}

std::once_flag gCurlInit;

}  // namespace

bool CurlHttpClient::OpenSession(std::string_view user_agent) {
  bool initialised = true;
  // The global libcurl set-up runs only in the first call of the process.
  std::call_once(gCurlInit, [&] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  std::lock_guard<std::mutex> lock(lock_);
  if (!initialised) return false;
  user_agent_ = user_agent;
  // A new login record is made only when no session is open, so reopening an open session keeps
  // its logins and changes only the user agent.
  if (!open_) login_ = std::make_shared<CurlSessionLogin>();
  open_ = true;
  return true;
}

void CurlHttpClient::CloseSession() {
  std::lock_guard<std::mutex> lock(lock_);
  open_ = false;
  // Connections already made hold their own pointer and keep using the old record.
  login_.reset();  // later connections start without the session's logins
}

std::unique_ptr<HttpConnection> CurlHttpClient::Connect(std::string_view host, uint16_t port,
                                                        std::string& error) {
  std::string user_agent;
  std::shared_ptr<CurlSessionLogin> login;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!open_) {
      error = "no HTTP session";
      return nullptr;
    }
    user_agent = user_agent_;
    // Copies are taken under the lock so the easy handle can be created outside it.
    login = login_;
  }
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    error = "curl_easy_init failed";
    return nullptr;
  }
  return std::make_unique<CurlHttpConnection>(easy, std::string(host), port, std::move(user_agent),
                                              std::move(login));
}

}  // namespace qs
