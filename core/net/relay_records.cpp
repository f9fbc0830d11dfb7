/*
 * Builds fixed-size relay request records and reads fields from relay answers. Each builder fills
 * a zeroed record of its code's length: the code goes at offset 0, then the fields at fixed
 * offsets. Readers return none as soon as a ByteReader read fails, so no partial result escapes.
 * ParticipantList keeps the list answer whole and decodes entries when asked.
 */
#include "core/net/relay_records.h"

#include <algorithm>
#include <cctype>

namespace qs {
namespace {

// Requests carry the identity after the code at 4, 8 and 12. The join key offer starts at 76,
// leaving 92 - 76 = 16 bytes.
constexpr size_t kRequestSessionIdOffset = 4;
constexpr size_t kRequestSerialOffset = 8;
constexpr size_t kRequestParticipantOffset = 12;
constexpr size_t kJoinAddressOffset = 8;
constexpr size_t kJoinKeyOfferOffset = 76;
constexpr size_t kDataWriteLengthOffset = 16;

// Every answer begins with the 72-byte common header, so code-specific fields start at 72. The
// join key field runs from 88 to 216, which is 128 bytes, and its length sits at 216.
constexpr size_t kAnswerSuccessOffset = 4;
constexpr size_t kAnswerErrorOffset = 8;
constexpr size_t kAnswerErrorWidth = 64;
constexpr size_t kJoinSerialOffset = 72;
constexpr size_t kJoinParticipantOffset = 76;
constexpr size_t kJoinFlagsOffset = 80;
constexpr size_t kJoinKeyOffset = 88;
constexpr size_t kJoinKeyLengthOffset = 216;
constexpr size_t kEventCodeOffset = 72;
constexpr size_t kVersionTextOffset = 72;
constexpr size_t kVersionTextWidth = 32;
constexpr size_t kListCountOffset = 72;
constexpr size_t kListRecordsOffset = 76;
// List records follow the count at 76: 76 + 16 × 76 = 1292, the list answer length, so every index
// 0..15 lies inside raw_.
constexpr size_t kListRecordLength = 76;
constexpr size_t kListRecordReportedOffset = 68;
constexpr size_t kListRecordSeenOffset = 72;

void StoreIdentity(char* record, const RelayIdentity& identity) {
  StoreI32(record + kRequestSessionIdOffset, identity.SessionId);
  StoreI32(record + kRequestSerialOffset, identity.SessionSerial);
  StoreI32(record + kRequestParticipantOffset, identity.ParticipantId);
}

}  // namespace

Bytes BuildHelloRequest() { return Bytes(HELLO_REQUEST_LENGTH, '\0'); }

Bytes BuildJoinRequest(int32_t session_id, const Ipv4Address& reported_address,
                       std::string_view key_offer) {
  Bytes record(JOIN_REQUEST_LENGTH, '\0');
  StoreI32(record.data(), REQUEST_JOIN);
  StoreI32(record.data() + kRequestSessionIdOffset, session_id);
  std::copy(reported_address.begin(), reported_address.end(), record.begin() + kJoinAddressOffset);
  // A longer offer is cut to 16 bytes; a shorter one leaves the rest zero.
  const size_t offer = std::min(key_offer.size(), JOIN_REQUEST_LENGTH - kJoinKeyOfferOffset);
  std::copy_n(key_offer.begin(), offer, record.begin() + kJoinKeyOfferOffset);
  return record;
}

Bytes BuildIdentityRequest(int32_t code, const RelayIdentity& identity) {
  Bytes record(IDENTITY_REQUEST_LENGTH, '\0');
  StoreI32(record.data(), code);
  StoreIdentity(record.data(), identity);
  return record;
}

Bytes BuildVersionQuery(int32_t session_id) {
  Bytes record(VERSION_REQUEST_LENGTH, '\0');
  StoreI32(record.data(), REQUEST_VERSION);
  StoreI32(record.data() + kRequestSessionIdOffset, session_id);
  return record;
}

Bytes BuildDataWriteHeader(const RelayIdentity& identity, int32_t length) {
  Bytes record(DATA_WRITE_HEADER_LENGTH, '\0');
  StoreI32(record.data(), REQUEST_DATA_WRITE);
  StoreIdentity(record.data(), identity);
  StoreI32(record.data() + kDataWriteLengthOffset, length);
  return record;
}

std::optional<CommonAnswer> ReadCommonAnswer(std::string_view answer) {
  const ByteReader reader(answer);
  int32_t success = 0;
  CommonAnswer common;
  if (!reader.I32(kAnswerSuccessOffset, success) ||
      !reader.Text(kAnswerErrorOffset, kAnswerErrorWidth, common.ErrorText)) {
    return std::nullopt;
  }
  common.Success = success != 0;
  return common;
}

bool IsInvalidSessionError(std::string_view error_text) {
  // Different lengths never match. Only the relay's text is lowered, against the lowercase
  // constant, so "Invalid Session ID" matches but "invalid session id." does not.
  return std::equal(error_text.begin(), error_text.end(), INVALID_SESSION_ID_TEXT.begin(),
                    INVALID_SESSION_ID_TEXT.end(), [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == b;
                    });
}

std::optional<JoinAnswer> ReadJoinAnswer(std::string_view answer) {
  const ByteReader reader(answer);
  JoinAnswer join;
  int32_t key_length = 0;
  std::optional<CommonAnswer> common = ReadCommonAnswer(answer);
  // The key length at 216 is the last field read, so an answer under 220 bytes gives none.
  if (!common || !reader.I32(kJoinSerialOffset, join.Identity.SessionSerial) ||
      !reader.I32(kJoinParticipantOffset, join.Identity.ParticipantId) ||
      !reader.I32(kJoinFlagsOffset, join.JoinFlags) ||
      !reader.I32(kJoinKeyLengthOffset, key_length)) {
    return std::nullopt;
  }
  join.Common = std::move(*common);
  // Only lengths 1..128 take key bytes, so 200 or -1 leaves EncryptedKey empty; 88 + 128 = 216
  // keeps the substr inside the answer.
  if (key_length > 0 && static_cast<size_t>(key_length) <= SESSION_KEY_CIPHER_WIDTH) {
    join.EncryptedKey.assign(answer.substr(kJoinKeyOffset, static_cast<size_t>(key_length)));
  }
  return join;
}

std::optional<int32_t> ReadEventCode(std::string_view answer) {
  int32_t code = 0;
  if (!ByteReader(answer).I32(kEventCodeOffset, code)) return std::nullopt;
  return code;
}

std::optional<std::string> ReadRequiredVersion(std::string_view answer) {
  std::string version;
  if (!ByteReader(answer).Text(kVersionTextOffset, kVersionTextWidth, version)) {
    return std::nullopt;
  }
  return version;
}

std::optional<ParticipantList> ParticipantList::FromAnswer(std::string_view answer) {
  // Longer answers are cut to 1292 bytes, so Count and Entry read inside raw_.
  if (answer.size() < LIST_ANSWER_LENGTH) return std::nullopt;
  ParticipantList list;
  list.raw_.assign(answer.substr(0, LIST_ANSWER_LENGTH));
  return list;
}

int32_t ParticipantList::Count() const {
  // A relay count of 20 reads as 16, and -3 as 0.
  return std::clamp(LoadI32(raw_.data() + kListCountOffset), 0, MAX_PARTICIPANTS);
}

ParticipantEntry ParticipantList::Entry(int32_t index) const {
  ParticipantEntry entry;
  // An index outside 0..15 gives a zeroed entry.
  if (index < 0 || index >= MAX_PARTICIPANTS) return entry;
  const char* record = raw_.data() + kListRecordsOffset + static_cast<size_t>(index) * kListRecordLength;
  entry.ParticipantId = LoadI32(record);
  std::copy_n(record + kListRecordReportedOffset, 4, entry.ReportedAddress.begin());
  std::copy_n(record + kListRecordSeenOffset, 4, entry.SeenAddress.begin());
  return entry;
}

std::optional<int32_t> ParticipantList::FirstOtherParticipant(int32_t own_id) const {
  // None when the count is 0 or every counted entry is own_id.
  for (int32_t i = 0; i < Count(); ++i) {
    const int32_t id = Entry(i).ParticipantId;
    if (id != own_id) return id;
  }
  return std::nullopt;
}

}  // namespace qs
