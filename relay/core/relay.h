// The relay's session logic: session registry, joins and roles, participant lists, event long
// polls, keep-alives and removal on silence, and the forwarding of each participant's data to
// the others through bounded queues. Transports reach it through RelayLink.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "relay/core/join_limiter.h"
#include "relay/core/random_source.h"
#include "relay/core/relay_config.h"
#include "relay/core/relay_link.h"
#include "relay/core/stream_queue.h"

namespace qs::relay {

enum class LogLevel { kInfo, kWarning };
// One line per session event. Never carries key material, serials or data bytes.
using EventLog = std::function<void(LogLevel, const std::string&)>;

enum class JoinRefusal { kUnknownSession, kSessionFull, kRateLimited, kSessionLimit, kBadKeyOffer };
constexpr size_t JOIN_REFUSAL_KINDS = 5;
enum class SessionEnd { kEmpty, kIdle, kStalled, kClosedByAdmin, kOverflow };
constexpr size_t SESSION_END_KINDS = 5;
enum class Removal { kLeft, kSilent, kSessionEnded };
constexpr size_t REMOVAL_KINDS = 3;

const char* Name(JoinRefusal reason);
const char* Name(SessionEnd reason);
const char* Name(Removal reason);

struct RelayStats {
  size_t sessions = 0;
  size_t participants = 0;
  size_t read_streams = 0;
  size_t held_requests = 0;  // event polls, list requests in the pairing wait, writes waiting
  uint64_t joins = 0;
  std::array<uint64_t, JOIN_REFUSAL_KINDS> joins_refused{};
  std::array<uint64_t, SESSION_END_KINDS> sessions_ended{};
  std::array<uint64_t, REMOVAL_KINDS> participants_removed{};
  // Bytes written to the recipients' read streams, by the recipient's role; a byte sent again on
  // a new stream after a broken one counts once.
  uint64_t bytes_to_support = 0;
  uint64_t bytes_to_customer = 0;
  uint64_t bad_requests = 0;
};

struct ParticipantInfo {
  int32_t id = 0;
  bool support = false;
  std::string reported_address;
  std::string seen_address;
  bool reading = false;
  size_t queued_bytes = 0;
  double silent_seconds = 0;
};

struct SessionInfo {
  int32_t id = 0;
  bool allow_control = true;
  bool created_by_admin = false;
  double age_seconds = 0;
  std::vector<ParticipantInfo> participants;
};

enum class CreateStatus { kCreated, kExists, kBadId, kLimit };
struct CreateResult {
  CreateStatus status = CreateStatus::kCreated;
  int32_t id = 0;
};

// Thread-safe: every public method takes the one relay lock; RelayLink calls happen under it.
// Lives as long as the server; links must report OnLinkClosed before they are destroyed
// (the Relay keeps shared references to the links it is busy with).
class Relay {
 public:
  Relay(RelayConfig config, RandomSource& random, EventLog log = {});
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // A complete request: its fixed-size record and, for a data write, the data bytes.
  void OnRequest(const std::shared_ptr<RelayLink>& link, std::string_view record, Bytes data,
                 TimePoint now);
  // The last stream chunk of the link is written; `confirmed` counts the bytes of this link's
  // stream the client has received so far.
  void OnStreamSent(RelayLink* link, uint64_t confirmed, TimePoint now);
  void OnLinkClosed(RelayLink* link, uint64_t confirmed, TimePoint now);
  // Runs the time-outs that fell due. Call a few times a second.
  void Tick(TimePoint now);

  CreateResult CreateSession(std::optional<int32_t> id, bool allow_control, TimePoint now);
  bool CloseSession(int32_t id, TimePoint now);
  std::vector<SessionInfo> ListSessions(TimePoint now) const;
  RelayStats Stats() const;

 private:
  struct Participant;
  struct Reader;
  struct Session;
  enum class LinkRole { kEventWait, kListWait, kHeldWrite, kReader, kWaitingReader };
  // What a link is waiting for, and whose it is. Participants are found again by their session,
  // participant ID and the relay's own key for the participant (never handed out), so that a
  // later participant under the same ID is not taken for an earlier one.
  struct LinkEntry {
    int32_t session_id = 0;
    int32_t participant_id = 0;
    uint64_t participant_key = 0;
    LinkRole role = LinkRole::kEventWait;
  };
  enum class DeadlineKind { kEventWait, kListWait, kStreamWait, kSilence, kStall, kSessionIdle };
  // Deadlines are checked against the current state when they fall due, so stale ones are
  // simply dropped.
  struct Deadline {
    TimePoint when;
    DeadlineKind kind = DeadlineKind::kSilence;
    int32_t session_id = 0;
    int32_t participant_id = 0;
    uint64_t participant_key = 0;
    bool operator>(const Deadline& other) const { return when > other.when; }
  };

  void HandleJoin(const std::shared_ptr<RelayLink>& link, std::string_view record, TimePoint now);
  void RefuseJoin(RelayLink& link, JoinRefusal reason, int32_t session_id, TimePoint now);
  void HandleEventWait(Session& s, Participant& p, const std::shared_ptr<RelayLink>& link,
                       TimePoint now);
  void HandleList(Session& s, Participant& p, const std::shared_ptr<RelayLink>& link,
                  TimePoint now);
  void HandleWrite(Session& s, Participant& p, const std::shared_ptr<RelayLink>& link,
                   Bytes data, TimePoint now);
  void HandleRead(Session& s, Participant& p, const std::shared_ptr<RelayLink>& link,
                  TimePoint now);

  Session& NewSession(int32_t id, bool allow_control, bool by_admin, TimePoint now);
  // The participant a client's request names, or none (see the definition for the checks).
  Participant* FindParticipant(const RelayIdentity& id, const SourceAddress& from,
                               Session** session);
  // A participant the relay itself keeps track of (a link's or a deadline's), if still there.
  Participant* FindTracked(int32_t session_id, int32_t participant_id, uint64_t key,
                           Session** session);
  Bytes ListAnswer(const Session& s) const;
  void ListChanged(Session& s);
  void Deliver(Session& s, Participant& from, const std::shared_ptr<const Bytes>& block);
  bool RoomFor(const Session& s, const Participant& from) const;
  void Pump(Participant& p);
  void Flush(Session& s);
  void ConfirmStream(Participant& p, uint64_t confirmed);
  void CountForwarded(Participant& p, uint64_t through);
  void ActivateWaitingReader(Session& s, Participant& p, TimePoint now);
  void Track(RelayLink* link, const Session& s, const Participant& p, LinkRole role);
  void Untrack(const std::shared_ptr<RelayLink>& link);
  void Schedule(TimePoint when, DeadlineKind kind, const Session& s, const Participant* p);
  void RunDeadline(const Deadline& d, TimePoint now);
  void RemoveParticipant(Session& s, Participant& p, Removal reason, bool notify);
  void EndSession(int32_t id, SessionEnd reason);
  void Log(LogLevel level, const std::string& line) const;

  RelayConfig config_;
  RandomSource& random_;
  EventLog log_;
  mutable std::mutex lock_;
  JoinLimiter limiter_;
  std::unordered_map<int32_t, std::unique_ptr<Session>> sessions_;
  std::unordered_map<RelayLink*, LinkEntry> links_;
  std::priority_queue<Deadline, std::vector<Deadline>, std::greater<>> deadlines_;
  TimePoint next_prune_{};
  uint64_t next_participant_key_ = 1;
  RelayStats stats_;
};

}  // namespace qs::relay
