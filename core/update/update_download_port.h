// UpdateDownloadPort: the plain HTTP download of a new program version, through the system's
// proxy configuration and past every cache (the Windows layer uses WinINet, as for the relay).
// Thread-safe; a Download is read by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace qs {

class UpdateDownloadPort {
 public:
  // One response body being read.
  class Download {
   public:
    virtual ~Download() = default;
    // Reads up to `capacity` bytes: the count, 0 at the end of the body, -1 when reading failed.
    virtual int32_t Read(char* buffer, int32_t capacity) = 0;
  };

  virtual ~UpdateDownloadPort() = default;
  // Opens `url` with `user_agent`, reloading past caches; null when the session or the request
  // cannot be opened.
  virtual std::unique_ptr<Download> Open(std::string_view url, std::string_view user_agent) = 0;
};

}  // namespace qs
