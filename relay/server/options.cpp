/*
 * Declares the relay's options with CLI11, binding each one directly to a field of the given
 * ServerOptions or its RelayConfig, so help shows the values the struct already holds. Time
 * options are read as fractional seconds and stored as milliseconds. A file named with --config
 * supplies the same keys. ParseOptions returns nullopt when the server should start, or the exit
 * code CLI11 chose for help, version or a bad value; on success it also raises the largest stream
 * chunk to at least the largest write.
 */
#include "relay/server/options.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <sstream>

namespace qs::relay {

namespace {

// A time option given in seconds (fractions allowed) and kept in milliseconds.
void AddSeconds(CLI::App& app, const std::string& name, std::chrono::milliseconds& value,
                const std::string& help) {
  // The function runs only when the option is given, so an absent option leaves the field at its
  // default.
  app.add_option_function<double>(
         name,
         [&value](double seconds) {
           // Fractions are truncated to whole milliseconds: 1.5 becomes 1500 ms, and 0.0004
           // becomes 0.
           value = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
         },
         help + " (seconds)")
      ->check(CLI::NonNegativeNumber)
      ->default_str((std::ostringstream() << value.count() / 1000.0).str());
}

}  // namespace

std::optional<int> ParseOptions(int argc, char** argv, ServerOptions& o) {
  CLI::App app{"quillscope-relay: the relay both ends of a Quillscope session join"};
  // With an empty default file name, no file is read unless --config is given.
  app.set_config("--config", "", "read options from FILE (key = value, same names as below)");
  app.set_version_flag("--version", std::string("quillscope-relay ") + QS_RELAY_VERSION);
  RelayConfig& r = o.relay;

  // capture_default_str records the field's value at this point as the default shown in help.
  app.add_option("--port", o.port, "direct TCP port (0: any free port)")->capture_default_str();
  app.add_option("--http-port", o.http_port, "HTTP port (0: any free port)")
      ->capture_default_str();
  app.add_option("--admin-port", o.admin_port, "admin API port (0: any free port)")
      ->capture_default_str();
  app.add_option("--bind", o.bind, "address of the direct and HTTP listeners")
      ->capture_default_str();
  app.add_option("--admin-bind", o.admin_bind, "address of the admin API (keep it on loopback)")
      ->capture_default_str();
  app.add_flag("--open-sessions", r.open_sessions,
               "create a session on the first join of an unknown ID");
  app.add_option("--threads", o.threads, "worker threads (0: one per core)")
      ->capture_default_str();

  // Each session must allow at least two participants.
  app.add_option("--max-participants", r.max_participants, "participants per session")
      ->check(CLI::Range(2, 16))
      ->capture_default_str();
  app.add_option("--max-sessions", r.max_sessions, "sessions at a time")->capture_default_str();
  app.add_option("--max-connections", o.max_connections, "client connections at a time")
      ->capture_default_str();
  app.add_option("--max-connections-per-address", o.max_connections_per_address,
                 "client connections at a time from one address")
      ->capture_default_str();
  // Accepted values run from 1024 bytes to 1 GiB (1 << 30).
  app.add_option("--queue-bytes", r.queue_bytes,
                 "bytes queued per participant before writes wait for their acknowledgement")
      ->check(CLI::Range(size_t{1024}, size_t{1} << 30))
      ->capture_default_str();
  // Accepted values run from 16044 bytes to 16 MiB; LimitParser also uses this value, plus 4096,
  // as the HTTP body limit.
  app.add_option("--max-write", r.max_write, "largest data write in bytes")
      ->check(CLI::Range(size_t{16044}, size_t{16} << 20))
      ->capture_default_str();
  app.add_option("--join-limit", r.join_limit,
                 "failed joins per address within the join window (0: no limit)")
      ->capture_default_str();
  AddSeconds(app, "--join-window", r.join_window, "window for counting failed joins");
  AddSeconds(app, "--join-cooloff", r.join_cooloff, "how long an address over the limit waits");

  AddSeconds(app, "--pairing-wait", r.pairing_wait,
             "how long the first participant's list request waits for the second");
  AddSeconds(app, "--event-wait", r.event_wait, "event long-poll time");
  AddSeconds(app, "--stream-wait", r.stream_wait, "HTTP stream poll time");
  AddSeconds(app, "--silence-timeout", r.silence_timeout,
             "a participant not heard from this long is removed");
  AddSeconds(app, "--session-idle-timeout", r.session_idle_timeout,
             "a session nobody is in is removed after this");
  AddSeconds(app, "--stall-timeout", r.stall_timeout,
             "a write waiting this long for room ends its session");
  AddSeconds(app, "--idle-timeout", o.idle_timeout,
             "a client connection with no request begun is closed after this");
  AddSeconds(app, "--request-timeout", o.request_timeout,
             "a request must arrive whole within this of its first byte");
  // With no default captured, help shows none for this option.
  app.add_option("--required-version", r.required_version,
                 "program version clients must run (empty: no update)");
  app.add_option("--log-level", o.log_level, "trace, debug, info, warn, error or off")
      ->check(CLI::IsMember({"trace", "debug", "info", "warn", "error", "off"}))
      ->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, the version or the error, and returns 0 for help and version and a
    // nonzero code for errors.
    return app.exit(e);
  }
  // max_stream_chunk has no option of its own here; it is only raised, never lowered, to match
  // max_write.
  if (r.max_stream_chunk < r.max_write) r.max_stream_chunk = r.max_write;
  return std::nullopt;
}

}  // namespace qs::relay
