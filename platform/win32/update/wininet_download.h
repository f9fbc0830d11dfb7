// WinInetDownloads: a new program version fetched over HTTP with WinINet, through the system's
// proxy configuration, reloaded past every cache.
// Threading: Open from any thread; a Download is read by one thread. Stateless.
#pragma once

#include "core/update/update_download_port.h"

namespace qs {

class WinInetDownloads final : public UpdateDownloadPort {
 public:
  std::unique_ptr<Download> Open(std::string_view url, std::string_view user_agent) override;
};

}  // namespace qs
