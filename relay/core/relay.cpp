/*
 * Relays sessions between their participants. Every public entry point takes lock_, so the private
 * methods run one at a time. Sessions live in sessions_ and hold their participants in join order.
 * A data write becomes a shared block that is appended to every other participant's inbox and
 * streamed to that participant's reader one chunk at a time. Requests that stay unanswered are
 * recorded in links_ with their role, so later link callbacks can find their participant. Timeouts
 * go into deadlines_ and are never cancelled: RunDeadline checks each one against the current
 * state, and the participant key stops it from affecting a newer participant with the same ID.
 */
#include "relay/core/relay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/codec/key_exchange.h"
#include "core/codec/session_cipher.h"
#include "relay/core/block_pool.h"

namespace qs::relay {

namespace {

constexpr char kInvalidSessionText[] = "invalid session id";
constexpr char kSessionClosedText[] = "session closed";
// How often Tick prunes the join limiter.
constexpr auto kPruneInterval = std::chrono::seconds(60);

// Dotted-decimal text of the four bytes, each printed as a number.
std::string AddressText(const Ipv4Address& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

// A duration as fractional seconds, used for logging and for session listings.
double Seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// The client's key pairs have a modulus below 10^8 and an exponent a little above 10^7; anything
// else cannot come from a client and could make the modular power loop without end.
bool PlausibleKeyOffer(const PublicKeyBlob& blob) {
  // Rejects NaN, infinities and fractions before the range checks.
  auto integral = [](double v) { return std::isfinite(v) && v == std::floor(v); };
  // Modulus must be in [2, 10^8) and exponent in [1, 2^32).
  return integral(blob.PublicExponent) && integral(blob.Modulus) && blob.Modulus >= 2 &&
         blob.Modulus < 1e8 && blob.PublicExponent >= 1 && blob.PublicExponent < 4294967296.0;
}

}  // namespace

// Short lowercase tags for log lines. Values outside the enumeration log as "unknown".
const char* Name(JoinRefusal reason) {
  switch (reason) {
    case JoinRefusal::kUnknownSession: return "unknown_session";
    case JoinRefusal::kSessionFull: return "session_full";
    case JoinRefusal::kRateLimited: return "rate_limited";
    case JoinRefusal::kSessionLimit: return "session_limit";
    case JoinRefusal::kBadKeyOffer: return "bad_key_offer";
  }
  return "unknown";
}

const char* Name(SessionEnd reason) {
  switch (reason) {
    case SessionEnd::kEmpty: return "empty";
    case SessionEnd::kIdle: return "idle";
    case SessionEnd::kStalled: return "stalled";
    case SessionEnd::kClosedByAdmin: return "closed_by_admin";
    case SessionEnd::kOverflow: return "overflow";
  }
  return "unknown";
}

const char* Name(Removal reason) {
  switch (reason) {
    case Removal::kLeft: return "left";
    case Removal::kSilent: return "silent";
    case Removal::kSessionEnded: return "session_ended";
  }
  return "unknown";
}

// The read stream a participant currently has. handed and confirmed count bytes of this stream
// only, and confirmed never exceeds handed.
struct Relay::Reader {
  std::shared_ptr<RelayLink> link;
  uint64_t handed = 0;     // stream bytes given to the link
  uint64_t confirmed = 0;  // of those, received by the client
  bool busy = false;       // a chunk is being written
  bool replaced = false;   // a newer read request waits for this one to wind up
  TimePoint deadline{};    // HTTP: when an empty reply goes out
};

// One participant of a session. Deadlines and link entries store its key together with its ID,
// because a later participant may get the same ID.
struct Relay::Participant {
  int32_t id = 0;
  uint64_t key = 0;  // the relay's own, unique among all participants it ever had
  bool support = false;
  Ipv4Address reported{};
  Ipv4Address seen{};
  std::string source;
  std::string source_key;  // the address it joined from, as the join limiter counts it
  TimePoint joined{};
  TimePoint last_seen{};
  uint64_t list_version_seen = 0;
  bool list_answered = false;  // has had a list, or an event telling of a change
  std::shared_ptr<RelayLink> event_link;
  TimePoint event_deadline{};
  std::shared_ptr<RelayLink> list_link;
  TimePoint list_deadline{};
  StreamQueue inbox;  // bytes from the other participants, for this one's read stream
  uint64_t inbox_confirmed = 0;  // inbox bytes its client confirmed over all its streams
  uint64_t inbox_counted = 0;    // inbox bytes counted as forwarded (written at least once)
  // At most one active reader, and at most one further read request waiting in waiting_reader.
  std::optional<Reader> reader;
  std::shared_ptr<RelayLink> waiting_reader;
  struct HeldWrite {
    std::shared_ptr<RelayLink> link;
    std::shared_ptr<const Bytes> data;
    TimePoint since;
  };
  std::deque<HeldWrite> held_writes;  // writes of this participant waiting for queue room
};

// One session instance. A session created again under the same ID gets a new serial and a new key.
struct Relay::Session {
  int32_t id = 0;
  int32_t serial = 0;  // every participant's SessionSerial; drawn anew for each instance
  int32_t next_participant_id = 0;  // where the search for a free participant ID starts
  bool allow_control = true;
  bool created_by_admin = false;
  Bytes key;  // the 16-byte session key
  TimePoint created{};
  TimePoint last_activity{};
  uint64_t list_version = 0;
  std::vector<std::unique_ptr<Participant>> participants;  // in join order

  // Linear search. A session holds at most max_participants entries.
  Participant* Find(int32_t participant_id) {
    for (auto& p : participants) {
      if (p->id == participant_id) return p.get();
    }
    return nullptr;
  }
};

Relay::Relay(RelayConfig config, RandomSource& random, EventLog log)
    : config_(std::move(config)),
      random_(random),
      log_(std::move(log)),
      limiter_(config_.join_limit, config_.join_window, config_.join_cooloff) {
  // A session can always hold at least a pair, and never more than the wire format lists. For
  // example, a configured 1 becomes 2.
  config_.max_participants =
      std::clamp(config_.max_participants, 2, MAX_PARTICIPANTS);
}

Relay::~Relay() = default;

// With no log sink, lines are dropped.
void Relay::Log(LogLevel level, const std::string& line) const {
  if (log_) log_(level, line);
}

// ---- requests ----

void Relay::OnRequest(const std::shared_ptr<RelayLink>& link, std::string_view record, Bytes data,
                      TimePoint now) {
  std::lock_guard<std::mutex> guard(lock_);
  ByteReader reader(record);
  int32_t code = 0;
  // A link already in links_ still has a request pending, so a second request on it is a protocol
  // error. Each code has a fixed record length. Only a data write may carry a body, and its length
  // field must equal the body's size and stay within max_write. For example, a field of 100 with a
  // 99-byte body is rejected.
  const bool well_formed = [&] {
    if (links_.count(link.get()) || !reader.I32(0, code)) return false;
    const auto length = RequestLength(code);
    if (!length || record.size() != *length) return false;
    if (code != REQUEST_DATA_WRITE) return data.empty();
    int32_t n = 0;
    return reader.I32(DATA_WRITE_LENGTH_OFFSET, n) && n >= 0 &&
           static_cast<size_t>(n) == data.size() && data.size() <= config_.max_write;
  }();
  if (!well_formed) {
    ++stats_.bad_requests;
    link->Reject(RejectReason::kProtocol);
    return;
  }

  switch (code) {
    // Hello and version requests are answered without looking up any session or participant.
    case REQUEST_HELLO: link->SendAnswer(MakeAnswer(code, true)); return;
    case REQUEST_VERSION: {
      Bytes answer = MakeAnswer(code, true);
      StoreText(answer.data() + VERSION_TEXT_OFFSET, VERSION_TEXT_WIDTH, config_.required_version);
      link->SendAnswer(std::move(answer));
      return;
    }
    case REQUEST_JOIN: HandleJoin(link, record, now); return;
    default: break;
  }

  Session* s = nullptr;
  Participant* p = FindParticipant(*ReadIdentity(record), link->source(), &s);
  if (!p) {
    // Data links get a rejection because they carry no answer record. Other requests get a refusal
    // answer carrying text.
    if (code == REQUEST_DATA_WRITE || code == REQUEST_DATA_READ) {
      link->Reject(RejectReason::kUnknownIdentity);
    } else {
      link->SendAnswer(MakeAnswer(code, false, kInvalidSessionText));
    }
    return;
  }
  // Any request from a known participant keeps it alive against the silence deadline and marks the
  // session as active.
  p->last_seen = now;
  s->last_activity = now;
  switch (code) {
    case REQUEST_WAIT_EVENT: HandleEventWait(*s, *p, link, now); break;
    case REQUEST_PARTICIPANT_LIST: HandleList(*s, *p, link, now); break;
    case REQUEST_KEEP_ALIVE: link->SendAnswer(MakeAnswer(code, true)); break;
    case REQUEST_LEAVE:
      link->SendAnswer(MakeAnswer(code, true));
      // The answer goes out before removal. Removing the last participant ends the session.
      RemoveParticipant(*s, *p, Removal::kLeft, true);
      break;
    case REQUEST_DATA_WRITE: HandleWrite(*s, *p, link, std::move(data), now); break;
    case REQUEST_DATA_READ: HandleRead(*s, *p, link, now); break;
    default: break;
  }
}

// Every participant of a session instance knows its serial, so the serial keeps out only those
// who never joined it. Participants are told apart by their IDs (not handed out again soon, so an
// identity a client dropped does not become a newcomer's) and by where they joined from: a
// request from the address another participant joined from may not name a participant that
// joined elsewhere. A participant's requests from an address nobody joined from are its own (a
// client that moved to an HTTP proxy, or one behind a pool of them, keeps its session).
Relay::Participant* Relay::FindParticipant(const RelayIdentity& id, const SourceAddress& from,
                                           Session** session) {
  // A serial mismatch means the identity belongs to an earlier instance of this session ID.
  auto it = sessions_.find(id.SessionId);
  if (it == sessions_.end() || it->second->serial != id.SessionSerial) return nullptr;
  Session& s = *it->second;
  Participant* p = s.Find(id.ParticipantId);
  if (!p) return nullptr;
  // Suppose A joined from key X and B from Y. A request naming B from X is refused. A request
  // naming B from an unused key Z is accepted.
  if (from.key != p->source_key &&
      std::any_of(s.participants.begin(), s.participants.end(),
                  [&](const auto& q) { return q.get() != p && q->source_key == from.key; })) {
    return nullptr;
  }
  *session = &s;
  return p;
}

// Matches by the relay's own key rather than by address. A participant that was removed, or
// replaced by a newcomer with the same ID, is not found.
Relay::Participant* Relay::FindTracked(int32_t session_id, int32_t participant_id, uint64_t key,
                                       Session** session) {
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return nullptr;
  Participant* p = it->second->Find(participant_id);
  if (!p || p->key != key) return nullptr;
  *session = it->second.get();
  return p;
}

void Relay::RefuseJoin(RelayLink& link, JoinRefusal reason, int32_t session_id, TimePoint now) {
  ++stats_.joins_refused[static_cast<size_t>(reason)];
  const SourceAddress& from = link.source();
  const char* text = "";
  switch (reason) {
    case JoinRefusal::kUnknownSession: text = kInvalidSessionText; break;
    case JoinRefusal::kSessionFull: text = "Session is full"; break;
    case JoinRefusal::kRateLimited: text = "Too many failed joins, try again later"; break;
    case JoinRefusal::kSessionLimit: text = "The relay is busy, try again later"; break;
    case JoinRefusal::kBadKeyOffer: text = "Invalid key offer"; break;
  }
  link.SendAnswer(MakeAnswer(REQUEST_JOIN, false, text));
  Log(LogLevel::kInfo, "session " + std::to_string(session_id) + ": join from " + from.text +
                           " refused (" + Name(reason) + ")");
  // Only unknown-session and full-session refusals feed the limiter. Refusals for rate limiting,
  // relay load or a bad key offer never extend or start a block.
  const bool counted =
      reason == JoinRefusal::kUnknownSession || reason == JoinRefusal::kSessionFull;
  if (counted && limiter_.RecordFailure(from.key, now)) {
    Log(LogLevel::kWarning, "address " + from.key + ": too many failed joins, refused for " +
                                std::to_string(static_cast<long long>(
                                    Seconds(config_.join_cooloff))) +
                                " s");
  }
}

void Relay::HandleJoin(const std::shared_ptr<RelayLink>& link, std::string_view record,
                       TimePoint now) {
  const int32_t session_id = LoadI32(record.data() + REQUEST_SESSION_ID_OFFSET);
  // A blocked source gets the same refusal whether or not the session exists.
  if (limiter_.Blocked(link->source().key, now)) {
    RefuseJoin(*link, JoinRefusal::kRateLimited, session_id, now);
    return;
  }
  auto it = sessions_.find(session_id);
  Session* s = it == sessions_.end() ? nullptr : it->second.get();
  if (!s) {
    const bool valid_id = session_id >= MIN_SESSION_ID && session_id <= MAX_SESSION_ID;
    // A join for an out-of-range ID, or for any missing session while open_sessions is off, counts
    // as unknown.
    if (!valid_id || !config_.open_sessions) {
      RefuseJoin(*link, JoinRefusal::kUnknownSession, session_id, now);
      return;
    }
    // The relay's session limit applies only when a join would create a session.
    if (sessions_.size() >= config_.max_sessions) {
      RefuseJoin(*link, JoinRefusal::kSessionLimit, session_id, now);
      return;
    }
  } else if (s->participants.size() >= static_cast<size_t>(config_.max_participants)) {
    RefuseJoin(*link, JoinRefusal::kSessionFull, session_id, now);
    return;
  }
  const PublicKeyBlob offer =
      PublicKeyBlob::Parse(record.substr(JOIN_KEY_OFFER_OFFSET, PUBLIC_KEY_BLOB_LENGTH));
  // The offer is checked before NewSession, so a bad offer creates no session.
  if (!PlausibleKeyOffer(offer)) {
    RefuseJoin(*link, JoinRefusal::kBadKeyOffer, session_id, now);
    return;
  }
  if (!s) s = &NewSession(session_id, true, false, now);

  // The first free ID from where the last search stopped, so that the ID of a participant who
  // left comes back only after all others were handed out.
  auto p = std::make_unique<Participant>();
  // The size check above keeps a session below max_participants, which is at most
  // MAX_PARTICIPANTS, so a free ID is always found. For example, with next at 5 and IDs 5 and 6
  // taken, the newcomer gets 7 and the next search starts at 8.
  for (int32_t step = 0; step < MAX_PARTICIPANTS; ++step) {
    const int32_t id = (s->next_participant_id + step) % MAX_PARTICIPANTS;
    if (!s->Find(id)) {
      p->id = id;
      s->next_participant_id = (id + 1) % MAX_PARTICIPANTS;
      break;
    }
  }
  // Keys only grow, so no two participants share one.
  p->key = next_participant_key_++;
  // The newcomer becomes support only when nobody in the session is support. If the support side
  // leaves, the next joiner takes the role.
  p->support = std::none_of(s->participants.begin(), s->participants.end(),
                            [](const auto& q) { return q->support; });
  std::memcpy(p->reported.data(), record.data() + JOIN_REPORTED_ADDRESS_OFFSET, 4);
  p->seen = link->source().ipv4;
  p->source = link->source().text;
  p->source_key = link->source().key;
  p->joined = p->last_seen = now;
  s->last_activity = now;
  // Only non-support participants carry the no-control flag, and only in a session that disallows
  // control.
  const int32_t flags =
      p->support ? JOIN_FLAG_SUPPORT : (s->allow_control ? 0 : JOIN_FLAG_NO_CONTROL);
  // The session key is encrypted with the joiner's offered public key. The answer holds at most
  // SESSION_KEY_CIPHER_WIDTH bytes of it, and its length field gives the stored count.
  const Bytes wrapped = PublicKeyEncrypt(s->key, offer.PublicExponent, offer.Modulus);

  Participant& joined = *p;
  s->participants.push_back(std::move(p));
  ++stats_.joins;
  Schedule(now + config_.silence_timeout, DeadlineKind::kSilence, *s, &joined);

  Bytes answer = MakeAnswer(REQUEST_JOIN, true);
  StoreI32(answer.data() + JOIN_ANSWER_SERIAL_OFFSET, s->serial);
  StoreI32(answer.data() + JOIN_ANSWER_PARTICIPANT_OFFSET, joined.id);
  StoreI32(answer.data() + JOIN_ANSWER_FLAGS_OFFSET, flags);
  std::memcpy(answer.data() + JOIN_ANSWER_KEY_OFFSET, wrapped.data(),
              std::min(wrapped.size(), SESSION_KEY_CIPHER_WIDTH));
  StoreI32(answer.data() + JOIN_ANSWER_KEY_LENGTH_OFFSET,
           static_cast<int32_t>(std::min(wrapped.size(), SESSION_KEY_CIPHER_WIDTH)));
  link->SendAnswer(std::move(answer));
  Log(LogLevel::kInfo, "session " + std::to_string(s->id) + ": participant " +
                           std::to_string(joined.id) + " joined as " +
                           (joined.support ? "support" : "customer") + " from " + joined.source);
  // Other participants are told of the join. The newcomer's seen version is set afterwards, so its
  // first event wait does not report its own join.
  ListChanged(*s);
  joined.list_version_seen = s->list_version;
}

Relay::Session& Relay::NewSession(int32_t id, bool allow_control, bool by_admin, TimePoint now) {
  auto s = std::make_unique<Session>();
  s->id = id;
  // RandomBelow gives 0 to 0x7ffffffe, so the serial lies in 1 to 0x7fffffff and is never 0.
  s->serial = static_cast<int32_t>(RandomBelow(random_, 0x7fffffff)) + 1;
  s->allow_control = allow_control;
  s->created_by_admin = by_admin;
  s->key.resize(SESSION_KEY_LENGTH);
  random_.Fill(reinterpret_cast<uint8_t*>(s->key.data()), s->key.size());
  s->created = s->last_activity = now;
  Session& ref = *s;
  sessions_[id] = std::move(s);
  // A session created with nobody in it ends if nobody becomes active in it before the idle
  // timeout.
  Schedule(now + config_.session_idle_timeout, DeadlineKind::kSessionIdle, ref, nullptr);
  Log(LogLevel::kInfo, "session " + std::to_string(id) + " created" +
                           (by_admin ? " by admin" : " on join") +
                           (allow_control ? "" : ", remote control not allowed"));
  return ref;
}

void Relay::HandleEventWait(Session& s, Participant& p, const std::shared_ptr<RelayLink>& link,
                            TimePoint now) {
  // The previous wait is answered successfully and dropped, so its connection is not left open.
  if (p.event_link) {  // an earlier poll whose connection the client gave up
    p.event_link->SendAnswer(MakeAnswer(REQUEST_WAIT_EVENT, true));
    Untrack(p.event_link);
    p.event_link.reset();
  }
  // A change the participant has not yet seen is reported at once instead of waiting.
  if (p.list_version_seen != s.list_version) {
    Bytes answer = MakeAnswer(REQUEST_WAIT_EVENT, true);
    StoreI32(answer.data() + EVENT_ANSWER_CODE_OFFSET, EVENT_LIST_CHANGED);
    p.list_version_seen = s.list_version;
    p.list_answered = true;
    link->SendAnswer(std::move(answer));
    return;
  }
  p.event_link = link;
  p.event_deadline = now + config_.event_wait;
  Track(link.get(), s, p, LinkRole::kEventWait);
  Schedule(p.event_deadline, DeadlineKind::kEventWait, s, &p);
}

Bytes Relay::ListAnswer(const Session& s) const {
  Bytes answer = MakeAnswer(REQUEST_PARTICIPANT_LIST, true);
  // The count is capped so the records fit the answer's fixed layout.
  const size_t count = std::min(s.participants.size(), static_cast<size_t>(MAX_PARTICIPANTS));
  StoreI32(answer.data() + LIST_COUNT_OFFSET, static_cast<int32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const Participant& p = *s.participants[i];
    char* rec = answer.data() + LIST_RECORDS_OFFSET + i * LIST_RECORD_LENGTH;
    StoreI32(rec, p.id);
    std::memcpy(rec + LIST_RECORD_REPORTED_ADDRESS, p.reported.data(), 4);
    std::memcpy(rec + LIST_RECORD_SEEN_ADDRESS, p.seen.data(), 4);
  }
  return answer;
}

void Relay::HandleList(Session& s, Participant& p, const std::shared_ptr<RelayLink>& link,
                       TimePoint now) {
  // The previous list wait is answered with the current list before the new request is handled.
  if (p.list_link) {
    p.list_link->SendAnswer(ListAnswer(s));
    Untrack(p.list_link);
    p.list_link.reset();
  }
  // A client that finds itself alone gives up, so the first list request of a participant who
  // is alone waits for company (the pairing wait). Lists asked for after an event answer at once.
  if (!p.list_answered && s.participants.size() < 2 && config_.pairing_wait.count() > 0) {
    p.list_link = link;
    p.list_deadline = now + config_.pairing_wait;
    Track(link.get(), s, p, LinkRole::kListWait);
    Schedule(p.list_deadline, DeadlineKind::kListWait, s, &p);
    return;
  }
  p.list_answered = true;
  link->SendAnswer(ListAnswer(s));
}

void Relay::ListChanged(Session& s) {
  ++s.list_version;
  for (auto& q : s.participants) {
    // Waiting list requests are answered only once two or more participants are present. A
    // participant left alone keeps waiting until its deadline.
    if (q->list_link && s.participants.size() >= 2) {
      q->list_answered = true;
      q->list_link->SendAnswer(ListAnswer(s));
      Untrack(q->list_link);
      q->list_link.reset();
    }
    // Every waiting event request is answered with a change, and its participant is marked as
    // having seen this version.
    if (q->event_link) {
      Bytes answer = MakeAnswer(REQUEST_WAIT_EVENT, true);
      StoreI32(answer.data() + EVENT_ANSWER_CODE_OFFSET, EVENT_LIST_CHANGED);
      q->list_version_seen = s.list_version;
      q->list_answered = true;
      q->event_link->SendAnswer(std::move(answer));
      Untrack(q->event_link);
      q->event_link.reset();
    }
  }
}

// ---- data ----

bool Relay::RoomFor(const Session& s, const Participant& from) const {
  // The check comes before appending. With queue_bytes at 64 KiB, an inbox holding 63 KiB unsent
  // still takes an 8 KiB write and grows to 71 KiB.
  for (const auto& q : s.participants) {
    if (q.get() != &from && q->inbox.unsent() >= config_.queue_bytes) return false;
  }
  return true;
}

// Every recipient's inbox holds the same shared block, so the bytes are not copied per recipient.
void Relay::Deliver(Session& s, Participant& from, const std::shared_ptr<const Bytes>& block) {
  for (auto& q : s.participants) {
    if (q.get() != &from) q->inbox.Append(block);
  }
}

void Relay::HandleWrite(Session& s, Participant& p, const std::shared_ptr<RelayLink>& link,
                        Bytes data, TimePoint now) {
  auto block = ShareBlock(std::move(data));
  // A new write is delivered directly only when nothing of this writer is held, so its writes keep
  // their order.
  if (p.held_writes.empty() && RoomFor(s, p)) {
    Deliver(s, p, block);
    // The write is acknowledged before Flush, which then streams the new bytes to the readers.
    link->SendWriteAck();
    Flush(s);
    return;
  }
  // The acknowledgement waits for room: that is the writer's back-pressure. A client keeps one
  // write in flight; more than a few waiting means it does not follow the rule.
  if (p.held_writes.size() >= static_cast<size_t>(config_.max_held_writes)) {
    link->Reject(RejectReason::kOverloaded);
    return;
  }
  p.held_writes.push_back({link, std::move(block), now});
  Track(link.get(), s, p, LinkRole::kHeldWrite);
  // If the oldest held write still waits after stall_timeout, the whole session ends.
  Schedule(now + config_.stall_timeout, DeadlineKind::kStall, s, &p);
}

void Relay::HandleRead(Session& s, Participant& p, const std::shared_ptr<RelayLink>& link,
                       TimePoint now) {
  if (p.reader) {
    // A new read request means the client gave up the old stream. Bytes that stream may still
    // confirm are settled before the new one starts, so nothing is sent twice or skipped.
    Reader& old = *p.reader;
    // Once the old reader has been marked replaced, it was already rejected and is not rejected
    // again.
    if (!old.replaced) old.link->Reject(RejectReason::kReplaced);
    // Bytes of the old stream may still be confirmed, so the new request waits. A request that was
    // already waiting is rejected in favour of this one.
    if (old.busy || old.handed > old.confirmed) {
      old.replaced = true;
      if (p.waiting_reader) {
        p.waiting_reader->Reject(RejectReason::kReplaced);
        Untrack(p.waiting_reader);
      }
      p.waiting_reader = link;
      Track(link.get(), s, p, LinkRole::kWaitingReader);
      return;
    }
    // With nothing outstanding, the old stream is dropped and the new one starts right away.
    Untrack(old.link);
    p.reader.reset();
  }
  p.waiting_reader = link;
  Track(link.get(), s, p, LinkRole::kWaitingReader);
  ActivateWaitingReader(s, p, now);
  Flush(s);
}

// Only HTTP readers get a stream-wait deadline, after which an empty reply ends their request.
// Readers on other transports wait with no limit.
void Relay::ActivateWaitingReader(Session& s, Participant& p, TimePoint now) {
  if (!p.waiting_reader) return;
  p.reader = Reader{};
  p.reader->link = std::move(p.waiting_reader);
  p.reader->deadline = now + config_.stream_wait;
  p.waiting_reader.reset();
  // The entry Track made for the waiting request takes the reader role, so OnStreamSent accepts
  // this link.
  links_[p.reader->link.get()].role = LinkRole::kReader;
  if (p.reader->link->transport() == Transport::kHttp) {
    Schedule(p.reader->deadline, DeadlineKind::kStreamWait, s, &p);
  }
}

void Relay::Pump(Participant& p) {
  // One chunk at a time per reader. busy stays set until OnStreamSent, and a replaced reader gets
  // nothing more.
  if (!p.reader || p.reader->busy || p.reader->replaced || p.inbox.unsent() == 0) return;
  StreamChunk chunk = p.inbox.TakeUnsent(config_.max_stream_chunk);
  p.reader->handed += chunk.size;
  p.reader->busy = true;
  p.reader->link->SendStream(std::move(chunk));
}

void Relay::Flush(Session& s) {
  // Releasing held writes adds bytes to inboxes that need pumping, so the passes repeat until one
  // releases nothing. Each further pass needs at least one held write removed, so the loop ends.
  for (bool progress = true; progress;) {
    progress = false;
    for (auto& q : s.participants) Pump(*q);
    for (auto& p : s.participants) {
      while (!p->held_writes.empty() && RoomFor(s, *p)) {
        Participant::HeldWrite write = std::move(p->held_writes.front());
        p->held_writes.pop_front();
        Untrack(write.link);
        Deliver(s, *p, write.data);
        write.link->SendWriteAck();
        progress = true;
      }
    }
  }
}

void Relay::ConfirmStream(Participant& p, uint64_t confirmed) {
  Reader& r = *p.reader;
  // Confirmations beyond what was handed are clamped, and only forward progress counts. For
  // example, with 1000 handed and 300 confirmed, a confirmation of 700 releases 400 bytes from the
  // inbox.
  confirmed = std::min(confirmed, r.handed);
  if (confirmed <= r.confirmed) return;
  const uint64_t delta = confirmed - r.confirmed;
  r.confirmed = confirmed;
  p.inbox.Confirm(static_cast<size_t>(delta));
  p.inbox_confirmed += delta;
  CountForwarded(p, p.inbox_confirmed);
}

// `through` is a position in everything the participant's inbox ever held; bytes up to it have
// been written to one of its streams.
void Relay::CountForwarded(Participant& p, uint64_t through) {
  // Each byte is counted once, in the direction of its recipient.
  if (through <= p.inbox_counted) return;
  (p.support ? stats_.bytes_to_support : stats_.bytes_to_customer) += through - p.inbox_counted;
  p.inbox_counted = through;
}

void Relay::OnStreamSent(RelayLink* link, uint64_t confirmed, TimePoint now) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = links_.find(link);
  // Callbacks for links no longer tracked, or not acting as readers, are ignored.
  if (it == links_.end() || it->second.role != LinkRole::kReader) return;
  Session* s = nullptr;
  Participant* p = FindTracked(it->second.session_id, it->second.participant_id,
                               it->second.participant_key, &s);
  // The link must still be this participant's current reader.
  if (!p || !p->reader || p->reader->link.get() != link) return;
  ConfirmStream(*p, confirmed);
  // Every byte handed to this stream is written now.
  CountForwarded(*p, p->inbox_confirmed - p->reader->confirmed + p->reader->handed);
  p->reader->busy = false;
  p->last_seen = now;
  // An HTTP request carries a single reply, so the stream ends here. Unconfirmed bytes are rewound
  // so that the next stream sends them again.
  if (link->transport() == Transport::kHttp) {  // one reply per HTTP request
    const bool settled = p->reader->confirmed == p->reader->handed;
    if (!settled) p->inbox.Rewind();
    Untrack(p->reader->link);
    p->reader.reset();
    ActivateWaitingReader(*s, *p, now);
  } else if (p->reader->replaced && p->reader->confirmed == p->reader->handed) {
    Untrack(p->reader->link);
    p->reader.reset();
    ActivateWaitingReader(*s, *p, now);
  }
  // Flush can send the next chunk or release writes that now fit.
  Flush(*s);
}

void Relay::OnLinkClosed(RelayLink* link, uint64_t confirmed, TimePoint now) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = links_.find(link);
  if (it == links_.end()) return;
  // The entry is copied before it is erased, so later Untrack calls for this link find nothing.
  const LinkEntry entry = it->second;
  links_.erase(it);
  Session* s = nullptr;
  Participant* p = FindTracked(entry.session_id, entry.participant_id, entry.participant_key, &s);
  if (!p) return;
  switch (entry.role) {
    case LinkRole::kEventWait: p->event_link.reset(); break;
    case LinkRole::kListWait: p->list_link.reset(); break;
    case LinkRole::kWaitingReader: p->waiting_reader.reset(); break;
    case LinkRole::kHeldWrite:
      // Never acknowledged, so the client sends the same bytes again.
      std::erase_if(p->held_writes, [&](const auto& w) { return w.link.get() == link; });
      break;
    case LinkRole::kReader:
      // Bytes the client confirmed are released. The rest are rewound, so a later stream sends
      // them again.
      if (p->reader && p->reader->link.get() == link) {
        ConfirmStream(*p, confirmed);
        p->inbox.Rewind();
        p->reader.reset();
        ActivateWaitingReader(*s, *p, now);
      }
      break;
  }
  Flush(*s);
}

// ---- bookkeeping ----

void Relay::Track(RelayLink* link, const Session& s, const Participant& p, LinkRole role) {
  // Any earlier entry for the same link is overwritten.
  links_[link] = LinkEntry{s.id, p.id, p.key, role};
}

void Relay::Untrack(const std::shared_ptr<RelayLink>& link) {
  if (link) links_.erase(link.get());
}

void Relay::Schedule(TimePoint when, DeadlineKind kind, const Session& s, const Participant* p) {
  // Deadlines are never removed. A deadline scheduled for a session carries participant 0 and key
  // 0.
  deadlines_.push(Deadline{when, kind, s.id, p ? p->id : 0, p ? p->key : 0});
}

void Relay::Tick(TimePoint now) {
  std::lock_guard<std::mutex> guard(lock_);
  // Every deadline already due is run, and any that RunDeadline schedules for a past time run in
  // the same loop.
  while (!deadlines_.empty() && deadlines_.top().when <= now) {
    const Deadline d = deadlines_.top();
    deadlines_.pop();
    RunDeadline(d, now);
  }
  if (now >= next_prune_) {
    limiter_.Prune(now);
    next_prune_ = now + kPruneInterval;
  }
}

void Relay::RunDeadline(const Deadline& d, TimePoint now) {
  auto sit = sessions_.find(d.session_id);
  if (sit == sessions_.end()) return;
  Session& s = *sit->second;
  if (d.kind == DeadlineKind::kSessionIdle) {
    // A session with participants returns without rescheduling its idle deadline. Such a session
    // ends through RemoveParticipant when its last participant goes.
    if (!s.participants.empty()) return;
    // With a 10-minute timeout and activity at minute 3, the deadline at minute 10 reschedules
    // itself for minute 13.
    if (s.last_activity + config_.session_idle_timeout <= now) {
      EndSession(s.id, SessionEnd::kIdle);
    } else {
      Schedule(s.last_activity + config_.session_idle_timeout, d.kind, s, nullptr);
    }
    return;
  }
  Participant* p = s.Find(d.participant_id);
  // A deadline of a removed participant, or of an earlier holder of this ID, is dropped.
  if (!p || p->key != d.participant_key) return;
  switch (d.kind) {
    case DeadlineKind::kEventWait:
      // Comparing the stored deadline stops an older deadline from expiring a newer wait.
      if (p->event_link && p->event_deadline <= now) {
        Bytes answer = MakeAnswer(REQUEST_WAIT_EVENT, true);
        StoreI32(answer.data() + EVENT_ANSWER_CODE_OFFSET, EVENT_NONE);
        p->event_link->SendAnswer(std::move(answer));
        Untrack(p->event_link);
        p->event_link.reset();
      }
      break;
    case DeadlineKind::kListWait:
      if (p->list_link && p->list_deadline <= now) {
        p->list_answered = true;
        p->list_link->SendAnswer(ListAnswer(s));
        Untrack(p->list_link);
        p->list_link.reset();
      }
      break;
    case DeadlineKind::kStreamWait:
      // An empty chunk ends the HTTP request. Setting busy leaves the cleanup to OnStreamSent.
      if (p->reader && !p->reader->busy && !p->reader->replaced &&
          p->reader->link->transport() == Transport::kHttp && p->reader->deadline <= now) {
        p->reader->busy = true;
        p->reader->link->SendStream(StreamChunk());
      }
      break;
    case DeadlineKind::kSilence:
      if (p->last_seen + config_.silence_timeout <= now) {
        RemoveParticipant(s, *p, Removal::kSilent, true);
      } else {
        // Activity since scheduling pushes the check back to a full timeout after the last
        // request.
        Schedule(p->last_seen + config_.silence_timeout, d.kind, s, p);
      }
      break;
    case DeadlineKind::kStall:
      // Once the held writes have drained, the deadline lapses. The next held write schedules a
      // new one.
      if (!p->held_writes.empty()) {
        if (p->held_writes.front().since + config_.stall_timeout <= now) {
          EndSession(s.id, SessionEnd::kStalled);
        } else {
          Schedule(p->held_writes.front().since + config_.stall_timeout, d.kind, s, p);
        }
      }
      break;
    case DeadlineKind::kSessionIdle: break;
  }
}

// Every pending link is answered or rejected and untracked, then the participant is destroyed.
// With notify false, the caller deals with the session itself.
void Relay::RemoveParticipant(Session& s, Participant& p, Removal reason, bool notify) {
  if (p.event_link) {
    p.event_link->SendAnswer(MakeAnswer(REQUEST_WAIT_EVENT, false, kSessionClosedText));
    Untrack(p.event_link);
  }
  if (p.list_link) {
    p.list_link->SendAnswer(MakeAnswer(REQUEST_PARTICIPANT_LIST, false, kSessionClosedText));
    Untrack(p.list_link);
  }
  if (p.reader) {
    p.reader->link->Reject(RejectReason::kSessionEnded);
    Untrack(p.reader->link);
  }
  if (p.waiting_reader) {
    p.waiting_reader->Reject(RejectReason::kSessionEnded);
    Untrack(p.waiting_reader);
  }
  for (auto& w : p.held_writes) {
    w.link->Reject(RejectReason::kSessionEnded);
    Untrack(w.link);
  }
  ++stats_.participants_removed[static_cast<size_t>(reason)];
  Log(LogLevel::kInfo, "session " + std::to_string(s.id) + ": participant " +
                           std::to_string(p.id) + " removed (" + Name(reason) + ")");
  // The Participant is destroyed here, and p must not be used after this line.
  std::erase_if(s.participants, [&](const auto& q) { return q.get() == &p; });
  if (!notify) return;
  if (s.participants.empty()) {
    EndSession(s.id, SessionEnd::kEmpty);
    return;
  }
  ListChanged(s);
  // Held writes of the others may now fit, because RoomFor no longer counts the removed inbox.
  Flush(s);
}

void Relay::EndSession(int32_t id, SessionEnd reason) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  // The session is taken out of the map first, so that nothing looks it up by ID while it is torn
  // down. Its remaining deadlines then find no session and are dropped.
  std::unique_ptr<Session> s = std::move(it->second);
  sessions_.erase(it);
  while (!s->participants.empty()) {
    RemoveParticipant(*s, *s->participants.front(), Removal::kSessionEnded, false);
  }
  ++stats_.sessions_ended[static_cast<size_t>(reason)];
  Log(LogLevel::kInfo, "session " + std::to_string(id) + " ended (" + Name(reason) + ")");
}

// ---- administration ----

CreateResult Relay::CreateSession(std::optional<int32_t> id, bool allow_control, TimePoint now) {
  std::lock_guard<std::mutex> guard(lock_);
  // The session limit applies to sessions created by the admin as well as to those created on
  // join.
  if (sessions_.size() >= config_.max_sessions) return {CreateStatus::kLimit, 0};
  if (id) {
    if (*id < MIN_SESSION_ID || *id > MAX_SESSION_ID) return {CreateStatus::kBadId, *id};
    if (sessions_.count(*id)) return {CreateStatus::kExists, *id};
  } else {
    const uint32_t span = MAX_SESSION_ID - MIN_SESSION_ID + 1;
    // With every ID in use, the random search below could never end.
    if (sessions_.size() >= span) return {CreateStatus::kLimit, 0};
    // A random ID is drawn until an unused one is found.
    do {
      id = MIN_SESSION_ID + static_cast<int32_t>(RandomBelow(random_, span));
    } while (sessions_.count(*id));
  }
  NewSession(*id, allow_control, true, now);
  return {CreateStatus::kCreated, *id};
}

bool Relay::CloseSession(int32_t id, TimePoint) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!sessions_.count(id)) return false;
  EndSession(id, SessionEnd::kClosedByAdmin);
  return true;
}

std::vector<SessionInfo> Relay::ListSessions(TimePoint now) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<SessionInfo> out;
  out.reserve(sessions_.size());
  for (const auto& [id, s] : sessions_) {
    SessionInfo info;
    info.id = id;
    info.allow_control = s->allow_control;
    info.created_by_admin = s->created_by_admin;
    info.age_seconds = Seconds(now - s->created);
    for (const auto& p : s->participants) {
      info.participants.push_back(ParticipantInfo{
          p->id, p->support, AddressText(p->reported), p->source, p->reader.has_value(),
          p->inbox.unsent() + p->inbox.in_flight(), Seconds(now - p->last_seen)});
    }
    out.push_back(std::move(info));
  }
  // The map's order is not used, and the list is sorted by session ID.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

RelayStats Relay::Stats() const {
  std::lock_guard<std::mutex> guard(lock_);
  RelayStats stats = stats_;
  stats.sessions = sessions_.size();
  stats.participants = 0;
  stats.read_streams = 0;
  for (const auto& [id, s] : sessions_) {
    stats.participants += s->participants.size();
    for (const auto& p : s->participants) stats.read_streams += p->reader ? 1 : 0;
  }
  stats.held_requests = 0;
  for (const auto& [link, entry] : links_) {
    // Held requests are the tracked event waits, list waits and held writes.
    if (entry.role != LinkRole::kReader && entry.role != LinkRole::kWaitingReader) {
      ++stats.held_requests;
    }
  }
  return stats;
}

}  // namespace qs::relay
