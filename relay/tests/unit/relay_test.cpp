/*
 * Unit tests for Relay with no sockets: every request goes through OnRequest on a FakeLink, and
 * each test reads what the link recorded (answers, acks, stream chunks, a rejection). The fixture
 * owns a seeded random source and a clock that moves only through Advance, which also calls
 * Relay::Tick. Join makes a real key offer and accepts the returned session key, so members' keys
 * can be compared. The transport's progress on a read stream is simulated by calling OnStreamSent
 * (a chunk was written, with a count of bytes the client confirmed) or OnLinkClosed (the stream
 * broke after that many confirmed bytes).
 */
#include "relay/core/relay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/codec/key_exchange.h"
#include "core/codec/session_cipher.h"
#include "fake_link.h"

namespace qs::relay {
namespace {

using std::chrono::seconds;
using testing::FakeLink;

// Reads the fixed-width error text field from the answer header.
std::string ErrorText(const Bytes& answer) {
  std::string text;
  ByteReader(answer).Text(ANSWER_ERROR_OFFSET, ANSWER_ERROR_WIDTH, text);
  return text;
}
// An answer shorter than the header, including the empty Bytes that Ask returns when nothing was
// answered, counts as failed. Otherwise the nonzero success word decides.
bool Succeeded(const Bytes& answer) {
  return answer.size() >= ANSWER_HEADER_LENGTH && LoadI32(answer.data() + ANSWER_SUCCESS_OFFSET);
}

// One client as the relay sees it: its key pair, the identity its join gave it and the address
// it joined from (its later requests come from there too unless a test says otherwise).
struct Member {
  // The cipher must be declared before keys, because keys is built with a reference to it and
  // members are initialised in declaration order.
  SessionCipher cipher;
  KeyExchange keys{cipher};
  // The identity stays default-valued when the join fails. Tests also fill this in by hand to send
  // forged identities.
  RelayIdentity id;
  int32_t flags = -1;
  Bytes join_answer;
  // The source key of the link the member joined on. Ask makes its fresh links from this address.
  std::string address;
};

class RelayTest : public ::testing::Test {
 protected:
  // Must run before any other helper, since relay_ is null until then. config_ is kept so tests
  // can read the default waits.
  void Start(RelayConfig config) {
    config_ = config;
    relay_ = std::make_unique<Relay>(config, random_);
  }
  std::shared_ptr<FakeLink> Link(Transport transport = Transport::kDirect,
                                 std::string address = "10.0.0.1") {
    return std::make_shared<FakeLink>(transport, std::move(address));
  }

  // Each call sends a join built from a fresh key offer at now_, with empty data. A successful
  // answer is parsed into serial, participant ID, flags and a 64-byte key, which is handed to
  // AcceptSessionKey. A failed join returns the member with only join_answer and address set.
  std::unique_ptr<Member> Join(int32_t session_id, std::shared_ptr<FakeLink> link = nullptr,
                               Ipv4Address reported = {192, 168, 1, 9}) {
    auto m = std::make_unique<Member>();
    m->keys.SetOfferPauseMs(0);
    const Bytes offer = m->keys.MakeRelayKeyOffer().Serialize();
    if (!link) link = Link();
    m->address = link->source().key;
    relay_->OnRequest(link, BuildJoinRequest(session_id, reported, offer), {}, now_);
    // TakeAnswer yields empty unless exactly one answer arrived, so the size check below also
    // catches no answer or several.
    m->join_answer = link->TakeAnswer();
    const Bytes& a = m->join_answer;
    EXPECT_EQ(a.size(), JOIN_ANSWER_LENGTH);
    if (Succeeded(a)) {
      m->id = {session_id, LoadI32(a.data() + JOIN_ANSWER_SERIAL_OFFSET),
               LoadI32(a.data() + JOIN_ANSWER_PARTICIPANT_OFFSET)};
      m->flags = LoadI32(a.data() + JOIN_ANSWER_FLAGS_OFFSET);
      const int32_t n = LoadI32(a.data() + JOIN_ANSWER_KEY_LENGTH_OFFSET);
      EXPECT_EQ(n, 64);
      m->keys.AcceptSessionKey(a.substr(JOIN_ANSWER_KEY_OFFSET, static_cast<size_t>(n)));
    }
    return m;
  }

  // Sends an identity request on `link` (a fresh one from the member's address by default);
  // returns the answer if any.
  Bytes Ask(const Member& m, int32_t code, std::shared_ptr<FakeLink> link = nullptr) {
    // Passing a link of their own lets tests keep a long poll pending on it and take its answer
    // later.
    if (!link) link = Link(Transport::kDirect, m.address);
    relay_->OnRequest(link, BuildIdentityRequest(code, m.id), {}, now_);
    // Empty when the relay held the request, as with a long poll waiting for an event or for a
    // second participant.
    return link->answers.empty() ? Bytes() : link->TakeAnswer();
  }
  // The header carries data.size(). The malformed-request test shows that a length that differs
  // from the data gets a protocol rejection.
  void Write(const Member& m, const Bytes& data, const std::shared_ptr<FakeLink>& link) {
    relay_->OnRequest(link, BuildDataWriteHeader(m.id, static_cast<int32_t>(data.size())), data, now_);
  }
  // Streamed bytes reach the returned link through SendStream into its chunks. A refused read
  // shows up in its rejected field instead.
  std::shared_ptr<FakeLink> OpenReader(const Member& m, Transport transport = Transport::kDirect) {
    auto link = Link(transport, m.address);
    relay_->OnRequest(link, BuildIdentityRequest(REQUEST_DATA_READ, m.id), {}, now_);
    return link;
  }
  // Time-outs fire only here. The tests rely on it for the pairing wait, the event wait, silent
  // removal, stalled writes and idle admin sessions.
  void Advance(std::chrono::milliseconds by) {
    now_ += by;
    relay_->Tick(now_);
  }
  static int32_t EventCode(const Bytes& answer) {
    return LoadI32(answer.data() + EVENT_ANSWER_CODE_OFFSET);
  }

  // With open_sessions, a join to an unknown ID creates the session. With the default config the
  // same join is refused as "invalid session id".
  RelayConfig OpenConfig() {
    RelayConfig config;
    config.open_sessions = true;
    return config;
  }

  // The fixed seed makes the drawn session IDs, serials and keys repeat from run to run.
  testing::SeededRandom random_;
  RelayConfig config_;
  std::unique_ptr<Relay> relay_;
  // The clock starts at a fixed non-zero time and moves only through Advance.
  TimePoint now_{seconds(100000)};
};

TEST_F(RelayTest, FirstJoinerIsSupportSecondCustomerBothGetTheSameKey) {
  Start(OpenConfig());
  auto support = Join(20000);
  auto customer = Join(20000);
  EXPECT_EQ(support->flags, JOIN_FLAG_SUPPORT);
  EXPECT_EQ(customer->flags, 0);
  EXPECT_EQ(support->id.ParticipantId, 0);
  EXPECT_EQ(customer->id.ParticipantId, 1);
  EXPECT_EQ(support->cipher.SessionKey(), customer->cipher.SessionKey());
  EXPECT_NE(support->cipher.SessionKey(), (std::array<uint8_t, 16>{}));

  // A session takes two participants, so the third join is refused.
  auto third = Join(20000);
  EXPECT_FALSE(Succeeded(third->join_answer));
  EXPECT_EQ(ErrorText(third->join_answer), "Session is full");

  auto elsewhere = Join(20001);
  EXPECT_NE(elsewhere->cipher.SessionKey(), support->cipher.SessionKey());

  // The support role goes to whoever joins while nobody holds it.
  EXPECT_TRUE(Succeeded(Ask(*support, REQUEST_LEAVE)));
  // The customer kept session 20000 alive, so the returning joiner finds the same key.
  auto returning = Join(20000);
  EXPECT_EQ(returning->flags, JOIN_FLAG_SUPPORT);
  EXPECT_EQ(returning->cipher.SessionKey(), customer->cipher.SessionKey());
}

// The serial is the session instance's: every participant gets the same one (a client-to-client
// link acceptor compares the request's serial with its own), a session created again under the
// same ID gets another. What tells participants apart is the participant ID, the address each
// joined from, and IDs that are not handed out again while an old identity may still be in use.
TEST_F(RelayTest, OneSerialPerSessionInstanceAndParticipantsCannotActAsEachOther) {
  Start(OpenConfig());
  // Distinct addresses let the test tell a participant's own requests from requests made in
  // another's name.
  auto support = Join(20000, Link(Transport::kDirect, "10.0.0.1"));
  auto customer = Join(20000, Link(Transport::kDirect, "10.0.0.2"));
  EXPECT_NE(support->id.SessionSerial, 0);
  EXPECT_EQ(support->id.SessionSerial, customer->id.SessionSerial);
  EXPECT_NE(support->id.ParticipantId, customer->id.ParticipantId);

  // The customer, from its own address, naming the support: an unknown identity, whatever it asks.
  Member forger;
  // A read naming a foreign identity is rejected on the link (kUnknownIdentity), while answered
  // requests below get the error text instead.
  forger.id = customer->id;
  forger.id.ParticipantId = support->id.ParticipantId;
  forger.address = customer->address;
  auto stolen_read = OpenReader(forger);
  EXPECT_EQ(stolen_read->rejected, RejectReason::kUnknownIdentity);
  for (const int32_t code : {REQUEST_WAIT_EVENT, REQUEST_PARTICIPANT_LIST, REQUEST_LEAVE}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ErrorText(Ask(forger, code)), "invalid session id");
  }
  // None of the forged requests, REQUEST_LEAVE included, removed anyone.
  ASSERT_EQ(relay_->ListSessions(now_).at(0).participants.size(), 2u);
  // A participant whose requests come from an address nobody joined from (a proxy on its way) is
  // still itself.
  Member moved;
  moved.id = support->id;
  moved.address = "10.0.0.3";
  EXPECT_TRUE(Succeeded(Ask(moved, REQUEST_KEEP_ALIVE)));

  // A participant that left: its identity is not the next joiner's.
  EXPECT_TRUE(Succeeded(Ask(*customer, REQUEST_LEAVE)));
  // Same address as the departed customer and same session instance, so the same serial, yet a new
  // participant ID. The old identity therefore stays invalid.
  auto next = Join(20000, Link(Transport::kDirect, "10.0.0.2"));
  EXPECT_EQ(next->id.SessionSerial, support->id.SessionSerial);
  EXPECT_NE(next->id.ParticipantId, customer->id.ParticipantId);
  EXPECT_EQ(ErrorText(Ask(*customer, REQUEST_KEEP_ALIVE)), "invalid session id");

  // The session ends and is created again by a join: a new serial, the old identities are gone.
  EXPECT_TRUE(Succeeded(Ask(*support, REQUEST_LEAVE)));
  EXPECT_TRUE(Succeeded(Ask(*next, REQUEST_LEAVE)));
  ASSERT_TRUE(relay_->ListSessions(now_).empty());
  // The new join comes from the old support's address, and `old` copies the new participant ID.
  // Only the serial differs, and that alone makes the identity invalid.
  auto again = Join(20000, Link(Transport::kDirect, "10.0.0.1"));
  ASSERT_TRUE(Succeeded(again->join_answer));
  EXPECT_NE(again->id.SessionSerial, support->id.SessionSerial);
  Member old;
  old.id = support->id;
  old.id.ParticipantId = again->id.ParticipantId;
  old.address = support->address;
  EXPECT_EQ(ErrorText(Ask(old, REQUEST_KEEP_ALIVE)), "invalid session id");
}

TEST_F(RelayTest, AdminSessionsDecideControlAndUnknownIdsAreInvalid) {
  Start(RelayConfig{});
  auto stranger = Join(12345);
  EXPECT_FALSE(Succeeded(stranger->join_answer));
  EXPECT_EQ(ErrorText(stranger->join_answer), "invalid session id");

  // The bool given at creation decides control. This session was created with false, and its
  // customer later joins with JOIN_FLAG_NO_CONTROL.
  EXPECT_EQ(relay_->CreateSession(12345, false, now_).status, CreateStatus::kCreated);
  // kExists is returned even though the control flag differs from the first call.
  EXPECT_EQ(relay_->CreateSession(12345, true, now_).status, CreateStatus::kExists);
  EXPECT_EQ(relay_->CreateSession(9999, true, now_).status, CreateStatus::kBadId);
  // With no ID given, the relay draws one from the seeded source within
  // MIN_SESSION_ID..MAX_SESSION_ID.
  const CreateResult drawn = relay_->CreateSession(std::nullopt, true, now_);
  EXPECT_EQ(drawn.status, CreateStatus::kCreated);
  EXPECT_GE(drawn.id, MIN_SESSION_ID);
  EXPECT_LE(drawn.id, MAX_SESSION_ID);

  auto support = Join(12345);
  auto customer = Join(12345);
  EXPECT_EQ(support->flags, JOIN_FLAG_SUPPORT);
  EXPECT_EQ(customer->flags, JOIN_FLAG_NO_CONTROL);

  // Closing a session ends the clients' long polls with a failed answer.
  auto poll = Link();
  // The poll is held, so nothing is answered yet. CloseSession then answers it, and a second close
  // returns false.
  EXPECT_TRUE(Ask(*customer, REQUEST_WAIT_EVENT, poll).empty());
  EXPECT_TRUE(relay_->CloseSession(12345, now_));
  EXPECT_FALSE(Succeeded(poll->TakeAnswer()));
  const Bytes keep_alive = Ask(*support, REQUEST_KEEP_ALIVE);
  EXPECT_FALSE(Succeeded(keep_alive));
  EXPECT_EQ(ErrorText(keep_alive), "invalid session id");
  EXPECT_FALSE(relay_->CloseSession(12345, now_));
}

TEST_F(RelayTest, FailedJoinsFromOneAddressAreCutOffForTheCoolOff) {
  RelayConfig config;
  config.join_limit = 10;
  Start(config);
  relay_->CreateSession(50000, true, now_);
  relay_->CreateSession(50001, true, now_);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(ErrorText(Join(40000 + i)->join_answer), "invalid session id");
  }
  auto refused = Join(50000);
  EXPECT_FALSE(Succeeded(refused->join_answer));
  EXPECT_EQ(ErrorText(refused->join_answer), "Too many failed joins, try again later");
  EXPECT_TRUE(Succeeded(Join(50001, Link(Transport::kDirect, "10.0.0.2"))->join_answer));

  Advance(config.join_cooloff + seconds(1));
  EXPECT_TRUE(Succeeded(Join(50000)->join_answer));
  // The rate-limited refusal is counted apart from the ten unknown-session ones.
  const RelayStats stats = relay_->Stats();
  EXPECT_EQ(stats.joins_refused[static_cast<size_t>(JoinRefusal::kUnknownSession)], 10u);
  EXPECT_EQ(stats.joins_refused[static_cast<size_t>(JoinRefusal::kRateLimited)], 1u);
}

TEST_F(RelayTest, FirstListRequestWaitsForTheSecondParticipant) {
  RelayConfig config = OpenConfig();
  config.pairing_wait = seconds(60);
  Start(config);
  auto support = Join(30000, nullptr, {192, 168, 1, 9});
  auto list = Link();
  auto events = Link();
  // The support is alone, so both the list request and the event poll are held.
  EXPECT_TRUE(Ask(*support, REQUEST_PARTICIPANT_LIST, list).empty());
  EXPECT_TRUE(Ask(*support, REQUEST_WAIT_EVENT, events).empty());

  auto customer = Join(30000, Link(Transport::kDirect, "10.0.0.2"), {172, 16, 0, 5});
  // The customer's join releases the held list with both records (participant IDs 0 and 1) and
  // answers the held poll.
  const Bytes held = list->TakeAnswer();
  ASSERT_EQ(held.size(), LIST_ANSWER_LENGTH);
  EXPECT_EQ(LoadI32(held.data() + LIST_COUNT_OFFSET), 2);
  const char* second = held.data() + LIST_RECORDS_OFFSET + LIST_RECORD_LENGTH;
  EXPECT_EQ(LoadI32(held.data() + LIST_RECORDS_OFFSET), 0);
  EXPECT_EQ(LoadI32(second), 1);
  // The address the customer reported in its join, {172, 16, 0, 5}, stored byte for byte.
  EXPECT_EQ(Bytes(second + LIST_RECORD_REPORTED_ADDRESS, 4), Bytes("\xac\x10\x00\x05", 4));
  EXPECT_EQ(Bytes(second + LIST_RECORD_SEEN_ADDRESS, 4), Bytes("\x0a\x00\x00\x01", 4));
  EXPECT_EQ(EventCode(events->TakeAnswer()), EVENT_LIST_CHANGED);

  // Neither the customer's first list nor the support's later one waits.
  EXPECT_EQ(LoadI32(Ask(*customer, REQUEST_PARTICIPANT_LIST).data() + LIST_COUNT_OFFSET), 2);
  EXPECT_EQ(LoadI32(Ask(*support, REQUEST_PARTICIPANT_LIST).data() + LIST_COUNT_OFFSET), 2);

  // Alone past the pairing wait: the list as it stands.
  auto lonely = Join(30001);
  auto lonely_list = Link();
  Ask(*lonely, REQUEST_PARTICIPANT_LIST, lonely_list);
  Advance(config_.pairing_wait - seconds(1));
  EXPECT_TRUE(lonely_list->answers.empty());
  Ask(*lonely, REQUEST_KEEP_ALIVE);
  Advance(seconds(1));
  EXPECT_EQ(LoadI32(lonely_list->TakeAnswer().data() + LIST_COUNT_OFFSET), 1);
}

TEST_F(RelayTest, EventPollsAnswerListChangesOrTimeOutWithNoAction) {
  Start(OpenConfig());
  auto support = Join(30000);
  auto customer = Join(30000);
  auto events = Link();
  // The customer's join left a change pending, so the first poll answers at once. The second is
  // held.
  EXPECT_EQ(EventCode(Ask(*support, REQUEST_WAIT_EVENT, events)), EVENT_LIST_CHANGED);
  EXPECT_TRUE(Ask(*support, REQUEST_WAIT_EVENT, events).empty());
  Advance(config_.event_wait - std::chrono::milliseconds(1));
  EXPECT_TRUE(events->answers.empty());
  Advance(std::chrono::milliseconds(1));
  // At exactly event_wait the held poll gets a successful answer with EVENT_NONE.
  const Bytes idle = events->TakeAnswer();
  EXPECT_TRUE(Succeeded(idle));
  EXPECT_EQ(EventCode(idle), EVENT_NONE);

  // A change while no poll is pending is reported by the next poll.
  EXPECT_TRUE(Succeeded(Ask(*customer, REQUEST_LEAVE)));
  EXPECT_EQ(EventCode(Ask(*support, REQUEST_WAIT_EVENT, events)), EVENT_LIST_CHANGED);
  EXPECT_EQ(LoadI32(Ask(*support, REQUEST_PARTICIPANT_LIST).data() + LIST_COUNT_OFFSET), 1);
}

TEST_F(RelayTest, SilentParticipantIsRemovedAndTheOtherIsTold) {
  Start(OpenConfig());
  auto support = Join(30000);
  auto customer = Join(30000);
  // Both joined at the start. After 60 s only the support keeps alive.
  Advance(seconds(60));
  EXPECT_TRUE(Succeeded(Ask(*support, REQUEST_KEEP_ALIVE)));
  Advance(seconds(25));
  auto events = Link();
  // Answered at once with the change still pending from the customer's join, not with a removal.
  EXPECT_EQ(EventCode(Ask(*support, REQUEST_WAIT_EVENT, events)), EVENT_LIST_CHANGED);
  EXPECT_TRUE(Ask(*support, REQUEST_WAIT_EVENT, events).empty());
  // At 91 s of silence, after 85 s had not been enough, the customer is removed and the held poll
  // is told.
  Advance(seconds(6));
  EXPECT_EQ(EventCode(events->TakeAnswer()), EVENT_LIST_CHANGED);
  // A removed identity cannot come back through a keep-alive.
  EXPECT_FALSE(Succeeded(Ask(*customer, REQUEST_KEEP_ALIVE)));
  EXPECT_TRUE(Succeeded(Ask(*support, REQUEST_KEEP_ALIVE)));
  EXPECT_EQ(relay_->Stats().participants_removed[static_cast<size_t>(Removal::kSilent)], 1u);

  // The support's last keep-alive was 91 s ago.
  Advance(seconds(91));  // the last one goes too, and the session with it
  EXPECT_TRUE(relay_->ListSessions(now_).empty());
}

TEST_F(RelayTest, DataReachesTheOtherParticipantInOrder) {
  Start(OpenConfig());
  auto a = Join(30000);
  auto b = Join(30000);
  auto a_conn = Link();
  // Both writes are acknowledged at once with no reader open. The bytes wait in b's queue.
  Write(*a, "one", a_conn);
  Write(*a, "two", a_conn);
  EXPECT_EQ(a_conn->acks, 2);
  auto b_reader = OpenReader(*b);
  auto a_reader = OpenReader(*a);
  // Queued writes go out together as one chunk.
  ASSERT_EQ(b_reader->chunks.size(), 1u);
  EXPECT_EQ(b_reader->chunks[0], "onetwo");
  Write(*a, "three", a_conn);  // the reader is still writing the first chunk
  EXPECT_EQ(b_reader->chunks.size(), 1u);
  // Reports the chunk written with all 6 bytes confirmed, which lets the next chunk go.
  relay_->OnStreamSent(b_reader.get(), 6, now_);
  EXPECT_EQ(b_reader->Streamed(), "onetwothree");

  auto b_conn = Link();
  Write(*b, "back", b_conn);
  EXPECT_EQ(a_reader->Streamed(), "back");
  const RelayStats stats = relay_->Stats();
  // Only the reported chunk counts toward bytes_to_customer. "three" was streamed but not
  // reported, and a's "back" goes to the support.
  EXPECT_EQ(stats.bytes_to_customer, 6u);
  EXPECT_EQ(stats.read_streams, 2u);
}

TEST_F(RelayTest, HttpStreamPollGetsQueuedBytesOrAnEmptyReplyAfterTheWait) {
  Start(OpenConfig());
  auto a = Join(30000);
  auto b = Join(30000);
  auto poll = OpenReader(*b, Transport::kHttp);
  EXPECT_TRUE(poll->chunks.empty());
  // A poll with nothing queued gets an empty chunk once stream_wait has passed. Reporting it sent
  // ends that poll.
  Advance(config_.stream_wait);
  ASSERT_EQ(poll->chunks.size(), 1u);
  EXPECT_EQ(poll->chunks[0], "");
  relay_->OnStreamSent(poll.get(), 0, now_);

  auto next = OpenReader(*b, Transport::kHttp);
  Write(*a, "payload", Link());
  ASSERT_EQ(next->chunks.size(), 1u);
  EXPECT_EQ(next->chunks[0], "payload");
  // After this report the poll is done, so later data waits for the next read request.
  relay_->OnStreamSent(next.get(), 7, now_);
  Write(*a, "more", Link());  // no poll open: waits in the queue
  auto last = OpenReader(*b, Transport::kHttp);
  EXPECT_EQ(last->Streamed(), "more");
}

TEST_F(RelayTest, FullQueueHoldsTheAcknowledgementUntilThereIsRoom) {
  RelayConfig config = OpenConfig();
  config.queue_bytes = 10;
  config.max_held_writes = 1;
  Start(config);
  auto a = Join(30000);
  auto b = Join(30000);
  auto first = Link(), second = Link(), third = Link(), fourth = Link();
  // Traced with a 10-byte bound: 8 bytes are taken, and the next 8 also go in because the queue
  // held 8 < 10 when they came, making 16. "XYZ" is then held without an ack, and with one held
  // write already waiting, "over" is rejected.
  Write(*a, "12345678", first);
  Write(*a, "abcdefgh", second);  // below the bound when it came: taken
  Write(*a, "XYZ", third);
  EXPECT_EQ(first->acks + second->acks, 2);
  EXPECT_EQ(third->acks, 0);
  Write(*a, "over", fourth);
  EXPECT_EQ(fourth->rejected, RejectReason::kOverloaded);

  auto reader = OpenReader(*b);
  EXPECT_EQ(reader->Streamed(), "12345678abcdefgh");
  // The held write is acknowledged as soon as the 16 bytes are handed to the reader, before the
  // client confirms any of them. Its bytes stream only after the report.
  EXPECT_EQ(third->acks, 1);
  relay_->OnStreamSent(reader.get(), 16, now_);
  EXPECT_EQ(reader->Streamed(), "12345678abcdefghXYZ");
}

TEST_F(RelayTest, WriteStuckPastTheStallTimeEndsTheSession) {
  RelayConfig config = OpenConfig();
  config.queue_bytes = 4;
  // A long event wait keeps the poll held until the session ends, so its answer shows the stall.
  config.event_wait = seconds(1000);
  Start(config);
  auto a = Join(30000);
  auto b = Join(30000);
  auto held = Link();
  // Five bytes go in while the queue is empty. The bound of 4 then holds the "6" write.
  Write(*a, "12345", Link());
  Write(*a, "6", held);
  auto events = Link();
  Ask(*a, REQUEST_WAIT_EVENT, events);
  // Keep-alives every 10 s rule out silent removal. Within 120 s the held write ends the session
  // as stalled.
  for (int i = 0; i < 12; ++i) {  // both stay alive, but b never reads
    Advance(seconds(10));
    Ask(*a, REQUEST_KEEP_ALIVE);
    Ask(*b, REQUEST_KEEP_ALIVE);
  }
  EXPECT_FALSE(Succeeded(events->TakeAnswer()));
  EXPECT_EQ(held->rejected, RejectReason::kSessionEnded);
  EXPECT_TRUE(relay_->ListSessions(now_).empty());
  EXPECT_EQ(relay_->Stats().sessions_ended[static_cast<size_t>(SessionEnd::kStalled)], 1u);
}

TEST_F(RelayTest, BrokenReadStreamResumesWithWhatTheClientDidNotGet) {
  Start(OpenConfig());
  auto a = Join(30000);
  auto b = Join(30000);
  Write(*a, "abcdef", Link());
  auto first = OpenReader(*b);
  EXPECT_EQ(first->Streamed(), "abcdef");
  // With 2 bytes confirmed, "cdef" returns to the front of the queue, before the "gh" written
  // next.
  relay_->OnLinkClosed(first.get(), 2, now_);  // the client had "ab" when the stream broke
  Write(*a, "gh", Link());
  auto second = OpenReader(*b);
  EXPECT_EQ(second->Streamed(), "cdefgh");

  // A new read request while the old stream still has bytes out: the new stream starts where
  // the old one's confirmed bytes end.
  auto third = OpenReader(*b);
  EXPECT_EQ(second->rejected, RejectReason::kReplaced);
  EXPECT_TRUE(third->chunks.empty());
  // The replaced stream confirms 3 more bytes ("cde"), so the new stream starts at "f".
  relay_->OnLinkClosed(second.get(), 3, now_);
  EXPECT_EQ(third->Streamed(), "fgh");
  relay_->OnStreamSent(third.get(), 3, now_);
  // Each of the 8 bytes a to h counts once, though "cdef" was streamed twice and "fgh" three
  // times.
  EXPECT_EQ(relay_->Stats().bytes_to_customer, 8u);
}

// The forwarded-bytes figures follow the stream as it is written to each reader, while the
// participants are still there, and count a byte sent again after a broken stream only once.
TEST_F(RelayTest, ForwardedBytesCountWhenWrittenToTheReaderOnceEach) {
  Start(OpenConfig());
  auto a = Join(30000);
  auto b = Join(30000);
  Write(*a, "abcdef", Link());
  auto first = OpenReader(*b);
  // Writing the chunk is enough for the count, even with 0 confirmed.
  relay_->OnStreamSent(first.get(), 0, now_);  // written; the client's TCP confirmed nothing yet
  EXPECT_EQ(relay_->Stats().bytes_to_customer, 6u);

  relay_->OnLinkClosed(first.get(), 2, now_);  // "cdef" goes again on the next stream
  auto second = OpenReader(*b);
  EXPECT_EQ(second->Streamed(), "cdef");
  // The resent "cdef" adds nothing. Only "gh" adds its 2 bytes, giving 8.
  relay_->OnStreamSent(second.get(), 0, now_);
  Write(*a, "gh", Link());
  EXPECT_EQ(second->Streamed(), "cdefgh");
  relay_->OnStreamSent(second.get(), 0, now_);
  EXPECT_EQ(relay_->Stats().bytes_to_customer, 8u);

  Write(*b, "back", Link());
  auto http = OpenReader(*a, Transport::kHttp);
  EXPECT_EQ(http->Streamed(), "back");
  // b's bytes read by a go to bytes_to_support, leaving the customer's figure unchanged.
  relay_->OnStreamSent(http.get(), 4, now_);
  const RelayStats stats = relay_->Stats();
  EXPECT_EQ(stats.bytes_to_support, 4u);
  EXPECT_EQ(stats.bytes_to_customer, 8u);
}

TEST_F(RelayTest, MalformedRequestsCloseTheLinkAndForeignIdentitiesGetNothing) {
  Start(OpenConfig());
  auto a = Join(30000);
  const Bytes identity = BuildIdentityRequest(REQUEST_KEEP_ALIVE, a->id);
  Bytes unknown_code = identity;
  // Puts 6 into the record's first four bytes, which hold the request code.
  StoreI32(unknown_code.data(), 6);
  struct Row {
    const char* name;
    Bytes record;
    Bytes data;
  };
  // An identity record has one exact length: one byte fewer or one more is a protocol error, as
  // are data on a request that takes none and a write whose header length differs from its data.
  const Row rows[] = {
      {"empty", "", ""},
      {"short identity", identity.substr(0, 15), ""},
      {"long identity", identity + "x", ""},
      {"unknown code", unknown_code, ""},
      {"data on a keep-alive", identity, "x"},
      {"write length differs", BuildDataWriteHeader(a->id, 5), "abcd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto link = Link();
    relay_->OnRequest(link, row.record, row.data, now_);
    EXPECT_EQ(link->rejected, RejectReason::kProtocol);
    EXPECT_TRUE(link->answers.empty());
  }

  RelayIdentity forged = a->id;
  // Flipping the serial's low bit yields an identity no session has. Links that write or read are
  // rejected, and answered requests get the error text.
  forged.SessionSerial ^= 1;
  auto write = Link();
  relay_->OnRequest(write, BuildDataWriteHeader(forged, 1), "x", now_);
  EXPECT_EQ(write->rejected, RejectReason::kUnknownIdentity);
  auto read = Link();
  relay_->OnRequest(read, BuildIdentityRequest(REQUEST_DATA_READ, forged), {}, now_);
  EXPECT_EQ(read->rejected, RejectReason::kUnknownIdentity);
  Member impostor;
  impostor.id = forged;
  EXPECT_EQ(ErrorText(Ask(impostor, REQUEST_PARTICIPANT_LIST)), "invalid session id");
}

TEST_F(RelayTest, ImpossibleKeyOffersAreRefusedWithoutCreatingASession) {
  Start(OpenConfig());
  const double inf = std::numeric_limits<double>::infinity();
  // One of the two values in each offer is infinite, NaN, 1e12 or 0.5.
  const std::pair<double, double> offers[] = {
      {inf, 10000019.0}, {65537.0, std::nan("")}, {65537.0, 1e12}, {0.5, 10000019.0}};
  for (auto [e, n] : offers) {
    // The offer is 16 bytes: two doubles, e and then n.
    Bytes offer(16, '\0');
    StoreF64(offer.data(), e);
    StoreF64(offer.data() + 8, n);
    auto link = Link();
    relay_->OnRequest(link, BuildJoinRequest(30000, {}, offer), {}, now_);
    EXPECT_EQ(ErrorText(link->TakeAnswer()), "Invalid key offer");
  }
  // Every refused offer left the open config without a session for 30000.
  EXPECT_TRUE(relay_->ListSessions(now_).empty());
}

TEST_F(RelayTest, VersionQueryAndHelloAnswerAtOnce) {
  RelayConfig config;
  config.required_version = "1.71";
  Start(config);
  auto link = Link();
  relay_->OnRequest(link, BuildVersionQuery(12345), {}, now_);
  const Bytes version = link->TakeAnswer();
  ASSERT_EQ(version.size(), VERSION_ANSWER_LENGTH);
  EXPECT_TRUE(Succeeded(version));
  // The required version is written as NUL-terminated text at VERSION_TEXT_OFFSET.
  EXPECT_STREQ(version.data() + VERSION_TEXT_OFFSET, "1.71");
  // A four-byte zero record on the same link is answered at once with a bare answer header.
  relay_->OnRequest(link, Bytes(4, '\0'), {}, now_);
  EXPECT_EQ(link->TakeAnswer().size(), ANSWER_HEADER_LENGTH);
}

TEST_F(RelayTest, AdminSessionNobodyJoinsExpires) {
  RelayConfig config;
  config.session_idle_timeout = seconds(600);
  Start(config);
  relay_->CreateSession(12345, true, now_);
  // At 599 s the session remains. It expires at exactly the 600 s idle timeout.
  Advance(seconds(599));
  EXPECT_EQ(relay_->ListSessions(now_).size(), 1u);
  Advance(seconds(1));
  EXPECT_TRUE(relay_->ListSessions(now_).empty());
}

}  // namespace
}  // namespace qs::relay
