// TigerVNC's server as the benchmark's peer: an Xvnc display that shows a picture as its root
// window's background, and a small RFB client that asks it for updates in one encoding and counts
// the bytes of each update. The server's CPU time comes from /proc/<pid>/stat.
// Threads: one thread uses these objects. Lifetime: the Xvnc process lives as long as its
// VncServer; a client's connection as long as the client.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/rfb_messages.h"
#include "tests/support/child_process.h"
#include "tests/support/wait.h"

namespace qs::vnc {

constexpr const char* XVNC = "/usr/bin/Xvnc";
constexpr const char* IMAGEMAGICK_DISPLAY = "/usr/bin/display";
constexpr int FIRST_DISPLAY = 160;
constexpr int LAST_DISPLAY = 199;
constexpr auto START_LIMIT = std::chrono::seconds(20);
constexpr auto SHOW_LIMIT = std::chrono::seconds(30);
constexpr size_t READ_CHUNK = 256 * 1024;

inline bool Installed() { return access(XVNC, X_OK) == 0 && access(IMAGEMAGICK_DISPLAY, X_OK) == 0; }

class VncServer {
 public:
  VncServer(int width, int height) {
    int display = FIRST_DISPLAY;
    while (display <= LAST_DISPLAY && (access(LockFile(display).c_str(), F_OK) == 0 ||
                                       access(SocketFile(display).c_str(), F_OK) == 0)) {
      ++display;
    }
    display_ = ":" + std::to_string(display);
    socket_path_ = "/tmp/quillscope-bench-vnc" + std::to_string(display) + ".sock";
    unlink(socket_path_.c_str());
    process_ = std::make_unique<test::ChildProcess>(
        XVNC,
        std::vector<std::string>{display_, "-geometry",
                                 std::to_string(width) + "x" + std::to_string(height), "-depth",
                                 "24", "-ac", "-nolisten", "tcp", "-SecurityTypes", "None",
                                 "-rfbport", "-1", "-rfbunixpath", socket_path_},
        "/tmp/quillscope-bench-xvnc" + std::to_string(display) + ".log");
    ready_ = process_->started() &&
             test::WaitUntil([&] { return access(socket_path_.c_str(), F_OK) == 0 ||
                                          !process_->Running(); },
                             START_LIMIT) &&
             process_->Running();
  }
  ~VncServer() {
    process_->Stop();
    unlink(socket_path_.c_str());
  }
  VncServer(const VncServer&) = delete;
  VncServer& operator=(const VncServer&) = delete;

  bool ready() const { return ready_; }
  const std::string& socket_path() const { return socket_path_; }

  // Shows the picture in `png_path` as the whole screen; true once the X server has taken it.
  bool Show(const std::string& png_path) {
    setenv("DISPLAY", display_.c_str(), 1);
    // display exits with 1 after setting a root background; the picture is there all the same.
    test::ChildProcess shower(IMAGEMAGICK_DISPLAY, {"-window", "root", png_path}, "/dev/null");
    return shower.Wait(SHOW_LIMIT) >= 0;
  }

  // User and system CPU time the server has used, in milliseconds.
  double CpuMs() const {
    const std::string path = "/proc/" + std::to_string(process_->pid()) + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return 0;
    char text[1024];
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    // After the name in parentheses: the state is field 3; utime and stime are fields 14, 15.
    const char* end_of_name = std::strrchr(text, ')');
    if (end_of_name == nullptr) return 0;
    char state = 0;
    unsigned long long user = 0, system = 0;
    if (std::sscanf(end_of_name + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                    &state, &user, &system) != 3) {
      return 0;
    }
    return 1000.0 * static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  static std::string LockFile(int display) { return "/tmp/.X" + std::to_string(display) + "-lock"; }
  static std::string SocketFile(int display) {
    return "/tmp/.X11-unix/X" + std::to_string(display);
  }

  std::string display_;
  std::string socket_path_;
  std::unique_ptr<test::ChildProcess> process_;
  bool ready_ = false;
};

// An RFB 3.8 client without security that asks for 32-bit true colour in one encoding.
class RfbClient {
 public:
  RfbClient(const std::string& socket_path, int32_t encoding) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || socket_path.size() >= sizeof address.sun_path) return;
    socket_path.copy(address.sun_path, socket_path.size());
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    ready_ = Handshake(encoding);
  }
  ~RfbClient() {
    if (fd_ >= 0) close(fd_);
  }
  RfbClient(const RfbClient&) = delete;
  RfbClient& operator=(const RfbClient&) = delete;

  bool ready() const { return ready_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Asks for the whole screen (`incremental`: only what changed since the last update) and
  // waits for the framebuffer update; its size in bytes, or 0 on a failure.
  size_t Update(bool incremental) {
    std::array<uint8_t, 10> request = {3, static_cast<uint8_t>(incremental ? 1 : 0), 0, 0, 0, 0};
    Store16(request.data() + 6, static_cast<uint16_t>(width_));
    Store16(request.data() + 8, static_cast<uint16_t>(height_));
    if (!Send(request.data(), request.size())) return 0;
    for (;;) {
      const rfb::ServerMessage message = rfb::ParseServerMessage(unread_, width_, height_);
      if (message.status == rfb::Parse::kInvalid) return 0;
      if (message.status == rfb::Parse::kNeedMore) {
        if (!ReadMore()) return 0;
        continue;
      }
      unread_.erase(0, message.size);
      if (message.type == rfb::MSG_FRAMEBUFFER_UPDATE) return message.size;
    }
  }

 private:
  static void Store16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
  }
  static void Store32(uint8_t* at, uint32_t value) {
    Store16(at, static_cast<uint16_t>(value >> 16));
    Store16(at + 2, static_cast<uint16_t>(value));
  }

  bool Handshake(int32_t encoding) {
    const std::string version = "RFB 003.008\n";
    if (!Need(version.size()) || unread_.compare(0, 4, "RFB ") != 0) return false;
    unread_.erase(0, version.size());
    if (!Send(version.data(), version.size())) return false;
    // Security types: a count and the types; a count of 0 is a refusal.
    if (!Need(1)) return false;
    const size_t types = static_cast<uint8_t>(unread_[0]);
    if (types == 0 || !Need(1 + types)) return false;
    if (unread_.find('\x01', 1) == std::string::npos || unread_.find('\x01', 1) > types) {
      return false;
    }
    unread_.erase(0, 1 + types);
    const uint8_t none = 1;
    if (!Send(&none, 1)) return false;
    if (!Need(4) || rfb::detail::Load(unread_, 0, 4) != 0) return false;  // security result
    unread_.erase(0, 4);
    const uint8_t shared = 1;
    if (!Send(&shared, 1)) return false;
    // Server init: width, height, pixel format (16), name length, name.
    constexpr size_t INIT_SIZE = 24;
    if (!Need(INIT_SIZE)) return false;
    width_ = static_cast<int>(rfb::detail::Load(unread_, 0, 2));
    height_ = static_cast<int>(rfb::detail::Load(unread_, 2, 2));
    const size_t name = rfb::detail::Load(unread_, 20, 4);
    if (name > rfb::MAX_CUT_TEXT || !Need(INIT_SIZE + name)) return false;
    unread_.erase(0, INIT_SIZE + name);
    // Set pixel format: 32 bits, depth 24, little-endian true colour, 8 bits a component.
    const std::array<uint8_t, 20> format = {0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255,
                                            0, 255, 16, 8, 0, 0, 0, 0};
    std::array<uint8_t, 8> encodings = {2, 0, 0, 1};
    Store32(encodings.data() + 4, static_cast<uint32_t>(encoding));
    return Send(format.data(), format.size()) && Send(encodings.data(), encodings.size());
  }

  bool Send(const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = write(fd_, bytes, size);
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool ReadMore() {
    chunk_.resize(READ_CHUNK);
    const ssize_t n = read(fd_, chunk_.data(), chunk_.size());
    if (n <= 0) return false;
    unread_.append(chunk_.data(), static_cast<size_t>(n));
    return true;
  }
  bool Need(size_t size) {
    while (unread_.size() < size) {
      if (!ReadMore()) return false;
    }
    return true;
  }

  int fd_ = -1;
  bool ready_ = false;
  int width_ = 0;
  int height_ = 0;
  std::string unread_;  // received, not yet parsed
  std::vector<char> chunk_;
};

}  // namespace qs::vnc
