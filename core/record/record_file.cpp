/*
 * Encodes and decodes the entries of a recording held as plain bytes. LocalDateTimeNow and
 * FormatRecordedTime make and print the wall-clock stamp each entry carries.
 * StoreRecordEntryHeader lays out the fixed header at the declared offsets, and AppendRecordEntry
 * puts the message bytes after it. RecordFileReader::Next walks the same layout from offset_
 * forward and checks each entry before it advances. Once Damaged has set error_, every later call
 * returns kDamaged without moving.
 */
#include "core/record/record_file.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace qs {

DateTime LocalDateTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Milliseconds within the current second, taken from the same time point as seconds so both
  // describe one instant; for a time before the epoch the remainder is negative, and it is clamped
  // to 0 below.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          now.time_since_epoch()).count() % 1000;
  // Zero-initialised so that a null from localtime gives year 1900, month 1 and zeros elsewhere
  // rather than indeterminate values.
  std::tm local{};
  {
    // std::localtime shares one buffer between threads.
    static std::mutex localtime_lock;
    std::lock_guard<std::mutex> hold(localtime_lock);
    // Copied out while the lock is held, because the next localtime call on any thread may
    // overwrite the pointed-to result.
    if (const std::tm* converted = std::localtime(&seconds)) local = *converted;
  }
  DateTime time;
  // tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 2 become 2024 and 3.
  time.year = static_cast<uint16_t>(local.tm_year + 1900);
  time.month = static_cast<uint16_t>(local.tm_mon + 1);
  time.day_of_week = static_cast<uint16_t>(local.tm_wday);
  time.day = static_cast<uint16_t>(local.tm_mday);
  time.hour = static_cast<uint16_t>(local.tm_hour);
  time.minute = static_cast<uint16_t>(local.tm_min);
  time.second = static_cast<uint16_t>(local.tm_sec);
  time.milliseconds = static_cast<uint16_t>(millis < 0 ? 0 : millis);
  return time;
}

std::string FormatRecordedTime(const DateTime& time) {
  char text[48];
  // The 48-byte buffer holds the widest possible output, six five-digit values plus separators (35
  // characters); %02u only pads, so a value above 99 prints in full.
  std::snprintf(text, sizeof text, "%u-%02u-%02u %02u:%02u:%02u", unsigned{time.year},
                unsigned{time.month}, unsigned{time.day}, unsigned{time.hour},
                unsigned{time.minute}, unsigned{time.second});
  return text;
}

void StoreRecordEntryHeader(void* out, const DateTime& written_at, double elapsed,
                            int32_t entry_length) {
  auto* header = static_cast<char*>(out);
  const uint16_t fields[8] = {written_at.year,   written_at.month,  written_at.day_of_week,
                              written_at.day,    written_at.hour,   written_at.minute,
                              written_at.second, written_at.milliseconds};
  // The eight fields are written two bytes apiece in declaration order and fill the 16-byte
  // WrittenAt slot; Next reads them back in the same order.
  for (size_t i = 0; i < 8; ++i) StoreU16(header + RECORD_WRITTEN_AT_OFFSET + 2 * i, fields[i]);
  StoreF64(header + RECORD_ELAPSED_OFFSET, elapsed);
  StoreI32(header + RECORD_ENTRY_LENGTH_OFFSET, entry_length);
}

void AppendRecordEntry(Bytes& out, const DateTime& written_at, double elapsed,
                       std::string_view message) {
  const size_t start = out.size();
  // The buffer is grown first so the header can be written in place; all 28 new bytes are then
  // overwritten.
  out.resize(start + RECORD_ENTRY_HEADER_SIZE);
  StoreRecordEntryHeader(out.data() + start, written_at, elapsed,
                         static_cast<int32_t>(message.size()));
  out.append(message);
}

RecordFileReader::Step RecordFileReader::Damaged(const std::string& what) {
  // index_ counts from 0, so the first entry is reported as "entry 1 at offset 0".
  error_ = "Damaged recording: entry " + std::to_string(index_ + 1) + " at offset " +
           std::to_string(offset_) + ": " + what;
  return Step::kDamaged;
}

RecordFileReader::Step RecordFileReader::Next(RecordEntry& entry) {
  // Cleared on every call, so a repeated kDamaged for an error already found reports a length of
  // 0.
  damaged_length_ = 0;
  if (!error_.empty()) return Step::kDamaged;
  // Only an offset exactly at the end is a clean end; fewer than 28 bytes left is reported as a
  // cut header.
  if (offset_ == file_.size()) return Step::kEnd;
  const ByteReader reader(file_.data() + offset_, file_.size() - offset_);
  const size_t left = reader.size();
  int32_t length = 0;
  double elapsed = 0;
  // A false from either read is reported as a cut header, giving the bytes left against the 28
  // expected.
  if (!reader.I32(RECORD_ENTRY_LENGTH_OFFSET, length) || !reader.F64(RECORD_ELAPSED_OFFSET, elapsed)) {
    return Damaged("header cut short (" + std::to_string(left) + " of " +
                   std::to_string(RECORD_ENTRY_HEADER_SIZE) + " bytes)");
  }
  // Set before the length checks so that damaged_entry_length carries the stated length for those
  // damages; it is cleared again once every check has passed.
  damaged_length_ = length;
  if (length < RECORD_MIN_MESSAGE) {
    return Damaged("entry length " + std::to_string(length) + " is too small for a message");
  }
  if (!reader.Has(RECORD_MESSAGE_OFFSET, static_cast<size_t>(length))) {
    return Damaged("entry length " + std::to_string(length) + " reaches past the end of the file (" +
                   std::to_string(left - RECORD_ENTRY_HEADER_SIZE) + " bytes left)");
  }
  int32_t message_length = 0;
  reader.I32(RECORD_MESSAGE_OFFSET, message_length);
  // Widened to 64 bits so that a Length near INT32_MAX plus 4 cannot overflow; for example, a
  // Length field of 20 requires an entry length of 24.
  if (static_cast<int64_t>(message_length) + 4 != length) {
    return Damaged("message length field " + std::to_string(message_length) +
                   " does not match entry length " + std::to_string(length));
  }
  // A negative time (a clock set back) is read: playback does not wait for it.
  if (!std::isfinite(elapsed)) return Damaged("elapsed time is not a finite number");
  damaged_length_ = 0;

  entry.index = index_;
  entry.offset = offset_;
  uint16_t fields[8] = {};
  // The results are ignored because the header bytes were already found present.
  for (size_t i = 0; i < 8; ++i) reader.U16(RECORD_WRITTEN_AT_OFFSET + 2 * i, fields[i]);
  entry.written_at = {fields[0], fields[1], fields[2], fields[3],
                      fields[4], fields[5], fields[6], fields[7]};
  entry.elapsed = elapsed;
  // The message is a view into file_, so it stays valid only as long as the file buffer does.
  entry.message = file_.substr(offset_ + RECORD_MESSAGE_OFFSET, static_cast<size_t>(length));
  // Steps past the header and the message; an entry of length 12 at offset 0 leaves offset_ at 40.
  offset_ += RECORD_ENTRY_HEADER_SIZE + static_cast<size_t>(length);
  ++index_;
  return Step::kEntry;
}

}  // namespace qs
