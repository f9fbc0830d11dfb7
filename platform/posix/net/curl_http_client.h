// HttpClient on libcurl. A connection handle is one curl easy handle, so consecutive requests
// on it share one kept-alive TCP connection. Proxies come from the environment (http_proxy,
// no_proxy), as the system configuration of this platform; a proxy's or server's challenge is
// answered with the credentials set on the request, by whatever scheme it asks for. Those
// credentials serve every later request of the session, as with the system client on Windows.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/net/http_client.h"

namespace qs {

struct CurlSessionLogin;

// Thread-safe. Connections must not outlive the client.
class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient() = default;
  ~CurlHttpClient() override = default;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  bool OpenSession(std::string_view user_agent) override;
  void CloseSession() override;
  std::unique_ptr<HttpConnection> Connect(std::string_view host, uint16_t port,
                                          std::string& error) override;

 private:
  std::mutex lock_;
  bool open_ = false;
  std::string user_agent_;
  std::shared_ptr<CurlSessionLogin> login_;  // logins given during the open session
};

}  // namespace qs
