// Record file entries: writing, reading back, and refusing damaged entries.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/record/record_file.h"
#include "core/session/peer_message.h"

namespace qs {
namespace {

// Its fields show in the checks below: year 2024 at offset 0 and 250 milliseconds at offset 14.
// The 28-byte entry header is 16 bytes of time, an 8-byte elapsed double at 16, and the entry
// length at 24.
const DateTime kNoon{2024, 3, 4, 7, 12, 0, 5, 250};

// The leading length field counts every byte after itself. For body 4 and a header size of 8, the
// message is 12 bytes and the field holds 8.
Bytes Message(int32_t type, size_t body) {
  Bytes message(PEER_MESSAGE_HEADER_SIZE + body, '\x5a');
  StoreI32(message.data(), static_cast<int32_t>(message.size() - 4));
  StoreI32(message.data() + 4, type);
  return message;
}

TEST(RecordFile, EntriesReadBackAsWritten) {
  Bytes file;
  AppendRecordEntry(file, kNoon, 0.0, Message(MSG_SCREEN_FORMAT, 408));
  AppendRecordEntry(file, kNoon, 1.5, Message(MSG_CURSOR_POSITION, 4));
  // The first message is 8 + 408 = 416 bytes and the second 8 + 4 = 12, each behind a 28-byte
  // entry header.
  ASSERT_EQ(file.size(), 28 + 416 + 28 + 12u);
  EXPECT_EQ(LoadU16(file.data()), 2024);         // WrittenAt: year first
  EXPECT_EQ(LoadU16(file.data() + 14), 250);     // milliseconds last
  EXPECT_EQ(LoadI32(file.data() + 24), 416);     // EntryLength = Length + 4

  RecordFileReader reader(file);
  RecordEntry entry;
  ASSERT_EQ(reader.Next(entry), RecordFileReader::Step::kEntry);
  EXPECT_EQ(entry.Type(), MSG_SCREEN_FORMAT);
  EXPECT_EQ(entry.written_at, kNoon);
  EXPECT_EQ(entry.message, Message(MSG_SCREEN_FORMAT, 408));
  ASSERT_EQ(reader.Next(entry), RecordFileReader::Step::kEntry);
  EXPECT_EQ(entry.index, 1);
  // The second entry starts right after the first: its 28-byte header plus 416 message bytes.
  EXPECT_EQ(entry.offset, 28 + 416u);
  EXPECT_EQ(entry.elapsed, 1.5);
  // FromType drops the 4-byte length field: 12 - 4 = 8.
  EXPECT_EQ(entry.FromType().size(), 8u);
  EXPECT_EQ(reader.Next(entry), RecordFileReader::Step::kEnd);
}

// Negative values, -0.0, the smallest denormal and 1e300 all pass. Of the values checked in these
// tests, only NaN is refused.
TEST(RecordFile, UnusualElapsedTimesAreRead) {
  const double times[] = {-1.0, -std::numeric_limits<double>::max(), -0.0,
                          std::numeric_limits<double>::denorm_min(), 1e300};
  Bytes file;
  for (double t : times) AppendRecordEntry(file, kNoon, t, Message(MSG_CURSOR_POSITION, 4));
  RecordFileReader reader(file);
  RecordEntry entry;
  for (double t : times) {
    ASSERT_EQ(reader.Next(entry), RecordFileReader::Step::kEntry) << t << ": " << reader.error();
    EXPECT_EQ(entry.elapsed, t);
  }
  EXPECT_EQ(reader.Next(entry), RecordFileReader::Step::kEnd);
}

// good is 28 + 12 = 40 bytes, so the damaged entry is always number 2 at offset 40. Its own
// message is 8 + 20 = 28 bytes. Cutting one byte leaves 27 after its header, which gives the "27
// bytes left" case.
TEST(RecordFile, DamagedEntriesAreNamedByNumberAndOffset) {
  Bytes good;
  AppendRecordEntry(good, kNoon, 0.25, Message(MSG_CURSOR_SHAPE, 4));  // 40 bytes
  const auto with_second = [&](const std::function<void(Bytes&)>& damage) {
    Bytes second;
    AppendRecordEntry(second, kNoon, 0.5, Message(MSG_SCREEN_UPDATE, 20));
    damage(second);
    return good + second;
  };
  struct Case {
    const char* name;
    Bytes file;
    const char* says;
  } cases[] = {
      {"header cut short", good + Bytes(27, '\0'), "header cut short (27 of 28 bytes)"},
      {"length past the end", with_second([](Bytes& e) { e.resize(e.size() - 1); }),
       "entry length 28 reaches past the end of the file (27 bytes left)"},
      {"huge length", with_second([](Bytes& e) { StoreI32(e.data() + 24, 0x7fffffff); }),
       "entry length 2147483647 reaches past the end"},
      {"negative length", with_second([](Bytes& e) { StoreI32(e.data() + 24, -5); }),
       "entry length -5 is too small"},
      {"length field disagrees", with_second([](Bytes& e) { StoreI32(e.data() + 28, 3); }),
       "message length field 3 does not match entry length 28"},
      {"elapsed not a number",
       with_second([](Bytes& e) { StoreF64(e.data() + 16, std::numeric_limits<double>::quiet_NaN()); }),
       "elapsed time"},
  };
  for (const Case& c : cases) {
    RecordFileReader reader(c.file);
    RecordEntry entry;
    ASSERT_EQ(reader.Next(entry), RecordFileReader::Step::kEntry) << c.name;
    ASSERT_EQ(reader.Next(entry), RecordFileReader::Step::kDamaged) << c.name;
    EXPECT_NE(reader.error().find("entry 2 at offset 40: "), std::string::npos) << reader.error();
    EXPECT_NE(reader.error().find(c.says), std::string::npos) << c.name << ": " << reader.error();
    // After damage the reader does not skip ahead. Each further Next reports the same damage.
    EXPECT_EQ(reader.Next(entry), RecordFileReader::Step::kDamaged) << "stays at the damage";
  }
}

// The third DateTime field does not show in the text. The year is written unpadded (987), and the
// other fields use two digits.
TEST(RecordFile, RecordedTimeShowsYearWithoutPaddingAndTwoDigitFields) {
  EXPECT_EQ(FormatRecordedTime({2024, 3, 1, 7, 9, 5, 1, 999}), "2024-03-07 09:05:01");
  EXPECT_EQ(FormatRecordedTime({987, 12, 0, 31, 23, 59, 59, 0}), "987-12-31 23:59:59");
}

}  // namespace
}  // namespace qs
