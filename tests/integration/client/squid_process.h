// A real squid on a free loopback port that asks for a login (basic authentication against an
// htpasswd file), with its configuration, logs and state in a temporary folder. Started by the
// constructor, stopped by PID and its folder removed by the destructor. Owned by one test.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait.h"

namespace qs::test {

inline constexpr const char* kSquidBinary = "/usr/sbin/squid";
inline constexpr const char* kSquidBasicAuth = "/usr/lib/squid/basic_ncsa_auth";
inline constexpr const char* kHtpasswd = "/usr/bin/htpasswd";

class SquidProcess {
 public:
  static bool Available() {
    namespace fs = std::filesystem;
    return fs::exists(kSquidBinary) && fs::exists(kSquidBasicAuth) && fs::exists(kHtpasswd);
  }

  SquidProcess(const std::string& user, const std::string& password) {
    namespace fs = std::filesystem;
    // Squid drops root rights to its own user, which must still reach these files.
    fs::permissions(folder_.path(), fs::perms::all);
    const std::string passwords = File("passwd");
    ChildProcess htpasswd(kHtpasswd, {"-b", "-c", passwords, user, password}, "/dev/null");
    if (htpasswd.Wait(std::chrono::seconds(60)) != 0) return;
    fs::permissions(passwords,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) Start(FreeLoopbackPort());
  }
  SquidProcess(const SquidProcess&) = delete;
  SquidProcess& operator=(const SquidProcess&) = delete;

  bool started() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The lines squid logged for the requests it handled.
  std::string AccessLog() const { return ReadFileBytes(folder_ / "access.log"); }

 private:
  std::string File(const char* name) const { return (folder_ / name).string(); }

  void Start(uint16_t port) {
    if (port == 0) return;
    const std::string config = File("squid.conf");
    const std::string folder = folder_.path().string();
    {
      std::ofstream out(config);
      out << "http_port 127.0.0.1:" << port << "\n"
          << "pid_filename " << folder << "/squid.pid\n"
          << "access_log stdio:" << folder << "/access.log\n"
          << "cache_log " << folder << "/cache.log\n"
          << "cache_store_log none\n"
          << "coredump_dir " << folder << "\n"
          << "cache deny all\n"
          << "pinger_enable off\n"
          << "visible_hostname quillscope-test\n"
          << "shutdown_lifetime 0 seconds\n"
          << "auth_param basic program " << kSquidBasicAuth << " " << folder << "/passwd\n"
          << "auth_param basic realm quillscope-test\n"
          << "acl authenticated proxy_auth REQUIRED\n"
          << "http_access allow authenticated\n"
          << "http_access deny all\n";
    }
    auto squid = std::make_unique<ChildProcess>(
        kSquidBinary, std::vector<std::string>{"-N", "-f", config}, File("squid.out"));
    // Squid listens, or ends (its port taken?); one that does neither in time is stopped when
    // `squid` goes.
    WaitUntil([&] { return LoopbackPortAccepts(port) || !squid->Running(); },
              std::chrono::seconds(10));
    if (squid->Running() && LoopbackPortAccepts(port)) {
      squid_ = std::move(squid);
      port_ = port;
    }
  }

  ScratchDir folder_;  // the configuration, logs and state; removed after squid ended
  std::unique_ptr<ChildProcess> squid_;
  uint16_t port_ = 0;
};

// Sets the process's proxy variables for HTTP (libcurl reads them) while it lives, with no
// exceptions for any host, and restores them after. Create it before any client thread runs.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy_url) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value == nullptr ? std::pair<bool, std::string>{false, ""}
                                        : std::pair<bool, std::string>{true, value});
      unsetenv(name);
    }
    setenv("http_proxy", proxy_url.c_str(), 1);
  }
  ~ProxyEnvironment() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].first) {
        setenv(kNames[i], saved_[i].second.c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY",
                                           "all_proxy", "ALL_PROXY"};
  std::vector<std::pair<bool, std::string>> saved_;
};

}  // namespace qs::test
