// RecordFile: what a support side saw, as a run of RecordEntry records without a file header
// (all integers little-endian):
//   0  16  WrittenAt    local time of writing: 16-bit year, month, day of week, day, hour,
//                       minute, second, milliseconds
//   16  8  Elapsed      IEEE-754 double: seconds from the start of the recording
//   24  4  EntryLength  signed n: length of the message that follows
//   28  n  message      the received PeerMessage whole, its Length field first (n = Length + 4)
// The writer side is a pure encoder; the reader checks every entry against the bytes really
// there and names the first damaged one (its number and offset) instead of reading past it.
// Plain values and pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/byte_order.h"

namespace qs {

constexpr size_t RECORD_WRITTEN_AT_OFFSET = 0;
constexpr size_t RECORD_ELAPSED_OFFSET = 16;
constexpr size_t RECORD_ENTRY_LENGTH_OFFSET = 24;
constexpr size_t RECORD_MESSAGE_OFFSET = 28;
constexpr size_t RECORD_ENTRY_HEADER_SIZE = 28;
// Length and Type: the least a recorded message holds.
constexpr int32_t RECORD_MIN_MESSAGE = 8;

// The system's date-time record: what WrittenAt holds.
struct DateTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day_of_week = 0;  // 0 Sunday
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The local time now.
DateTime LocalDateTimeNow();
// "2024-03-07 09:05:01": year without leading zeros, the rest with two digits (the playback
// status line).
std::string FormatRecordedTime(const DateTime& time);

// Writes the 28 header bytes of an entry whose message is `entry_length` bytes long.
void StoreRecordEntryHeader(void* out, const DateTime& written_at, double elapsed,
                            int32_t entry_length);
// Appends one entry holding `message` (the whole PeerMessage, Length field first).
void AppendRecordEntry(Bytes& out, const DateTime& written_at, double elapsed,
                       std::string_view message);

struct RecordEntry {
  int index = 0;      // counted from 0
  size_t offset = 0;  // of the entry in the file
  DateTime written_at;
  double elapsed = 0;
  std::string_view message;  // the whole PeerMessage, Length field first; views the file

  int32_t Type() const { return LoadI32(message.data() + 4); }
  // The message from its Type field on, as the support dispatcher takes it.
  std::string_view FromType() const { return message.substr(4); }
};

// Walks the entries of a record file held in memory, which must outlive the reader.
class RecordFileReader {
 public:
  enum class Step { kEntry, kEnd, kDamaged };

  explicit RecordFileReader(std::string_view file) : file_(file) {}

  // The next entry; kEnd after the last one; kDamaged at an entry that is cut short, has a
  // length that is not a message's, a Length field that disagrees with it, or an elapsed time
  // that is not a finite number (a negative one is read). error() then names the entry and its
  // offset, and the reader stays there.
  Step Next(RecordEntry& entry);

  const std::string& error() const { return error_; }
  size_t offset() const { return offset_; }
  int entries_read() const { return index_; }
  // The EntryLength of the damaged entry (0 when its header was cut short).
  int32_t damaged_entry_length() const { return damaged_length_; }

 private:
  Step Damaged(const std::string& what);

  std::string_view file_;
  size_t offset_ = 0;
  int index_ = 0;
  int32_t damaged_length_ = 0;
  std::string error_;
};

}  // namespace qs
