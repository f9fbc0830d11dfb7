// Request and answer records of the relay protocol as this client builds and reads them: fixed
// sizes per RequestCode, 32-bit little-endian fields at fixed offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/byte_order.h"
#include "core/net/socket_port.h"

namespace qs {

enum RequestCode : int32_t {
  REQUEST_HELLO = 0,
  REQUEST_JOIN = 2,
  REQUEST_WAIT_EVENT = 3,
  REQUEST_PARTICIPANT_LIST = 4,
  REQUEST_LEAVE = 5,
  REQUEST_DATA_WRITE = 7,
  REQUEST_DATA_READ = 8,
  REQUEST_KEEP_ALIVE = 9,
  REQUEST_VERSION = 10,
};

constexpr size_t HELLO_REQUEST_LENGTH = 4;
constexpr size_t JOIN_REQUEST_LENGTH = 92;
constexpr size_t IDENTITY_REQUEST_LENGTH = 16;  // codes 3, 4, 5, 8 and 9
constexpr size_t DATA_WRITE_HEADER_LENGTH = 20;
constexpr size_t VERSION_REQUEST_LENGTH = 8;

constexpr size_t ANSWER_HEADER_LENGTH = 72;  // also the whole answer to 0, 5 and 9
constexpr size_t EVENT_ANSWER_LENGTH = 108;
constexpr size_t JOIN_ANSWER_LENGTH = 220;
constexpr size_t LIST_ANSWER_LENGTH = 1292;
constexpr size_t VERSION_ANSWER_LENGTH = 104;

constexpr int32_t EVENT_LIST_CHANGED = 1;
constexpr int32_t MAX_PARTICIPANTS = 16;
constexpr size_t SESSION_KEY_CIPHER_WIDTH = 128;  // room for the encrypted key in a join answer

// The error text the relay gives for a session it does not know (compared in any letter case).
constexpr std::string_view INVALID_SESSION_ID_TEXT = "invalid session id";

// Who this client is in its session; every request after the join carries it.
struct RelayIdentity {
  int32_t SessionId = 0;
  int32_t SessionSerial = 0;
  int32_t ParticipantId = 0;
};

Bytes BuildHelloRequest();
// Request 2: the session, this machine's address as it reports it, and the key offer (16 bytes).
Bytes BuildJoinRequest(int32_t session_id, const Ipv4Address& reported_address,
                       std::string_view key_offer);
// Requests 3, 4, 5, 8 and 9: the code and the identity.
Bytes BuildIdentityRequest(int32_t code, const RelayIdentity& identity);
Bytes BuildVersionQuery(int32_t session_id);
// Request 7 without its data: code, identity and the number of bytes that follow.
Bytes BuildDataWriteHeader(const RelayIdentity& identity, int32_t length);

// The common header every answer starts with.
struct CommonAnswer {
  bool Success = false;
  std::string ErrorText;  // up to its NUL, at most 63 characters
};
std::optional<CommonAnswer> ReadCommonAnswer(std::string_view answer);
// True when `error_text` is the relay's "invalid session id" in any letter case.
bool IsInvalidSessionError(std::string_view error_text);

struct JoinAnswer {
  CommonAnswer Common;
  RelayIdentity Identity;  // SessionId is left 0: the answer does not carry it
  int32_t JoinFlags = 0;
  Bytes EncryptedKey;  // the valid first n bytes of the key field
};
// None when the answer is shorter than a join answer. A key length outside 0..128 gives no key
// bytes rather than a read past the field.
std::optional<JoinAnswer> ReadJoinAnswer(std::string_view answer);

std::optional<int32_t> ReadEventCode(std::string_view answer);
// The required program version; empty when no update is needed.
std::optional<std::string> ReadRequiredVersion(std::string_view answer);

struct ParticipantEntry {
  int32_t ParticipantId = 0;
  Ipv4Address ReportedAddress{};  // what the participant put in its join request
  Ipv4Address SeenAddress{};      // where the relay sees it connect from
};
// The answer to request 4, kept whole as the relay sent it.
class ParticipantList {
 public:
  ParticipantList() = default;
  // None when the answer is shorter than a list answer.
  static std::optional<ParticipantList> FromAnswer(std::string_view answer);

  // The count the relay gave, bounded to the 16 records the answer has room for.
  int32_t Count() const;
  ParticipantEntry Entry(int32_t index) const;  // index in 0..15
  // The first of the counted entries whose id differs from `own_id`.
  std::optional<int32_t> FirstOtherParticipant(int32_t own_id) const;
  const Bytes& Raw() const { return raw_; }

 private:
  Bytes raw_ = Bytes(LIST_ANSWER_LENGTH, '\0');
};

}  // namespace qs
