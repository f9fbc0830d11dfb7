#include "platform/win32/net/wininet_http_client.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace qs {
namespace {

// Receive time-out that stands for "as long as it takes".
constexpr DWORD kNoTimeout = 0xFFFFFFFF;
// How much of an unread challenge page is drained before the request is sent again.
constexpr int32_t kDrainLimit = 1024 * 1024;
// HttpSendRequest asks to be called again (after it handled a challenge itself) this often.
constexpr int kForceRetryLimit = 4;

class WinInetConnection;

// One request handle. The connection keeps track of it so that Abort can close it from
// another thread; whoever closes the handle first owns that close.
class WinInetRequest final : public HttpRequest {
 public:
  WinInetRequest(WinInetConnection& connection, HINTERNET handle)
      : connection_(connection), handle_(handle) {}
  ~WinInetRequest() override;

  bool Send(std::string_view body) override;
  int32_t StatusCode() const override { return status_; }
  std::string RequestHeaders() const override {
    return QueryHeaders(HTTP_QUERY_RAW_HEADERS_CRLF | HTTP_QUERY_FLAG_REQUEST_HEADERS);
  }
  std::string ResponseHeaders() const override {
    return QueryHeaders(HTTP_QUERY_RAW_HEADERS_CRLF);
  }
  int32_t ReadBody(char* buffer, int32_t capacity) override;
  void SetCredentials(std::string_view user, std::string_view password) override;
  void SetReceiveTimeout(std::chrono::milliseconds timeout) override;
  std::string LastError() const override { return error_; }

  // Called by the connection's Abort under its lock.
  void CloseHandleNow() {
    const HINTERNET handle = handle_.exchange(nullptr);
    if (handle != nullptr) InternetCloseHandle(handle);
  }

 private:
  std::string QueryHeaders(DWORD what) const;
  void SetTextOption(DWORD option, std::string_view text);

  WinInetConnection& connection_;
  std::atomic<HINTERNET> handle_;  // closed and cleared under the connection's lock
  int32_t status_ = 0;
  int64_t body_bytes_ = 0;  // body bytes read from the current response
  bool response_pending_ = false;
  std::string error_;
};

class WinInetConnection final : public HttpConnection {
 public:
  explicit WinInetConnection(HINTERNET handle) : handle_(handle) {}
  ~WinInetConnection() override {
    std::lock_guard<std::mutex> lock(lock_);
    InternetCloseHandle(handle_);
  }

  std::unique_ptr<HttpRequest> OpenRequest(std::string_view verb, std::string_view object_name,
                                           std::span<const std::string_view> accept_types,
                                           uint32_t flags) override {
    std::lock_guard<std::mutex> lock(lock_);
    if (aborted_) {
      error_ = WinInetErrorText(ERROR_INTERNET_OPERATION_CANCELLED);
      return nullptr;
    }
    std::vector<std::string> accept_texts(accept_types.begin(), accept_types.end());
    std::vector<LPCSTR> accept;
    for (const std::string& type : accept_texts) accept.push_back(type.c_str());
    accept.push_back(nullptr);
    const std::string verb_text(verb);
    const std::string object_text(object_name);
    HINTERNET request = HttpOpenRequestA(handle_, verb_text.c_str(), object_text.c_str(), nullptr,
                                         nullptr, accept.data(), WinInetRequestFlags(flags), 0);
    if (request == nullptr) {
      error_ = WinInetErrorText(GetLastError());
      return nullptr;
    }
    // WinINet's reload flag adds no header: caches between here and the relay must be told.
    if ((flags & (HTTP_FLAG_RELOAD | HTTP_FLAG_NO_CACHE)) != 0) {
      static constexpr char kNoCache[] = "Cache-Control: no-cache\r\n";
      HttpAddRequestHeadersA(request, kNoCache, static_cast<DWORD>(sizeof kNoCache - 1),
                             HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
    }
    auto wrapped = std::make_unique<WinInetRequest>(*this, request);
    active_ = wrapped.get();
    return wrapped;
  }

  void Abort() override {
    std::lock_guard<std::mutex> lock(lock_);
    aborted_ = true;
    // Closing the request handle is how WinINet cancels a blocking call on it.
    if (active_ != nullptr) active_->CloseHandleNow();
  }
  uintptr_t Id() const override { return reinterpret_cast<uintptr_t>(handle_); }
  std::string LastError() const override {
    std::lock_guard<std::mutex> lock(lock_);
    return error_;
  }

  std::mutex& Lock() { return lock_; }
  bool Aborted() const { return aborted_; }
  void Forget(WinInetRequest* request) {
    if (active_ == request) active_ = nullptr;
  }

 private:
  const HINTERNET handle_;
  mutable std::mutex lock_;  // aborted_, active_, error_ and request handles being closed
  bool aborted_ = false;
  WinInetRequest* active_ = nullptr;
  std::string error_;
};

WinInetRequest::~WinInetRequest() {
  std::lock_guard<std::mutex> lock(connection_.Lock());
  connection_.Forget(this);
  CloseHandleNow();
}

bool WinInetRequest::Send(std::string_view body) {
  if (response_pending_) {
    // The page of a challenge goes unread; take it off the connection before sending again.
    char scrap[4096];
    int32_t drained = 0;
    while (drained < kDrainLimit) {
      const int32_t n = ReadBody(scrap, sizeof scrap);
      if (n <= 0) break;
      drained += n;
    }
  }
  status_ = 0;
  body_bytes_ = 0;
  response_pending_ = false;
  for (int attempt = 0;; ++attempt) {
    const HINTERNET handle = handle_;
    if (handle == nullptr || connection_.Aborted()) {
      error_ = WinInetErrorText(ERROR_INTERNET_OPERATION_CANCELLED);
      return false;
    }
    const BOOL sent = HttpSendRequestA(handle, nullptr, 0, const_cast<char*>(body.data()),
                                       static_cast<DWORD>(body.size()));
    if (sent) break;
    const DWORD code = GetLastError();
    if (code != ERROR_INTERNET_FORCE_RETRY || attempt + 1 >= kForceRetryLimit) {
      error_ = WinInetErrorText(code);
      return false;
    }
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!HttpQueryInfoA(handle_.load(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                      nullptr)) {
    error_ = WinInetErrorText(GetLastError());
    return false;
  }
  status_ = static_cast<int32_t>(status);
  response_pending_ = true;
  return true;
}

int32_t WinInetRequest::ReadBody(char* buffer, int32_t capacity) {
  if (capacity < 0 || (capacity > 0 && buffer == nullptr)) return -1;
  const HINTERNET handle = handle_;
  if (capacity == 0 || handle == nullptr) return capacity == 0 ? 0 : -1;
  DWORD read = 0;
  if (!InternetReadFile(handle, buffer, static_cast<DWORD>(capacity), &read)) {
    error_ = WinInetErrorText(GetLastError());
    return -1;
  }
  if (read == 0) response_pending_ = false;
  body_bytes_ += read;
  if (body_bytes_ > MAX_HTTP_BODY_BYTES) {
    error_ = "response body too long";
    return -1;
  }
  return static_cast<int32_t>(read);
}

void WinInetRequest::SetTextOption(DWORD option, std::string_view text) {
  std::string value(text);
  if (const HINTERNET handle = handle_; handle != nullptr) {
    InternetSetOptionA(handle, option, value.data(), static_cast<DWORD>(value.size()));
  }
  // WinINet has its copy; ours does not linger in freed memory.
  SecureZeroMemory(value.data(), value.size());
}

void WinInetRequest::SetCredentials(std::string_view user, std::string_view password) {
  const bool proxy = status_ != 401;
  SetTextOption(proxy ? INTERNET_OPTION_PROXY_USERNAME : INTERNET_OPTION_USERNAME, user);
  SetTextOption(proxy ? INTERNET_OPTION_PROXY_PASSWORD : INTERNET_OPTION_PASSWORD, password);
}

void WinInetRequest::SetReceiveTimeout(std::chrono::milliseconds timeout) {
  DWORD value = timeout.count() > 0
                    ? static_cast<DWORD>(std::min<int64_t>(timeout.count(), kNoTimeout - 1))
                    : kNoTimeout;
  if (const HINTERNET handle = handle_; handle != nullptr) {
    InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, sizeof value);
  }
}

std::string WinInetRequest::QueryHeaders(DWORD what) const {
  const HINTERNET handle = handle_;
  if (handle == nullptr) return {};
  DWORD size = 0;
  HttpQueryInfoA(handle, what, nullptr, &size, nullptr);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::string text(size, '\0');
  if (!HttpQueryInfoA(handle, what, text.data(), &size, nullptr)) return {};
  text.resize(std::min<size_t>(size, text.size()));
  return text;
}

}  // namespace

std::string WinInetErrorText(DWORD code) {
  char text[512] = {};
  DWORD length = 0;
  if (code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST) {
    length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                            GetModuleHandleA("wininet.dll"), code, 0, text, sizeof text, nullptr);
  } else {
    length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                            code, 0, text, sizeof text, nullptr);
  }
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  std::string result = std::to_string(code);
  if (length > 0) result += " (" + std::string(text, length) + ")";
  return result;
}

DWORD WinInetRequestFlags(uint32_t flags) {
  DWORD native = 0;
  if ((flags & HTTP_FLAG_RELOAD) != 0) native |= INTERNET_FLAG_RELOAD;
  if ((flags & HTTP_FLAG_NO_CACHE) != 0) {
    native |= INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
  }
  if ((flags & HTTP_FLAG_KEEP_CONNECTION) != 0) native |= INTERNET_FLAG_KEEP_CONNECTION;
  // Challenges come back to us (the login dialog) instead of WinINet's own prompt.
  return native | INTERNET_FLAG_NO_UI;
}

WinInetHttpClient::~WinInetHttpClient() { CloseSession(); }

bool WinInetHttpClient::OpenSession(std::string_view user_agent) {
  std::lock_guard<std::mutex> lock(lock_);
  if (session_ != nullptr) return true;
  // Dial-up or whatever the system uses; no answer is needed when it is up already.
  InternetAttemptConnect(0);
  const std::string agent(user_agent);
  session_ = InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  return session_ != nullptr;
}

void WinInetHttpClient::CloseSession() {
  std::lock_guard<std::mutex> lock(lock_);
  if (session_ != nullptr) InternetCloseHandle(session_);
  session_ = nullptr;
}

std::unique_ptr<HttpConnection> WinInetHttpClient::Connect(std::string_view host, uint16_t port,
                                                           std::string& error) {
  std::lock_guard<std::mutex> lock(lock_);
  if (session_ == nullptr) {
    error = "no HTTP session";
    return nullptr;
  }
  const std::string host_text(host);
  HINTERNET connection = InternetConnectA(session_, host_text.c_str(), port, nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
  if (connection == nullptr) {
    error = WinInetErrorText(GetLastError());
    return nullptr;
  }
  return std::make_unique<WinInetConnection>(connection);
}

}  // namespace qs
