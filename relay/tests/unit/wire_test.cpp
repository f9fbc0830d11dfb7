/*
 * Unit tests for the relay's fixed-size wire records. They cover the request and answer lengths
 * per code, the answer header's success flag and clipped error text, and the RequestFramer that
 * cuts a byte stream into records and their data. They also cover decoding an HTTP target back
 * into a request record. Frame drives the framer the way a connection would: feed a piece, advance
 * by what was used, take record() plus data() on kComplete, then Reset before the next request.
 * The builders produce the expected records that the framer must hand back unchanged.
 */
#include "relay/core/wire.h"

#include <gtest/gtest.h>

#include "relay/core/http_target.h"
#include "core/codec/base64.h"

namespace qs::relay {
namespace {

// Each known code maps to a fixed request and answer size. An answer size of 0 (codes 7 and 8)
// means the code has no answer record, so MakeAnswer is checked only for codes that have one.
TEST(RelayWire, RequestAndAnswerSizesFollowTheContract) {
  struct Row {
    int32_t code;
    size_t request;
    size_t answer;
  };
  for (const Row& row : {Row{0, 4, 72}, Row{2, 92, 220}, Row{3, 16, 108}, Row{4, 16, 1292},
                         Row{5, 16, 72}, Row{9, 16, 72}, Row{7, 20, 0}, Row{8, 16, 0},
                         Row{10, 8, 104}}) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(RequestLength(row.code), row.request);
    EXPECT_EQ(AnswerLength(row.code), row.answer);
    if (row.answer) {
      EXPECT_EQ(MakeAnswer(row.code, true).size(), row.answer);
    }
  }
  // Codes missing from the table give a request length of 0, which tests false. This covers the
  // gaps 1, 6 and 11, a negative code and the largest int32.
  for (int32_t code : {1, 6, 11, -1, 0x7fffffff}) EXPECT_FALSE(RequestLength(code));
}

TEST(RelayWire, AnswerHeaderCarriesSuccessAndCutErrorText) {
  // 100 characters of error text come back as 63, so MakeAnswer cuts the text to what the error
  // field holds, and the success field reads 0 for a failed answer.
  const Bytes answer = MakeAnswer(REQUEST_KEEP_ALIVE, false, std::string(100, 'x'));
  EXPECT_EQ(LoadI32(answer.data() + ANSWER_SUCCESS_OFFSET), 0);
  ByteReader reader(answer);
  std::string text;
  ASSERT_TRUE(reader.Text(ANSWER_ERROR_OFFSET, ANSWER_ERROR_WIDTH, text));
  EXPECT_EQ(text, std::string(63, 'x'));
}

// Feeds `stream` in pieces of `piece` bytes and collects the complete requests.
std::vector<Bytes> Frame(const Bytes& stream, size_t piece, RequestFramer::Status* last) {
  // The data limit of 100 lets the rejection test exceed it with a 101-byte write.
  RequestFramer framer(100);
  std::vector<Bytes> requests;
  *last = RequestFramer::Status::kNeedMore;
  for (size_t at = 0; at < stream.size();) {
    size_t used = 0;
    // Each call sees at most `piece` bytes from the current position. The framer may use fewer,
    // and the loop resumes at the first unused byte, so one piece can hold a record's tail and the
    // next record's head.
    const std::string_view input(stream.data() + at, std::min(piece, stream.size() - at));
    *last = framer.Feed(input, used);
    at += used;
    if (*last == RequestFramer::Status::kComplete) {
      // A complete request is its fixed record followed by its data bytes. Reset runs before the
      // next Feed so the following record starts from an empty framer.
      requests.push_back(framer.record() + framer.data());
      framer.Reset();
    } else if (*last != RequestFramer::Status::kNeedMore) {
      // Any status other than kNeedMore or kComplete is an error: framing stops and `last` keeps
      // that status for the caller.
      break;
    }
  }
  return requests;
}

TEST(RelayWire, FramerCutsRequestsAtTheirFixedSizesWhateverThePieces) {
  const RelayIdentity id{12345, 77, 1};
  const Bytes join = BuildJoinRequest(12345, {1, 2, 3, 4}, Bytes(16, 'k'));
  const Bytes write = BuildDataWriteHeader(id, 5) + "hello";
  const Bytes empty_write = BuildDataWriteHeader(id, 0);
  const Bytes hello(4, '\0');
  // The stream contains a join, a write with five data bytes, a 4-byte record of code 0, a write
  // with no data, and an identity request. Pieces of 1, 3 and 17 bytes split these records at many
  // different points, while 4096 takes the whole stream in one call.
  const Bytes stream = join + write + hello + empty_write + BuildIdentityRequest(9, id);
  for (size_t piece : {1u, 3u, 17u, 4096u}) {
    SCOPED_TRACE(piece);
    RequestFramer::Status last;
    const auto requests = Frame(stream, piece, &last);
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0], join);
    EXPECT_EQ(requests[1], write);
    EXPECT_EQ(requests[2], hello);
    EXPECT_EQ(requests[3], empty_write);
    // A final kComplete shows the identity request ended exactly at the end of the stream, leaving
    // no stray bytes.
    EXPECT_EQ(last, RequestFramer::Status::kComplete);
  }
}

TEST(RelayWire, FramerRejectsUnknownCodesAndBadLengths) {
  const RelayIdentity id{12345, 77, 1};
  struct Row {
    const char* name;
    Bytes stream;
    RequestFramer::Status expected;
  };
  Bytes unknown(4, '\0');
  // Code 6 has no request length, so the framer must refuse it after its first four bytes whatever
  // follows.
  StoreI32(unknown.data(), 6);
  // A negative data length, and a length of 101 against the framer's limit of 100, both give
  // kBadLength. No row may yield a complete request.
  const Row rows[] = {
      {"unknown code", unknown + Bytes(60, '\0'), RequestFramer::Status::kBadCode},
      {"negative length", BuildDataWriteHeader(id, -1),
       RequestFramer::Status::kBadLength},
      {"over the limit", BuildDataWriteHeader(id, 101) + Bytes(101, 'x'),
       RequestFramer::Status::kBadLength},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RequestFramer::Status last;
    EXPECT_TRUE(Frame(row.stream, 7, &last).empty());
    EXPECT_EQ(last, row.expected);
  }
}

// A data write read in one go lands its first data bytes in storage the framer adopts; the rest
// follows into the same storage, and storage holding more than the write is refused.
TEST(RelayWire, FramerAdoptsStorageHoldingTheFirstDataBytes) {
  const RelayIdentity id{12345, 77, 1};
  const Bytes data = "0123456789";
  // The framer is given nothing, part, or all of the ten data bytes already landed in storage.
  for (size_t landed : {size_t{0}, size_t{4}, data.size()}) {
    SCOPED_TRACE(landed);
    RequestFramer framer(100);
    size_t used = 0;
    ASSERT_EQ(framer.Feed(BuildDataWriteHeader(id, 10), used), RequestFramer::Status::kNeedMore);
    // The storage carries 50 spare bytes past the landed prefix, so the framer must go by `landed`
    // and the declared length of 10, not by the storage's size.
    Bytes storage = data.substr(0, landed) + Bytes(50, '?');
    auto status = framer.AdoptData(std::move(storage), landed);
    if (landed < data.size()) {
      ASSERT_EQ(status, RequestFramer::Status::kNeedMore);
      // The remaining 10 - landed bytes arrive through Feed and must join the adopted storage to
      // give exactly the ten data bytes.
      status = framer.Feed(std::string_view(data).substr(landed), used);
    }
    ASSERT_EQ(status, RequestFramer::Status::kComplete);
    EXPECT_EQ(framer.data(), data);
  }
  RequestFramer framer(100);
  size_t used = 0;
  framer.Feed(BuildDataWriteHeader(id, 10), used);
  // Claiming 11 landed bytes for a write that declared 10 is refused.
  EXPECT_EQ(framer.AdoptData(Bytes(50, 'x'), 11), RequestFramer::Status::kBadLength);
}

TEST(RelayWire, HttpTargetDecodesTheRecord) {
  const Bytes record = BuildIdentityRequest(REQUEST_DATA_READ, {12345, 7, 0});
  const std::string b64 = Base64Encode(record);
  struct Row {
    std::string target;
    bool decodes;
  };
  std::string escaped = b64;
  // Each '=' of the base64 padding is replaced by its percent escape %3D, so the decoder must
  // unescape the query.
  for (size_t at; (at = escaped.find('=')) != std::string::npos;) escaped.replace(at, 1, "%3D");
  // Accepted targets have the path /req, either relative or absolute, with the base64 record as
  // the query and optionally ":" and a number after it. Refused targets have an empty record,
  // another path, a cut escape "%4", a space, or no query at all.
  for (const Row& row : {Row{"/req?" + b64 + ":123456", true}, Row{"/req?" + b64, true},
                         Row{"http://relay.example/req?" + b64 + ":5", true},
                         Row{"/req?" + escaped + ":5", true}, Row{"/req?:123456", false},
                         Row{"/other?" + b64, false}, Row{"/req?" + b64 + "%4", false},
                         Row{"/req?AB C:1", false}, Row{"http://relay.example", false}}) {
    SCOPED_TRACE(row.target);
    const auto decoded = DecodeRequestTarget(row.target);
    EXPECT_EQ(decoded.has_value(), row.decodes);
    // Only targets that are meant to decode are compared with the original record.
    if (decoded && row.decodes) {
      EXPECT_EQ(*decoded, record);
    }
  }
}

}  // namespace
}  // namespace qs::relay
