/*
 * Allocates each record and its data area as one zero-filled block, with the data area right
 * behind the record, and counts the records allocated and not yet freed in a process-wide atomic
 * counter. GrowIoRecord builds on AllocIoRecord and leaves freeing the old record to its caller.
 */
#include "core/net/io_record.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qs {
namespace {

std::atomic<int64_t> gIoRecordsInUse{0};

}  // namespace

IoRecord* AllocIoRecord(int32_t length) {
  if (length < 0 || length > MAX_IO_RECORD_LENGTH) return nullptr;
  const int32_t capacity = length + IO_RECORD_SLACK;
  void* memory = std::calloc(1, sizeof(IoRecord) + static_cast<size_t>(capacity));
  if (memory == nullptr) return nullptr;
  auto* record = new (memory) IoRecord{};
  record->socket = INVALID_SOCKET_HANDLE;
  record->data = static_cast<uint8_t*>(memory) + sizeof(IoRecord);
  record->capacity = capacity;
  gIoRecordsInUse.fetch_add(1);
  return record;
}

void FreeIoRecord(IoRecord* record) {
  if (record == nullptr) return;
  record->~IoRecord();
  std::free(record);
  gIoRecordsInUse.fetch_sub(1);
}

IoRecord* GrowIoRecord(const IoRecord* record, int32_t length) {
  IoRecord* grown = AllocIoRecord(length);
  if (grown == nullptr) return nullptr;
  uint8_t* data = grown->data;
  const int32_t capacity = grown->capacity;
  *grown = *record;
  grown->data = data;
  grown->capacity = capacity;
  std::memcpy(grown->data, record->data, static_cast<size_t>(std::min(length, record->capacity)));
  return grown;
}

int64_t IoRecordsInUse() { return gIoRecordsInUse.load(); }

}  // namespace qs
