// quillscope-relay for the native tests and benchmarks: started on free loopback ports with the
// flags a test gives, ready once it printed its first line "listening direct=N http=N
// admin=N" (read from its output pipe as it comes, for at most 10 s), and stopped by its
// process id when the object goes (SIGTERM, then SIGKILL). Its log (standard error) goes to the
// test's own. The target defines QS_RELAY_BINARY, the path of the built relay.
//
// Threads: constructed, asked Alive() and destroyed on one thread; the ports and started() may
// be read from any thread in between. Lifetime: the relay runs as long as the object.
#pragma once

#ifndef QS_RELAY_BINARY
#error "the target that includes relay_process.h defines QS_RELAY_BINARY"
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace qs::test {

class RelayProcess {
 public:
  // The relay with `flags` after these defaults, each left out when `flags` names it:
  // --port 0 --http-port 0 --admin-port 0 --bind 127.0.0.1 --log-level warn.
  explicit RelayProcess(const std::vector<std::string>& flags = {})
      : process_(QS_RELAY_BINARY, WithDefaults(flags), ChildProcess::OutputPipe{}) {
    first_line_ = process_.ReadLine(std::chrono::seconds(10)).value_or("");
    unsigned direct = 0, http = 0, admin = 0;
    if (std::sscanf(first_line_.c_str(), "listening direct=%u http=%u admin=%u", &direct, &http,
                    &admin) == 3 &&
        direct <= 65535 && http <= 65535 && admin <= 65535) {
      direct_port = static_cast<uint16_t>(direct);
      http_port = static_cast<uint16_t>(http);
      admin_port = static_cast<uint16_t>(admin);
    }
  }
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  bool started() const { return direct_port != 0 && http_port != 0 && admin_port != 0; }
  bool Alive() { return process_.Running(); }
  pid_t pid() const { return process_.pid(); }
  // What the relay printed first (empty when nothing came), for a test's failure message.
  const std::string& first_line() const { return first_line_; }

  uint16_t direct_port = 0;
  uint16_t http_port = 0;
  uint16_t admin_port = 0;

 private:
  static std::vector<std::string> WithDefaults(const std::vector<std::string>& flags) {
    static const std::pair<const char*, const char*> kDefaults[] = {
        {"--port", "0"}, {"--http-port", "0"}, {"--admin-port", "0"},
        {"--bind", "127.0.0.1"}, {"--log-level", "warn"}};
    std::vector<std::string> arguments;
    for (const auto& [name, value] : kDefaults) {
      if (std::find(flags.begin(), flags.end(), name) == flags.end()) {
        arguments.insert(arguments.end(), {name, value});
      }
    }
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    return arguments;
  }

  ChildProcess process_;
  std::string first_line_;
};

}  // namespace qs::test
