/*
 * Downloads a file over HTTP with WinINet. Open makes an Internet session that uses the system's
 * proxy settings, then opens the URL with cache-bypassing headers and flags. It accepts the reply
 * only when the status is 200. The returned download owns both handles and passes Read straight to
 * InternetReadFile, which gives 0 bytes at the end of the body. On any failure Open returns null,
 * and the handles opened so far close as they go out of scope.
 */
#include "platform/win32/update/wininet_download.h"

#include <windows.h>
#include <wininet.h>

#include <string>

namespace qs {
namespace {

// Null handles are skipped, so an empty InternetHandle can be destroyed without a call.
struct InternetHandleCloser {
  void operator()(HINTERNET handle) const {
    if (handle != nullptr) InternetCloseHandle(handle);
  }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

class WinInetDownload final : public UpdateDownloadPort::Download {
 public:
  // Members are destroyed in reverse order of declaration, which is what closes request_ before
  // session_.
  WinInetDownload(InternetHandle session, InternetHandle request)
      : session_(std::move(session)), request_(std::move(request)) {}

  int32_t Read(char* buffer, int32_t capacity) override {
    DWORD read = 0;
    // A failed read gives -1. A successful read of 0 bytes means the body is finished.
    if (!InternetReadFile(request_.get(), buffer, static_cast<DWORD>(capacity), &read)) return -1;
    return static_cast<int32_t>(read);
  }

 private:
  InternetHandle session_;  // closed after the request
  InternetHandle request_;
};

}  // namespace

std::unique_ptr<UpdateDownloadPort::Download> WinInetDownloads::Open(std::string_view url,
                                                                     std::string_view user_agent) {
  const std::string agent(user_agent);
  // INTERNET_OPEN_TYPE_PRECONFIG takes the proxy from the system's configuration.
  InternetHandle session(InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                                       nullptr, 0));
  if (!session) return nullptr;
  // WinINet's reload flag sends no cache header of its own: ask caches on the way as well.
  static constexpr char kNoCache[] = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
  const std::string address(url);
  // RELOAD fetches from the server even when a cached copy exists, and NO_CACHE_WRITE keeps the
  // reply out of the local cache.
  InternetHandle request(InternetOpenUrlA(
      session.get(), address.c_str(), kNoCache, static_cast<DWORD>(sizeof kNoCache - 1),
      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE, 0));
  if (!request) return nullptr;
  DWORD status = 0;
  DWORD length = sizeof status;
  // A failed status query and any status other than 200 are treated alike, as no download.
  if (!HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                      &length, nullptr) ||
      status != 200) {
    return nullptr;
  }
  return std::make_unique<WinInetDownload>(std::move(session), std::move(request));
}

}  // namespace qs
