// A real squid on a free loopback port that asks for a login (basic authentication against an
// htpasswd file), with its configuration, logs and state in a temporary folder. Started by the
// constructor, stopped by PID and its folder removed by the destructor. Owned by one test.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qs::test {

inline constexpr const char* kSquidBinary = "/usr/sbin/squid";
inline constexpr const char* kSquidBasicAuth = "/usr/lib/squid/basic_ncsa_auth";
inline constexpr const char* kHtpasswd = "/usr/bin/htpasswd";

// A TCP port on 127.0.0.1 that was free a moment ago.
inline uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

inline bool LoopbackPortAccepts(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// Runs `argv` to its end; its exit code, or -1.
inline int RunToEnd(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SquidProcess {
 public:
  static bool Available() {
    namespace fs = std::filesystem;
    return fs::exists(kSquidBinary) && fs::exists(kSquidBasicAuth) && fs::exists(kHtpasswd);
  }

  SquidProcess(const std::string& user, const std::string& password) {
    namespace fs = std::filesystem;
    char folder[] = "/tmp/qs-squid-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    // Squid drops root rights to its own user, which must still reach these files.
    fs::permissions(folder_, fs::perms::all);
    const std::string passwords = folder_ + "/passwd";
    if (RunToEnd({kHtpasswd, "-b", "-c", passwords, user, password}) != 0) return;
    fs::permissions(passwords, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) Start(FreeLoopbackPort());
  }

  ~SquidProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  SquidProcess(const SquidProcess&) = delete;
  SquidProcess& operator=(const SquidProcess&) = delete;

  bool started() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The lines squid logged for the requests it handled.
  std::string AccessLog() const {
    std::ifstream in(folder_ + "/access.log", std::ios::binary);
    std::string text;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      text.append(buffer, static_cast<size_t>(in.gcount()));
    }
    return text;
  }

 private:
  void Start(uint16_t port) {
    if (port == 0) return;
    const std::string config = folder_ + "/squid.conf";
    {
      std::ofstream out(config);
      out << "http_port 127.0.0.1:" << port << "\n"
          << "pid_filename " << folder_ << "/squid.pid\n"
          << "access_log stdio:" << folder_ << "/access.log\n"
          << "cache_log " << folder_ << "/cache.log\n"
          << "cache_store_log none\n"
          << "coredump_dir " << folder_ << "\n"
          << "cache deny all\n"
          << "pinger_enable off\n"
          << "visible_hostname quillscope-test\n"
          << "shutdown_lifetime 0 seconds\n"
          << "auth_param basic program " << kSquidBasicAuth << " " << folder_ << "/passwd\n"
          << "auth_param basic realm quillscope-test\n"
          << "acl authenticated proxy_auth REQUIRED\n"
          << "http_access allow authenticated\n"
          << "http_access deny all\n";
    }
    std::vector<std::string> argv = {kSquidBinary, "-N", "-f", config};
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = folder_ + "/squid.out";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return;
    for (int i = 0; i < 200; ++i) {
      if (LoopbackPortAccepts(port)) {
        pid_ = pid;
        port_ = port;
        return;
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return;  // it gave up (port taken?)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  std::string folder_;
  pid_t pid_ = -1;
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
