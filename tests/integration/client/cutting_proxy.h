// A TCP forwarder between the clients and the relay that can cut every connection it carries,
// as a network that drops connections mid-stream would. One thread; stopped by the destructor.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qs::test {

// All socket state and the list of pairs belong to the one proxy thread. Other threads only set
// the atomic flags and write a byte to the wake pipe, so a caller never blocks on a connection.
class CuttingProxy {
 public:
  // Binding to port 0 on loopback lets the kernel pick a free port, which getsockname reads back.
  // If any step fails, the constructor returns before port_ is set and before the thread starts,
  // so port() stays 0.
  explicit CuttingProxy(uint16_t target_port) : target_port_(target_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe(wake_) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  // The wake byte makes poll return at once instead of after its 1000 ms timeout. The join has to
  // come before the loop over pairs_, because the thread owns that list until it ends.
  ~CuttingProxy() {
    stop_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
    for (const Pair& pair : pairs_) Close(pair);
    ::close(listener_);
    // port_ is only set once pipe() has succeeded, so a nonzero port means both pipe ends are
    // open.
    if (port_ != 0) {
      ::close(wake_[0]);
      ::close(wake_[1]);
    }
  }
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  uint16_t port() const { return port_; }
  // Closes every connection carried so far; new ones are accepted as before.
  void CutAll() {
    // Several CutAll calls made before the thread sees the flag become one cut, because the thread
    // consumes the flag with exchange.
    cut_ = true;
    Wake();
  }
  // Counts rounds of cutting, not connections: one CutAll that closes three pairs adds 1.
  int Cuts() const { return cuts_; }

 private:
  struct Pair {
    int client;
    int relay;
  };

  void Wake() {
    const char byte = 1;
    // Skipped when the constructor failed, since the pipe may not exist then.
    if (port_ != 0) (void)!::write(wake_[1], &byte, 1);
  }
  static void Close(const Pair& pair) {
    ::shutdown(pair.client, SHUT_RDWR);
    ::shutdown(pair.relay, SHUT_RDWR);
    ::close(pair.client);
    ::close(pair.relay);
  }
  int ConnectToTarget() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(target_port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // Forwards what `from` has to `to`; false when either side ended.
  static bool Forward(int from, int to) {
    // Each readable event moves at most 64 KiB; anything more stays in the socket and is read in a
    // later round.
    char buffer[65536];
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    // Zero means the sender closed, and negative means an error; either one ends the whole pair.
    if (n <= 0) return false;
    for (ssize_t sent = 0; sent < n;) {
      // send may write only part of the buffer, so the loop goes on until all n bytes are out.
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
      const ssize_t m = ::send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
      if (m <= 0) return false;
      sent += m;
    }
    return true;
  }

  void Run() {
    while (!stop_) {
      // The list is rebuilt every round: index 0 is the wake pipe, 1 the listener, then for pair i
      // the client at 2+2i and the relay at 3+2i.
      std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const Pair& pair : pairs_) {
        fds.push_back({pair.client, POLLIN, 0});
        fds.push_back({pair.relay, POLLIN, 0});
      }
      // A timeout or a poll error only loops, so stop_ is checked at least about once a second.
      if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
      // Taken before accept can append, so it matches the pairs whose descriptors are in fds.
      const size_t polled = pairs_.size();
      if (fds[0].revents != 0) {
        char drain[64];
        (void)!::read(wake_[0], drain, sizeof drain);
      }
      // A cut closes every pair, dropping any unforwarded data, and skips accept for this round. A
      // pending connection keeps the listener readable and is taken next round.
      if (cut_.exchange(false)) {
        for (const Pair& pair : pairs_) Close(pair);
        pairs_.clear();
        ++cuts_;
        continue;
      }
      if ((fds[1].revents & POLLIN) != 0) {
        const int client = ::accept(listener_, nullptr, nullptr);
        // A client whose relay connection fails is closed at once, so it sees the connection end
        // immediately.
        const int relay = client >= 0 ? ConnectToTarget() : -1;
        if (relay >= 0) {
          pairs_.push_back({client, relay});
        } else if (client >= 0) {
          ::close(client);
        }
      }
      std::vector<Pair> kept;
      for (size_t i = 0; i < polled; ++i) {
        const pollfd& client = fds[2 + 2 * i];
        const pollfd& relay = fds[3 + 2 * i];
        bool alive = true;
        if (client.revents != 0) alive = Forward(pairs_[i].client, pairs_[i].relay);
        // Once the client side has ended, the relay side is not read in that round.
        if (alive && relay.revents != 0) alive = Forward(pairs_[i].relay, pairs_[i].client);
        if (alive) {
          kept.push_back(pairs_[i]);
        } else {
          Close(pairs_[i]);
        }
      }
      // Pairs accepted during this round were not polled yet and are kept as they are.
      for (size_t i = polled; i < pairs_.size(); ++i) kept.push_back(pairs_[i]);
      pairs_ = std::move(kept);
    }
  }

  const uint16_t target_port_;
  uint16_t port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::vector<Pair> pairs_;  // proxy thread only (and the destructor after it ended)
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::atomic<int> cuts_{0};
};

}  // namespace qs::test
