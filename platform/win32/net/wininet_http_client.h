// HttpClient on WinINet, the system HTTP client: one Internet session with the system's
// preconfigured proxy settings, connection handles per host and port, and requests that bypass
// caches and keep their connection. Proxy and server logins are set on the request as WinINet's
// user-name and password options; WinINet keeps them for the session, never on disk.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <mutex>
#include <string>
#include <string_view>

#include "core/net/http_client.h"

namespace qs {

// Thread-safe. Connections must not outlive the client; CloseSession (or destruction) ends the
// session after its connections are gone.
class WinInetHttpClient : public HttpClient {
 public:
  WinInetHttpClient() = default;
  ~WinInetHttpClient() override;
  WinInetHttpClient(const WinInetHttpClient&) = delete;
  WinInetHttpClient& operator=(const WinInetHttpClient&) = delete;

  // Asks the system to bring up its Internet connection if there is none, then opens the session
  // with the preconfigured proxy settings.
  bool OpenSession(std::string_view user_agent) override;
  void CloseSession() override;
  std::unique_ptr<HttpConnection> Connect(std::string_view host, uint16_t port,
                                          std::string& error) override;

 private:
  std::mutex lock_;
  HINTERNET session_ = nullptr;  // gInternet
};

// "code (system text)" for a WinINet or system error code.
std::string WinInetErrorText(DWORD code);

// WinINet's request flags for ours.
DWORD WinInetRequestFlags(uint32_t flags);

}  // namespace qs
