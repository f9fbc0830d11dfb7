/*
 * Provides a test client that speaks the relay protocol from outside the process. Socket wraps a
 * blocking loopback TCP connection and uses poll() to bound each read. HttpClient reuses one curl
 * easy handle for successive requests. RequestTarget packs a binary record into a
 * `/req?base64:suffix` URL. TestParticipant builds on these over direct TCP or HTTP: Join() runs
 * the key exchange and stores the identity that Write(), OpenReadStream() and Read() then use.
 * MetricValue() reads one series from the admin /metrics page.
 */
#include "test_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <sstream>

#include "core/codec/base64.h"
#include "core/codec/key_exchange.h"
#include "core/codec/session_cipher.h"

namespace qs::relay::testing {

// ---- sockets ----

Socket::Socket(uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a failed connect fd_ stays -1, so later sends fail and ReadSome reports kClosed.
  if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  const int on = 1;
  // Disables Nagle so that each Send leaves at once, such as the first piece of a split header,
  // instead of waiting to be merged with later bytes.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

Socket::~Socket() {
  if (fd_ >= 0) close(fd_);
}

bool Socket::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a connection the relay closed into an error instead of a
    // SIGPIPE that would kill the test process. A result of zero also ends the loop so it cannot
    // spin.
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

Socket::Read Socket::ReadSome(Bytes& out, size_t max, milliseconds wait) {
  pollfd p{fd_, POLLIN, 0};
  if (fd_ < 0) return Read::kClosed;
  // A result of 0 means the wait ran out with nothing to read.
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return Read::kTimeout;
  char buffer[65536];
  // Reads at most `max` bytes so that ReadExact never takes bytes of the next answer. recv gives 0
  // on an orderly close and a negative value on a reset; both count as kClosed.
  const ssize_t n = recv(fd_, buffer, std::min(max, sizeof buffer), 0);
  if (n <= 0) return Read::kClosed;
  out.append(buffer, static_cast<size_t>(n));
  return Read::kData;
}

bool Socket::ReadExact(size_t n, Bytes& out, milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  // Counts from the current size, so callers can accumulate: with 9 bytes already in `out` and n =
  // 72, it reads until `out` holds 81.
  const size_t target = out.size() + n;
  while (out.size() < target) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
    // The time left is recomputed on each pass, so `wait` bounds the whole read. A close or
    // timeout returns false and leaves the partial bytes in `out`.
    if (left.count() <= 0 || ReadSome(out, target - out.size(), left) != Read::kData) return false;
  }
  return true;
}

bool Socket::ClosedByPeer(milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    Bytes ignored;
    // Data that arrives is discarded and waiting goes on; only a close before the deadline gives
    // true.
    const Read r = ReadSome(ignored, 65536, left);
    if (r == Read::kClosed) return true;
    if (r == Read::kTimeout) return false;
  }
}

void Socket::Kill() {
  if (fd_ < 0) return;
  // Closes this end abruptly, as a dropped read stream would be; later reads report kClosed.
  close(fd_);
  fd_ = -1;
}

// ---- HTTP ----

namespace {

size_t CollectBody(char* data, size_t size, size_t count, void* target) {
  // Returning the full count tells curl every byte was taken; any other value aborts the transfer.
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace

HttpClient::HttpClient(uint16_t port) : port_(port), curl_(curl_easy_init()) {}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

HttpReply HttpClient::Send(const std::string& method, const std::string& target,
                           const std::string& body, const std::vector<std::string>& headers,
                           milliseconds wait) {
  CURL* curl = static_cast<CURL*>(curl_);
  HttpReply reply;
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + target;
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  // Clears the options a previous call set, such as POST or a custom method, so one handle can
  // serve successive requests.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps proxy environment variables from diverting loopback requests.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(wait.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // An explicit size lets the body hold binary bytes, zeros included. curl reads `body` in place
    // during curl_easy_perform, which finishes before this function returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  } else if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!body.empty()) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
  }
  // On a transport failure such as a timeout, status keeps the value HttpReply starts with and any
  // partial body is cleared.
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  } else {
    reply.body.clear();
  }
  curl_slist_free_all(list);
  return reply;
}

HttpReply HttpClient::Get(const std::string& target, const std::vector<std::string>& headers,
                          milliseconds wait) {
  return Send("GET", target, "", headers, wait);
}

HttpReply HttpClient::Post(const std::string& target, const std::string& body,
                           milliseconds wait) {
  // Every Post sends an octet-stream content type, the admin JSON bodies included.
  return Send("POST", target, body, {"Content-Type: application/octet-stream"}, wait);
}

std::string RequestTarget(std::string_view record) {
  // One generator per thread, because the tests call this from several std::async threads. The
  // six-digit suffix makes targets for the same record differ from call to call.
  thread_local std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> suffix(100000, 999999);
  return "/req?" + Base64Encode(record) + ":" + std::to_string(suffix(random));
}

// ---- a participant ----

TestParticipant::TestParticipant(const RelayProcess& relay, Transport t, Ipv4Address reported)
    : transport(t), relay_(relay), reported_(reported) {
  // A direct participant sends requests and writes on one pooled socket. An HTTP participant has
  // two clients, so that Read's GETs on http_reader_ can run while another thread posts on http_.
  if (transport == Transport::kDirect) {
    pooled_ = std::make_unique<Socket>(relay.direct_port);
  } else {
    http_ = std::make_unique<HttpClient>(relay.http_port);
    http_reader_ = std::make_unique<HttpClient>(relay.http_port);
  }
}

TestParticipant::~TestParticipant() = default;

Bytes TestParticipant::ExchangeOn(Socket& socket, const Bytes& request) {
  Bytes answer;
  // The answer length follows from the request code in the first four bytes. A failed send or
  // short read yields empty Bytes.
  const size_t length = AnswerLength(LoadI32(request.data()));
  if (!socket.Send(request) || !socket.ReadExact(length, answer)) return Bytes();
  return answer;
}

Bytes TestParticipant::Exchange(const Bytes& request) {
  if (transport == Transport::kDirect) return ExchangeOn(*pooled_, request);
  const HttpReply reply = http_->Get(RequestTarget(request), {}, milliseconds(30'000));
  Bytes answer;
  // The HTTP body carries the answer in base64. A failed decode, a wrong length or a non-200
  // status all yield empty Bytes, which Succeeded() treats as failure.
  if (reply.status != 200 || Base64Decode(reply.body, answer) != 0) return Bytes();
  return answer.size() == AnswerLength(LoadI32(request.data())) ? answer : Bytes();
}

bool TestParticipant::Join(int32_t session_id) {
  SessionCipher cipher;
  KeyExchange keys(cipher);
  keys.SetOfferPauseMs(0);
  const Bytes offer = keys.MakeRelayKeyOffer().Serialize();
  // join_answer is kept even when the join fails, so tests can read its ErrorText().
  join_answer = Exchange(BuildJoinRequest(session_id, reported_, offer));
  if (!Succeeded(join_answer)) return false;
  const char* a = join_answer.data();
  id = {session_id, LoadI32(a + JOIN_ANSWER_SERIAL_OFFSET),
        LoadI32(a + JOIN_ANSWER_PARTICIPANT_OFFSET)};
  flags = LoadI32(a + JOIN_ANSWER_FLAGS_OFFSET);
  const int32_t n = LoadI32(a + JOIN_ANSWER_KEY_LENGTH_OFFSET);
  // Rejects a negative key length, or one wider than the cipher field, before it is used to slice
  // the answer.
  if (n < 0 || n > static_cast<int32_t>(SESSION_KEY_CIPHER_WIDTH)) return false;
  keys.AcceptSessionKey(join_answer.substr(JOIN_ANSWER_KEY_OFFSET, static_cast<size_t>(n)));
  session_key = cipher.SessionKey();
  return true;
}

bool TestParticipant::Write(const Bytes& data) {
  const Bytes header = BuildDataWriteHeader(id, static_cast<int32_t>(data.size()));
  if (transport == Transport::kHttp) {
    // An HTTP write counts as done on status 200. A direct write waits for the 3-byte
    // acknowledgement; three of them read as "ACKACKACK".
    return http_->Post(RequestTarget(header), data, milliseconds(30'000)).status == 200;
  }
  Bytes ack;
  return pooled_->Send(header + data) && pooled_->ReadExact(WRITE_ACK.size(), ack);
}

bool TestParticipant::OpenReadStream() {
  // HTTP has no stream to open; each Read() polls with a fresh GET.
  if (transport == Transport::kHttp) return true;
  // Replacing read_socket_ destroys any earlier read socket, which closes it.
  read_socket_ = std::make_unique<Socket>(relay_.direct_port);
  return read_socket_->Send(BuildIdentityRequest(REQUEST_DATA_READ, id));
}

Bytes TestParticipant::Read(size_t count, milliseconds wait) {
  Bytes out;
  const auto end = std::chrono::steady_clock::now() + wait;
  // Stops once `count` bytes have arrived or the deadline passes. A direct read is capped at the
  // bytes still missing, but one HTTP reply may bring more than that, and all of it is kept.
  while (out.size() < count && std::chrono::steady_clock::now() < end) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
    if (transport == Transport::kDirect) {
      // A timeout just goes round again to recheck the deadline; only a close ends the read early.
      if (read_socket_->ReadSome(out, count - out.size(), left) == Socket::Read::kClosed) break;
    } else {
      const HttpReply reply = http_reader_->Get(
          RequestTarget(BuildIdentityRequest(REQUEST_DATA_READ, id)), {}, left);
      if (reply.status != 200) break;
      out += reply.body;
    }
  }
  return out;
}

std::string ErrorText(const Bytes& answer) {
  std::string text;
  ByteReader(answer).Text(ANSWER_ERROR_OFFSET, ANSWER_ERROR_WIDTH, text);
  return text;
}

bool Succeeded(const Bytes& answer) {
  // An answer shorter than the header counts as a failure, so the empty Bytes from a failed
  // exchange gives false.
  return answer.size() >= ANSWER_HEADER_LENGTH && LoadI32(answer.data() + ANSWER_SUCCESS_OFFSET);
}

int64_t MetricValue(uint16_t admin_port, const std::string& series) {
  HttpClient admin(admin_port);
  std::istringstream metrics(admin.Get("/metrics").body);
  for (std::string line; std::getline(metrics, line);) {
    // The series must be followed by a space, so `x` matches neither `x_total` nor a labelled
    // `x{...}`. For the line "quillscope_relay_held_requests 1", the result is 1.
    if (line.size() > series.size() && line.compare(0, series.size(), series) == 0 &&
        line[series.size()] == ' ') {
      return std::stoll(line.substr(series.size() + 1));
    }
  }
  // Returns -1 when the series is absent or the page could not be fetched.
  return -1;
}

}  // namespace qs::relay::testing
