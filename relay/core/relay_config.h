// Limits and time-outs of the session logic, with the defaults the relay ships with.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qs::relay {

struct RelayConfig {
  bool open_sessions = false;      // an unknown ID creates its session on the first join
  int max_participants = 2;        // per session, 2 to 16
  size_t max_sessions = 20000;
  size_t queue_bytes = 512 * 1024;       // per recipient; a write waits for its ack past this
  size_t max_write = 64 * 1024;          // largest data write (clients send at most 16,044)
  size_t max_stream_chunk = 256 * 1024;  // largest single stream write or HTTP stream body
  int max_held_writes = 8;               // writes of one participant waiting for room
  std::chrono::milliseconds pairing_wait{600'000};
  std::chrono::milliseconds event_wait{8'000};
  std::chrono::milliseconds stream_wait{5'000};      // HTTP stream poll
  std::chrono::milliseconds silence_timeout{90'000};
  std::chrono::milliseconds session_idle_timeout{3'600'000};  // a session nobody is in
  std::chrono::milliseconds stall_timeout{120'000};  // a write waiting that long ends the session
  int join_limit = 10;                               // failed joins per window and address
  std::chrono::milliseconds join_window{60'000};
  std::chrono::milliseconds join_cooloff{900'000};
  std::string required_version;                      // answered to version queries
};

}  // namespace qs::relay
