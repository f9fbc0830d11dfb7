// What the relay's admin API says about its sessions, for the native tests that drive clients.
// Pure functions over curl runs; safe on any thread.
#pragma once

#include <string>

#include "tests/support/relay_process.h"
#include "tests/support/wine_desktop.h"

namespace qs::test {

// The relay's sessions as its admin API lists them.
inline std::string SessionsJson(const RelayProcess& relay) {
  return RunTool("curl", {"-s", "http://127.0.0.1:" + std::to_string(relay.admin_port) + "/sessions"})
      .output;
}

// The session `id` has `participants` joined (counted by their role entries).
inline bool SessionHas(const RelayProcess& relay, int id, int participants) {
  const std::string json = SessionsJson(relay);
  const std::string key = "\"id\":" + std::to_string(id);
  const size_t at = json.find(key);
  if (at == std::string::npos) return false;
  const size_t end = json.find("\"id\":", at + key.size());
  const std::string session = json.substr(at, end == std::string::npos ? std::string::npos : end - at);
  int found = 0;
  for (size_t p = session.find("\"role\""); p != std::string::npos; p = session.find("\"role\"", p + 1)) {
    ++found;
  }
  return found == participants;
}

}  // namespace qs::test
