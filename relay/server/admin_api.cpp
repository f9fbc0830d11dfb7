/*
 * Serves the admin HTTP port. HandleAdminRequest routes each parsed request by path and method to
 * health, metrics, session listing, session creation or session closing, and answers through
 * Respond or Error as JSON, or as plain text for health and metrics. MetricsText turns the Relay's
 * stats and the server's atomic counters into Prometheus text through MetricsWriter.
 * AdminConnection handles one request at a time in a loop: ReadRequest, then OnRead, then
 * OnWritten, then ReadRequest again. The loop ends when an error or a response without keep-alive
 * calls Close, which undoes the open-connection count that Start raised.
 */
#include "relay/server/admin_api.h"

#include <boost/asio/dispatch.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <charconv>
#include <nlohmann/json.hpp>
#include <sstream>

namespace qs::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using nlohmann::json;

namespace {

// A larger body makes the parser fail the read, and OnRead then closes the connection without an
// answer.
constexpr size_t kAdminBodyLimit = 16 * 1024;

// Keep-alive mirrors the request, and OnWritten uses it to decide whether to read again. A null
// body, as for 204, leaves the body empty, and prepare_payload sets the length from whatever was
// set.
AdminResponse Respond(const AdminRequest& request, http::status status, const json& body) {
  AdminResponse response{status, request.version()};
  response.set(http::field::server, "quillscope-relay");
  response.set(http::field::content_type, "application/json");
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(request.keep_alive());
  if (!body.is_null()) response.body() = body.dump() + "\n";
  response.prepare_payload();
  return response;
}

AdminResponse Error(const AdminRequest& request, http::status status, const std::string& text) {
  return Respond(request, status, json{{"error", text}});
}

AdminResponse CreateSession(const AdminRequest& request, ServerContext& context) {
  std::optional<int32_t> id;
  bool allow_control = true;
  // An empty or whitespace-only body means the defaults: no id asked for, and control allowed.
  if (request.body().find_first_not_of(" \t\r\n") != std::string::npos) {
    // With exceptions off, bad JSON parses to a discarded value, which is not an object, so
    // malformed text also gets 400 here.
    const json body = json::parse(request.body(), nullptr, false);
    if (!body.is_object()) return Error(request, http::status::bad_request, "body is not a JSON object");
    if (body.contains("id")) {
      const json& value = body["id"];
      // The range is checked on the 64-bit value before the narrowing cast, so an id too large for
      // int32 is refused rather than wrapped. For example, 10000 and 99999 pass, while 9999 and
      // 100000 are refused.
      if (!value.is_number_integer() || value.get<int64_t>() < MIN_SESSION_ID ||
          value.get<int64_t>() > MAX_SESSION_ID) {
        return Error(request, http::status::bad_request, "id must be a number from 10000 to 99999");
      }
      id = static_cast<int32_t>(value.get<int64_t>());
    }
    if (body.contains("allowControl")) {
      if (!body["allowControl"].is_boolean()) {
        return Error(request, http::status::bad_request, "allowControl must be true or false");
      }
      allow_control = body["allowControl"].get<bool>();
    }
  }
  // The 201 body reports result.id rather than the requested id, so an id the Relay picked is the
  // one returned. A taken id maps to 409, and the session limit maps to 503.
  const CreateResult result = context.relay.CreateSession(id, allow_control, Now());
  switch (result.status) {
    case CreateStatus::kCreated:
      return Respond(request, http::status::created,
                     json{{"id", result.id}, {"allowControl", allow_control}});
    case CreateStatus::kExists: return Error(request, http::status::conflict, "session exists");
    case CreateStatus::kBadId:
      return Error(request, http::status::bad_request, "id must be a number from 10000 to 99999");
    case CreateStatus::kLimit:
      return Error(request, http::status::service_unavailable, "session limit reached");
  }
  // This is reached only when status holds none of the listed enumerators.
  return Error(request, http::status::internal_server_error, "unexpected result");
}

// Lists a snapshot at Now(). Each participant's role is "support" when its support flag is set and
// "customer" otherwise.
json SessionsJson(ServerContext& context) {
  json sessions = json::array();
  for (const SessionInfo& s : context.relay.ListSessions(Now())) {
    json participants = json::array();
    for (const ParticipantInfo& p : s.participants) {
      participants.push_back({{"participantId", p.id},
                              {"role", p.support ? "support" : "customer"},
                              {"reportedAddress", p.reported_address},
                              {"seenAddress", p.seen_address},
                              {"reading", p.reading},
                              {"queuedBytes", p.queued_bytes},
                              {"silentSeconds", p.silent_seconds}});
    }
    sessions.push_back({{"id", s.id},
                        {"allowControl", s.allow_control},
                        {"createdByAdmin", s.created_by_admin},
                        {"ageSeconds", s.age_seconds},
                        {"participants", std::move(participants)}});
  }
  return json{{"sessions", std::move(sessions)}};
}

// Call Family before its Value lines. Labels arrive already formatted, and an empty label string
// writes the bare metric name.
class MetricsWriter {
 public:
  void Family(const char* name, const char* type, const char* help) {
    out_ << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
  }
  template <typename T>
  void Value(const char* name, T value, const std::string& labels = {}) {
    out_ << name;
    if (!labels.empty()) out_ << '{' << labels << '}';
    out_ << ' ' << value << '\n';
  }
  std::string Text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// For example, Label("reason", "total") gives reason="total". The value is inserted as given.
std::string Label(const char* key, const char* value) {
  return std::string(key) + "=\"" + value + "\"";
}

}  // namespace

// The Relay's stats are copied once, so the gauges taken from them agree with each other. Each
// ServerCounters field is loaded separately, so those values can come from slightly different
// moments. Each loop casts its index to the enum and writes one labelled line per kind, from 0 up
// to the kind count.
std::string MetricsText(ServerContext& context) {
  const RelayStats stats = context.relay.Stats();
  const ServerCounters& c = context.counters;
  MetricsWriter m;
  m.Family("quillscope_relay_sessions", "gauge", "Sessions open.");
  m.Value("quillscope_relay_sessions", stats.sessions);
  m.Family("quillscope_relay_participants", "gauge", "Participants in sessions.");
  m.Value("quillscope_relay_participants", stats.participants);
  m.Family("quillscope_relay_read_streams", "gauge", "Participants with a read stream open.");
  m.Value("quillscope_relay_read_streams", stats.read_streams);
  m.Family("quillscope_relay_held_requests", "gauge",
           "Requests waiting: event polls, list requests in the pairing wait, writes.");
  m.Value("quillscope_relay_held_requests", stats.held_requests);
  m.Family("quillscope_relay_joins_total", "counter", "Joins accepted.");
  m.Value("quillscope_relay_joins_total", stats.joins);
  m.Family("quillscope_relay_joins_refused_total", "counter", "Joins refused, by reason.");
  for (size_t i = 0; i < JOIN_REFUSAL_KINDS; ++i) {
    m.Value("quillscope_relay_joins_refused_total", stats.joins_refused[i],
            Label("reason", Name(static_cast<JoinRefusal>(i))));
  }
  m.Family("quillscope_relay_forwarded_bytes_total", "counter",
           "Data bytes written to the recipients' read streams (each once), by the "
           "role of the recipient.");
  m.Value("quillscope_relay_forwarded_bytes_total", stats.bytes_to_support,
          Label("direction", "to_support"));
  m.Value("quillscope_relay_forwarded_bytes_total", stats.bytes_to_customer,
          Label("direction", "to_customer"));
  m.Family("quillscope_relay_sessions_ended_total", "counter", "Sessions ended, by reason.");
  for (size_t i = 0; i < SESSION_END_KINDS; ++i) {
    m.Value("quillscope_relay_sessions_ended_total", stats.sessions_ended[i],
            Label("reason", Name(static_cast<SessionEnd>(i))));
  }
  m.Family("quillscope_relay_participants_removed_total", "counter",
           "Participants removed, by reason.");
  for (size_t i = 0; i < REMOVAL_KINDS; ++i) {
    m.Value("quillscope_relay_participants_removed_total", stats.participants_removed[i],
            Label("reason", Name(static_cast<Removal>(i))));
  }
  m.Family("quillscope_relay_bad_requests_total", "counter",
           "Requests refused as malformed, by where they were caught.");
  // This family merges three sources: framing failures counted by direct connections ("record"),
  // the Relay's own refusal count ("request"), and the HTTP error counter ("http").
  m.Value("quillscope_relay_bad_requests_total", c.bad_records.load(), Label("stage", "record"));
  m.Value("quillscope_relay_bad_requests_total", stats.bad_requests, Label("stage", "request"));
  m.Value("quillscope_relay_bad_requests_total", c.http_errors.load(), Label("stage", "http"));
  m.Family("quillscope_relay_connections", "gauge", "Connections open, by listener.");
  for (size_t i = 0; i < LISTENER_KINDS; ++i) {
    m.Value("quillscope_relay_connections", c.open[i].load(),
            Label("listener", Name(static_cast<Listener>(i))));
  }
  m.Family("quillscope_relay_connections_accepted_total", "counter",
           "Connections accepted, by listener.");
  for (size_t i = 0; i < LISTENER_KINDS; ++i) {
    m.Value("quillscope_relay_connections_accepted_total", c.accepted[i].load(),
            Label("listener", Name(static_cast<Listener>(i))));
  }
  m.Family("quillscope_relay_connections_refused_total", "counter",
           "Connections closed at once because of a limit.");
  m.Value("quillscope_relay_connections_refused_total", c.refused_total.load(),
          Label("reason", "total"));
  m.Value("quillscope_relay_connections_refused_total", c.refused_per_address.load(),
          Label("reason", "per_address"));
  m.Family("quillscope_relay_connection_timeouts_total", "counter",
           "Connections closed for being idle or slow.");
  m.Value("quillscope_relay_connection_timeouts_total", c.timeouts.load());
  return m.Text();
}

// The query string is cut off, so "/metrics?x=1" routes like "/metrics". Exact paths are matched
// first, then the "/sessions/" prefix, and anything else gets 404.
AdminResponse HandleAdminRequest(const AdminRequest& request, ServerContext& context) {
  const std::string_view target(request.target().data(), request.target().size());
  const std::string_view path = target.substr(0, target.find('?'));
  const http::verb method = request.method();
  // This bypasses Respond and sends plain text without the server and cache headers.
  if (path == "/healthz" && method == http::verb::get) {
    AdminResponse response{http::status::ok, request.version()};
    response.set(http::field::content_type, "text/plain");
    response.keep_alive(request.keep_alive());
    response.body() = "ok\n";
    response.prepare_payload();
    return response;
  }
  if (path == "/metrics" && method == http::verb::get) {
    AdminResponse response{http::status::ok, request.version()};
    // Marks version 0.0.4 of the Prometheus text exposition format.
    response.set(http::field::content_type, "text/plain; version=0.0.4");
    response.keep_alive(request.keep_alive());
    response.body() = MetricsText(context);
    response.prepare_payload();
    return response;
  }
  if (path == "/sessions") {
    if (method == http::verb::get) return Respond(request, http::status::ok, SessionsJson(context));
    if (method == http::verb::post) return CreateSession(request, context);
    return Error(request, http::status::method_not_allowed, "use GET or POST");
  }
  constexpr std::string_view kSessionPrefix = "/sessions/";
  // The rest of the path must parse completely as an int32. An empty id, "12a", "12345/x" or an
  // overflowing number gives 404. The id is checked before the method, so a bad id gets 404 even
  // for GET.
  if (path.substr(0, kSessionPrefix.size()) == kSessionPrefix) {
    const std::string_view digits = path.substr(kSessionPrefix.size());
    int32_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      return Error(request, http::status::not_found, "no such session");
    }
    if (method != http::verb::delete_) {
      return Error(request, http::status::method_not_allowed, "use DELETE");
    }
    // A false result from CloseSession means the Relay had no such session.
    if (!context.relay.CloseSession(id, Now())) {
      return Error(request, http::status::not_found, "no such session");
    }
    // json() is null, so the 204 goes out with no body.
    return Respond(request, http::status::no_content, json());
  }
  return Error(request, http::status::not_found, "no such resource");
}

AdminConnection::AdminConnection(asio::ip::tcp::socket socket, ServerContext& context)
    : stream_(std::move(socket)), context_(context) {}

void AdminConnection::Start() {
  // Every path through the read/write loop ends in exactly one Close, so this increment is always
  // matched. Dispatching onto the stream's executor starts the first read there, and the captured
  // pointer keeps the connection alive.
  context_.counters.open[static_cast<size_t>(Listener::kAdmin)].fetch_add(1);
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadRequest(); });
}

void AdminConnection::ReadRequest() {
  // A Beast parser serves one message, so a new one is made for each request. The parser is shared
  // with the handler so it outlives async_read. buffer_ persists, which keeps bytes of a pipelined
  // next request.
  request_ = {};
  // The time-out covers the whole read, idle wait included. When it expires, the read fails and
  // OnRead closes the connection.
  stream_.expires_after(context_.options.idle_timeout);
  auto parser = std::make_shared<http::request_parser<http::string_body>>();
  parser->header_limit(static_cast<uint32_t>(context_.options.http_max_header));
  parser->body_limit(kAdminBodyLimit);
  http::async_read(stream_, buffer_, *parser,
                   [self = shared_from_this(), parser](const boost::system::error_code& ec,
                                                       size_t) {
                     // The message is moved out only on success; on an error, request_ stays
                     // empty.
                     if (!ec) self->request_ = parser->release();
                     self->OnRead(ec);
                   });
}

void AdminConnection::OnRead(const boost::system::error_code& ec) {
  if (ec) {
    Close();
    return;
  }
  // response_ is a member so that it stays alive until async_write completes.
  response_ = HandleAdminRequest(request_, context_);
  http::async_write(stream_, response_,
                    [self = shared_from_this()](const boost::system::error_code& wec, size_t) {
                      self->OnWritten(wec);
                    });
}

void AdminConnection::OnWritten(const boost::system::error_code& ec) {
  if (ec || !response_.keep_alive()) {
    Close();
    return;
  }
  ReadRequest();
}

void AdminConnection::Close() {
  boost::system::error_code ignored;
  // Shutdown errors are ignored because the peer may already have gone.
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stream_.close();
  context_.counters.open[static_cast<size_t>(Listener::kAdmin)].fetch_sub(1);
}

}  // namespace qs::relay
