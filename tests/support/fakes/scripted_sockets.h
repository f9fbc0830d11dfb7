// A socket port whose connections follow scripts: each connection opened takes the next one,
// which says whether the connect works, how much each send takes and what the receives return.
// For tests of the code above the socket port; real sockets are covered elsewhere.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net/socket_port.h"

namespace qs::test {

struct ConnectionScript {
  bool ConnectFails = false;
  bool SendFails = false;
  int32_t SendFailsAfter = -1;        // sends fail once this many bytes went out; -1: never
  int32_t SendLimit = 0;              // at most this much per send; 0: everything
  std::deque<std::string> Receives;   // one per receive, then the peer closes (0)
  bool HoldOpen = false;              // with no receive left, wait for Deliver or a close
};

inline ConnectionScript Refused() {
  ConnectionScript script;
  script.ConnectFails = true;
  return script;
}
inline ConnectionScript SendFailing() {
  ConnectionScript script;
  script.SendFails = true;
  return script;
}
inline ConnectionScript Answering(std::deque<std::string> receives, bool hold_open = false) {
  ConnectionScript script;
  script.Receives = std::move(receives);
  script.HoldOpen = hold_open;
  return script;
}

// Thread-safe.
class ScriptedSockets : public SocketPort {
 public:
  void Script(ConnectionScript script) {
    std::lock_guard<std::mutex> lock(lock_);
    scripts_.push_back(std::move(script));
  }
  void SetAddress(std::optional<Ipv4Address> address) { address_ = address; }

  int32_t Send(SocketHandle socket, const uint8_t* data, int32_t length, int32_t& error) override {
    std::lock_guard<std::mutex> lock(lock_);
    Open& open = open_[socket];
    const bool used_up = open.script.SendFailsAfter >= 0 &&
                         open.sent.size() >= static_cast<size_t>(open.script.SendFailsAfter);
    if (open.script.SendFails || used_up || open.shut || open.closed) {
      error = 32;
      return -1;
    }
    const int32_t n = open.script.SendLimit > 0 ? std::min(length, open.script.SendLimit) : length;
    open.sent.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    return n;
  }
  int32_t Receive(SocketHandle socket, uint8_t* data, int32_t length, int32_t& error) override {
    std::unique_lock<std::mutex> lock(lock_);
    Open& open = open_[socket];
    ++open.waiting;
    changed_.wait(lock, [&] {
      return open.shut || open.closed || !open.script.Receives.empty() || !open.script.HoldOpen;
    });
    --open.waiting;
    if (open.closed) {
      error = 10053;
      return -1;
    }
    if (open.shut || open.script.Receives.empty()) return 0;
    std::string& next = open.script.Receives.front();
    const size_t n = std::min(next.size(), static_cast<size_t>(length));
    std::copy_n(next.data(), n, data);
    next.erase(0, n);
    if (next.empty()) open.script.Receives.pop_front();
    return static_cast<int32_t>(n);
  }
  void Close(SocketHandle socket) override {
    std::lock_guard<std::mutex> lock(lock_);
    closed_.push_back(socket);
    open_[socket].closed = true;
    changed_.notify_all();
  }
  SocketHandle CreateTcpSocket(int32_t&) override {
    std::lock_guard<std::mutex> lock(lock_);
    return next_++;
  }
  bool ConnectSocket(SocketHandle socket, const Ipv4Address&, uint16_t port, int32_t timeout_ms,
                     int32_t& error) override {
    std::lock_guard<std::mutex> lock(lock_);
    connects_.push_back({port, timeout_ms});
    ConnectionScript script;
    if (!scripts_.empty()) {
      script = std::move(scripts_.front());
      scripts_.pop_front();
    } else {
      script.ConnectFails = true;
    }
    if (script.ConnectFails) {
      error = 111;
      return false;
    }
    open_[socket].script = std::move(script);
    return true;
  }
  std::optional<Ipv4Address> ResolveIpv4(std::string_view host) override {
    std::lock_guard<std::mutex> lock(lock_);
    resolved_.emplace_back(host);
    return address_;
  }
  bool SetNoDelay(SocketHandle, bool) override { return true; }
  bool SetTimeouts(SocketHandle socket, int32_t receive_ms, int32_t send_ms) override {
    std::lock_guard<std::mutex> lock(lock_);
    open_[socket].timeouts = {receive_ms, send_ms};
    return true;
  }
  void Shutdown(SocketHandle socket) override {
    std::lock_guard<std::mutex> lock(lock_);
    open_[socket].shut = true;
    changed_.notify_all();
  }
  // More bytes for a connection held open.
  void Deliver(SocketHandle socket, std::string bytes) {
    std::lock_guard<std::mutex> lock(lock_);
    open_[socket].script.Receives.push_back(std::move(bytes));
    changed_.notify_all();
  }

  // What was sent on `socket`; handles count up from 1 in the order sockets are created.
  std::string SentOn(SocketHandle socket) {
    std::lock_guard<std::mutex> lock(lock_);
    return open_[socket].sent;
  }
  // Receives on `socket` waiting for bytes the script does not have yet: what was scripted
  // has been read and the reader asked for more.
  int WaitingReceives(SocketHandle socket) {
    std::lock_guard<std::mutex> lock(lock_);
    return open_[socket].waiting;
  }
  std::pair<int32_t, int32_t> TimeoutsOf(SocketHandle socket) {
    std::lock_guard<std::mutex> lock(lock_);
    return open_[socket].timeouts;
  }
  std::vector<std::pair<uint16_t, int32_t>> Connects() {
    std::lock_guard<std::mutex> lock(lock_);
    return connects_;
  }
  std::vector<std::string> Resolved() {
    std::lock_guard<std::mutex> lock(lock_);
    return resolved_;
  }
  std::vector<SocketHandle> ClosedSockets() {
    std::lock_guard<std::mutex> lock(lock_);
    return closed_;
  }

 private:
  struct Open {
    ConnectionScript script;
    std::string sent;
    std::pair<int32_t, int32_t> timeouts{-1, -1};
    bool shut = false;
    bool closed = false;
    int waiting = 0;  // receives in the wait for Deliver
  };
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<ConnectionScript> scripts_;
  std::map<SocketHandle, Open> open_;
  std::vector<std::pair<uint16_t, int32_t>> connects_;
  std::vector<std::string> resolved_;
  std::vector<SocketHandle> closed_;
  std::optional<Ipv4Address> address_ = Ipv4Address{127, 0, 0, 1};
  SocketHandle next_ = 1;
};

}  // namespace qs::test
