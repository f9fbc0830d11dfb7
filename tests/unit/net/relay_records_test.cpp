// Relay request builders and answer readers: fields at their offsets, and answers whose counts
// and lengths point outside their records.
#include "core/net/relay_records.h"

#include <gtest/gtest.h>

#include "core/net/relay_exchange.h"

namespace qs {
namespace {

constexpr RelayIdentity kIdentity{12345, 0x01020304, 7};

TEST(RelayRecords, RequestsCarryTheirFieldsAtTheirOffsets) {
  const Bytes join = BuildJoinRequest(54321, {192, 168, 1, 20}, Bytes(16, 'k'));
  ASSERT_EQ(join.size(), JOIN_REQUEST_LENGTH);
  EXPECT_EQ(LoadI32(join.data()), REQUEST_JOIN);
  EXPECT_EQ(LoadI32(join.data() + 4), 54321);
  EXPECT_EQ(join.substr(8, 4), Bytes("\xC0\xA8\x01\x14", 4));
  EXPECT_EQ(join.substr(12, 64), Bytes(64, '\0'));
  EXPECT_EQ(join.substr(76), Bytes(16, 'k'));

  for (const int32_t code : {REQUEST_WAIT_EVENT, REQUEST_PARTICIPANT_LIST, REQUEST_LEAVE,
                             REQUEST_DATA_READ, REQUEST_KEEP_ALIVE}) {
    const Bytes request = BuildIdentityRequest(code, kIdentity);
    ASSERT_EQ(request.size(), IDENTITY_REQUEST_LENGTH);
    EXPECT_EQ(LoadI32(request.data()), code);
    EXPECT_EQ(LoadI32(request.data() + 4), kIdentity.SessionId);
    EXPECT_EQ(LoadI32(request.data() + 8), kIdentity.SessionSerial);
    EXPECT_EQ(LoadI32(request.data() + 12), kIdentity.ParticipantId);
  }

  const Bytes write = BuildDataWriteHeader(kIdentity, 16000);
  ASSERT_EQ(write.size(), DATA_WRITE_HEADER_LENGTH);
  EXPECT_EQ(LoadI32(write.data()), REQUEST_DATA_WRITE);
  EXPECT_EQ(LoadI32(write.data() + 12), kIdentity.ParticipantId);
  EXPECT_EQ(LoadI32(write.data() + 16), 16000);

  const Bytes version = BuildVersionQuery(99999);
  EXPECT_EQ(version, Bytes("\x0A\0\0\0\x9F\x86\x01\0", 8));
  EXPECT_EQ(BuildHelloRequest(), Bytes(4, '\0'));
}

Bytes MakeJoinAnswer(int32_t success, std::string_view error, int32_t key_length) {
  Bytes answer(JOIN_ANSWER_LENGTH, '\0');
  StoreI32(answer.data() + 4, success);
  StoreText(answer.data() + 8, 64, error);
  StoreI32(answer.data() + 72, 0x0A0B0C0D);
  StoreI32(answer.data() + 76, 3);
  StoreI32(answer.data() + 80, 6);
  for (size_t i = 0; i < 128; ++i) answer[88 + i] = static_cast<char>(i);
  StoreI32(answer.data() + 216, key_length);
  return answer;
}

TEST(RelayRecords, JoinAnswerGivesIdentityFlagsAndOnlyTheValidKeyBytes) {
  const std::optional<JoinAnswer> join = ReadJoinAnswer(MakeJoinAnswer(1, "", 64));
  ASSERT_TRUE(join);
  EXPECT_TRUE(join->Common.Success);
  EXPECT_EQ(join->Identity.SessionSerial, 0x0A0B0C0D);
  EXPECT_EQ(join->Identity.ParticipantId, 3);
  EXPECT_EQ(join->JoinFlags, 6);
  ASSERT_EQ(join->EncryptedKey.size(), 64u);
  EXPECT_EQ(join->EncryptedKey[63], '\x3F');

  // Lengths that would reach outside the 128-byte key field give no key at all.
  for (const int32_t bad : {-1, 0, 129, 0x7FFFFFFF}) {
    const std::optional<JoinAnswer> odd = ReadJoinAnswer(MakeJoinAnswer(1, "", bad));
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->EncryptedKey.empty()) << bad;
  }
  EXPECT_EQ(ReadJoinAnswer(MakeJoinAnswer(1, "", 128))->EncryptedKey.size(), 128u);
  EXPECT_FALSE(ReadJoinAnswer(MakeJoinAnswer(1, "", 64).substr(0, 219)));
}

TEST(RelayRecords, ErrorTextIsCutAtItsFieldAndMatchedInAnyCase) {
  Bytes answer = MakeJoinAnswer(0, "", 0);
  std::fill_n(answer.begin() + 8, 64, 'x');  // no terminator inside the field
  EXPECT_EQ(ReadCommonAnswer(answer)->ErrorText, std::string(64, 'x'));
  EXPECT_FALSE(ReadCommonAnswer(answer)->Success);

  struct Case {
    std::string_view text;
    bool invalid;
  };
  for (const Case& c : {Case{"invalid session id", true}, Case{"INVALID SESSION ID", true},
                        Case{"Invalid Session Id", true}, Case{"invalid session id.", false},
                        Case{"invalid session", false}, Case{"", false}}) {
    EXPECT_EQ(IsInvalidSessionError(c.text), c.invalid) << c.text;
  }
}

Bytes ListAnswer(int32_t count, std::initializer_list<int32_t> ids) {
  Bytes answer(LIST_ANSWER_LENGTH, '\0');
  StoreI32(answer.data() + 4, 1);
  StoreI32(answer.data() + 72, count);
  size_t i = 0;
  for (const int32_t id : ids) {
    char* record = answer.data() + 76 + i++ * 76;
    StoreI32(record, id);
    record[68] = 10;
    record[72] = 20;
    record[75] = static_cast<char>(id);
  }
  return answer;
}

TEST(RelayRecords, ParticipantListLooksOnlyThroughTheCountedRecords) {
  const ParticipantList list = *ParticipantList::FromAnswer(ListAnswer(2, {0, 1, 5}));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.FirstOtherParticipant(0), 1);
  EXPECT_EQ(list.FirstOtherParticipant(1), 0);
  EXPECT_EQ(list.Entry(1).ReportedAddress, (Ipv4Address{10, 0, 0, 0}));
  EXPECT_EQ(list.Entry(1).SeenAddress, (Ipv4Address{20, 0, 0, 1}));

  // Alone: nobody else among the counted records, even if later records hold other ids.
  EXPECT_FALSE(ParticipantList::FromAnswer(ListAnswer(1, {4, 9}))->FirstOtherParticipant(4));
  // A count beyond the answer's 16 records, or below zero, stays inside the answer.
  EXPECT_EQ(ParticipantList::FromAnswer(ListAnswer(1000, {}))->Count(), 16);
  EXPECT_EQ(ParticipantList::FromAnswer(ListAnswer(-5, {2, 3}))->Count(), 0);
  EXPECT_FALSE(ParticipantList::FromAnswer(Bytes(LIST_ANSWER_LENGTH - 1, '\0')));
}

TEST(RelayRecords, ObjectNameIsBase64OfTheRecordAndTheSuffix) {
  EXPECT_EQ(RelayObjectName(Bytes("\x0A\0\0\0\x39\x30\0\0", 8), 100000), "/req?CgAAADkwAAA=:100000");
}

}  // namespace
}  // namespace qs
