/*
 * Frames and builds the relay's fixed-size request and answer records. RequestFramer assembles one
 * request from stream input in steps: the 4-byte code, the rest of the record whose length the
 * code selects, then the data bytes of a data write. Feed and AdoptData fill the current step, and
 * Commit advances the step once it is full.
 */
#include "relay/core/wire.h"

#include <algorithm>
#include <cstring>

namespace qs::relay {

// An unknown code gives no length, which makes the framer stop with kBadCode.
std::optional<size_t> RequestLength(int32_t code) {
  switch (code) {
    case REQUEST_HELLO: return HELLO_REQUEST_LENGTH;
    case REQUEST_JOIN: return JOIN_REQUEST_LENGTH;
    case REQUEST_WAIT_EVENT:
    case REQUEST_PARTICIPANT_LIST:
    case REQUEST_LEAVE:
    case REQUEST_DATA_READ:
    case REQUEST_KEEP_ALIVE: return IDENTITY_REQUEST_LENGTH;
    case REQUEST_DATA_WRITE: return DATA_WRITE_HEADER_LENGTH;
    case REQUEST_VERSION: return VERSION_REQUEST_LENGTH;
    default: return std::nullopt;
  }
}

size_t AnswerLength(int32_t code) {
  switch (code) {
    case REQUEST_HELLO:
    case REQUEST_LEAVE:
    case REQUEST_KEEP_ALIVE: return ANSWER_HEADER_LENGTH;
    case REQUEST_JOIN: return JOIN_ANSWER_LENGTH;
    case REQUEST_WAIT_EVENT: return EVENT_ANSWER_LENGTH;
    case REQUEST_PARTICIPANT_LIST: return LIST_ANSWER_LENGTH;
    case REQUEST_VERSION: return VERSION_ANSWER_LENGTH;
    default: return 0;
  }
}

std::optional<RelayIdentity> ReadIdentity(std::string_view record) {
  ByteReader reader(record);
  RelayIdentity id;
  if (!reader.I32(REQUEST_SESSION_ID_OFFSET, id.SessionId) ||
      !reader.I32(REQUEST_SESSION_SERIAL_OFFSET, id.SessionSerial) ||
      !reader.I32(REQUEST_PARTICIPANT_ID_OFFSET, id.ParticipantId)) {
    return std::nullopt;
  }
  return id;
}

Bytes MakeAnswer(int32_t code, bool success, std::string_view error_text) {
  // Codes with no answer length of their own still get a record of at least the header size.
  Bytes answer(std::max(AnswerLength(code), ANSWER_HEADER_LENGTH), '\0');
  StoreI32(answer.data(), code);
  StoreI32(answer.data() + ANSWER_SUCCESS_OFFSET, success ? 1 : 0);
  if (!error_text.empty()) {
    StoreText(answer.data() + ANSWER_ERROR_OFFSET, ANSWER_ERROR_WIDTH, error_text);
  }
  return answer;
}

void RequestFramer::Reset() {
  step_ = Step::kCode;
  // Only the 4 code bytes are read first; their value decides how long the record is.
  record_.assign(4, '\0');
  data_.clear();
  wanted_ = 4;
  filled_ = 0;
}

RequestFramer::Status RequestFramer::Feed(std::string_view input, size_t& used) {
  used = 0;
  if (step_ == Step::kDone) return Status::kComplete;
  for (;;) {
    const size_t take = std::min(Missing(), input.size() - used);
    // While data_ has not been resized, input is appended, so the buffer grows only as bytes
    // arrive instead of being zero-filled to the full length.
    if (step_ == Step::kData && data_.size() == filled_) {
      data_.append(input.data() + used, take);  // no zero-filling ahead of the copy
    } else if (take > 0) {
      std::memcpy(Space(), input.data() + used, take);
    }
    used += take;
    const Status status = Commit(take);
    // Input may hold more than one step's bytes, so the loop goes on until the request completes,
    // fails or the input runs out.
    if (status != Status::kNeedMore || used == input.size()) return status;
  }
}

char* RequestFramer::Space() {
  if (step_ != Step::kData) return record_.data() + filled_;
  // The first copy through Space sizes data_ to the whole length, after which Feed copies in
  // place.
  if (data_.size() < wanted_) data_.resize(wanted_);
  return data_.data() + filled_;
}

RequestFramer::Status RequestFramer::Commit(size_t n) {
  if (step_ == Step::kDone) return Status::kComplete;
  filled_ += std::min(n, Missing());
  // One commit can fill a step and move on, so Advance runs for as long as the current step is
  // complete.
  while (Missing() == 0) {
    const Status status = Advance();
    if (status != Status::kNeedMore) return status;
  }
  return Status::kNeedMore;
}

RequestFramer::Status RequestFramer::AdoptData(Bytes storage, size_t filled) {
  // Adopting is allowed only at the start of the data step: with 1000 data bytes wanted and a
  // buffer holding 300, data_ becomes 1000 bytes long and 700 stay missing.
  if (step_ != Step::kData || filled_ != 0 || filled > Missing()) return Status::kBadLength;
  data_ = std::move(storage);
  data_.resize(wanted_);
  return Commit(filled);
}

RequestFramer::Status RequestFramer::Advance() {
  switch (step_) {
    case Step::kCode: {
      const auto length = RequestLength(code());
      if (!length) return Status::kBadCode;
      // A code whose record is just the code is complete already.
      if (*length == record_.size()) break;
      // Resizing keeps the code bytes and filled_ stays at 4, so only the rest of the record is
      // read next.
      record_.resize(*length);
      wanted_ = *length;
      step_ = Step::kRecord;
      return Status::kNeedMore;
    }
    case Step::kRecord: {
      if (code() != REQUEST_DATA_WRITE) break;
      const int32_t n = LoadI32(record_.data() + DATA_WRITE_LENGTH_OFFSET);
      // A negative or oversized length ends framing before any memory is reserved for it.
      if (n < 0 || static_cast<size_t>(n) > max_data_) return Status::kBadLength;
      // A zero-length write has no data step and completes with its record.
      if (n == 0) break;
      data_.clear();
      data_.reserve(static_cast<size_t>(n));
      wanted_ = static_cast<size_t>(n);
      filled_ = 0;
      step_ = Step::kData;
      return Status::kNeedMore;
    }
    case Step::kData:
    case Step::kDone: break;
  }
  step_ = Step::kDone;
  return Status::kComplete;
}

}  // namespace qs::relay
