// Relay request and answer records: fixed sizes per RequestCode, little-endian fields at fixed
// offsets, and the framer that cuts a direct TCP byte stream into requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/byte_order.h"
#include "core/net/relay_records.h"

namespace qs::relay {

// Request codes, record lengths and RelayIdentity are the client's (core/net/relay_records.h);
// this file adds the field offsets the relay reads requests and writes answers by.
constexpr size_t REQUEST_SESSION_ID_OFFSET = 4;
constexpr size_t REQUEST_SESSION_SERIAL_OFFSET = 8;
constexpr size_t REQUEST_PARTICIPANT_ID_OFFSET = 12;
constexpr size_t JOIN_REPORTED_ADDRESS_OFFSET = 8;
constexpr size_t JOIN_KEY_OFFER_OFFSET = 76;
constexpr size_t DATA_WRITE_LENGTH_OFFSET = 16;

// Answers start with the common header: +0 the request code (not read by clients), +4 Success,
// +8 a 64-byte NUL-terminated error text.
constexpr size_t ANSWER_SUCCESS_OFFSET = 4;
constexpr size_t ANSWER_ERROR_OFFSET = 8;
constexpr size_t ANSWER_ERROR_WIDTH = 64;

constexpr size_t JOIN_ANSWER_SERIAL_OFFSET = 72;
constexpr size_t JOIN_ANSWER_PARTICIPANT_OFFSET = 76;
constexpr size_t JOIN_ANSWER_FLAGS_OFFSET = 80;
constexpr size_t JOIN_ANSWER_KEY_OFFSET = 88;
constexpr size_t JOIN_ANSWER_KEY_LENGTH_OFFSET = 216;

constexpr size_t EVENT_ANSWER_CODE_OFFSET = 72;
constexpr int32_t EVENT_NONE = 0;

constexpr size_t LIST_COUNT_OFFSET = 72;
constexpr size_t LIST_RECORDS_OFFSET = 76;
constexpr size_t LIST_RECORD_LENGTH = 76;
constexpr size_t LIST_RECORD_REPORTED_ADDRESS = 68;
constexpr size_t LIST_RECORD_SEEN_ADDRESS = 72;

constexpr size_t VERSION_TEXT_OFFSET = 72;
constexpr size_t VERSION_TEXT_WIDTH = 32;

constexpr int32_t JOIN_FLAG_SUPPORT = 2;
constexpr int32_t JOIN_FLAG_NO_CONTROL = 4;

constexpr int32_t MIN_SESSION_ID = 10000;
constexpr int32_t MAX_SESSION_ID = 99999;

// The acknowledgement of a data write: clients wait for three bytes and never look at them.
constexpr std::string_view WRITE_ACK = "ACK";

// The fixed request length for a code (for a data write: its 20-byte header), none for codes the
// relay does not serve.
std::optional<size_t> RequestLength(int32_t code);
// The fixed answer length for an exchange code; 0 for data writes and reads.
size_t AnswerLength(int32_t code);

// Reads the identity of a 16-byte (or longer) record; none when the record is shorter.
std::optional<RelayIdentity> ReadIdentity(std::string_view record);

// An answer of the code's fixed length with the common header filled in.
Bytes MakeAnswer(int32_t code, bool success, std::string_view error_text = {});


// Cuts the direct TCP byte stream into requests: the 4-byte code, then the rest of that code's
// record, then for a data write the n data bytes. Records are read at their fixed size only.
// One instance per connection, used by that connection's handlers only.
class RequestFramer {
 public:
  enum class Status { kNeedMore, kComplete, kBadCode, kBadLength };

  explicit RequestFramer(size_t max_data) : max_data_(max_data) {}

  // Takes bytes of the current request from `input` and reports how many it used; stops at the
  // end of a request. After kComplete, record() and data() hold it until Reset().
  Status Feed(std::string_view input, size_t& used);
  // Where the next Missing() bytes of the current request belong, for reading them in place;
  // Commit(n) accounts for n bytes written there.
  char* Space();
  Status Commit(size_t n);
  // While the data of a data write is due and none has come yet: takes `storage`, whose first
  // `filled` bytes (at most Missing()) are the data's first bytes, as the data buffer.
  Status AdoptData(Bytes storage, size_t filled);
  size_t Missing() const { return wanted_ - filled_; }
  bool AtStart() const { return step_ == Step::kCode && filled_ == 0; }
  bool ReadingData() const { return step_ == Step::kData; }
  const Bytes& record() const { return record_; }
  Bytes& data() { return data_; }
  int32_t code() const { return LoadI32(record_.data()); }
  void Reset();

 private:
  enum class Step { kCode, kRecord, kData, kDone };
  Status Advance();

  size_t max_data_;
  Step step_ = Step::kCode;
  Bytes record_ = Bytes(4, '\0');
  Bytes data_;
  size_t wanted_ = 4;
  size_t filled_ = 0;
};

}  // namespace qs::relay
