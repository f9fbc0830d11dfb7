// One asynchronous socket operation with its data area in the same allocation.
// A record belongs to the operation it describes: whoever issued the operation must not touch it
// until the completion hands it back on the worker thread (see completion_queue.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/net/socket_port.h"

namespace qs {

constexpr int32_t CHANNEL_SEND = 3;
constexpr int32_t CHANNEL_RECEIVE = 4;
constexpr int32_t OP_WRITE = 1;
constexpr int32_t OP_READ = 2;

// Every record has this much room beyond its requested length, so that short continuations
// proceed without regrowth.
constexpr int32_t IO_RECORD_SLACK = 1000;
// Largest data length a record may be asked for.
constexpr int32_t MAX_IO_RECORD_LENGTH = 64 * 1024 * 1024;
// Room for the system's overlapped-operation block (OVERLAPPED is 32 bytes on 64-bit Windows).
constexpr size_t IO_OVERLAPPED_SIZE = 32;

// Marks records of the client-to-client link in `owner`.
inline constexpr char kPeerLinkOwnerTag = 0;
inline const void* const PEER_LINK = &kPeerLinkOwnerTag;

struct IoRecord {
  // First member, so that the address an overlapped completion hands back is the record's.
  alignas(8) unsigned char overlapped[IO_OVERLAPPED_SIZE];
  SocketHandle socket;
  // The pooled relay connection the operation serves, PEER_LINK, or null for tunnel data.
  const void* owner;
  int32_t channel;    // CHANNEL_SEND or CHANNEL_RECEIVE: selects the completion handler
  int32_t operation;  // OP_WRITE or OP_READ
  uint8_t* data;      // start of the data area, right behind the record
  int32_t capacity;   // size of the data area: requested length + IO_RECORD_SLACK
  int32_t done;       // bytes transferred so far; for tunnel data the number of valid bytes
  int32_t total;      // bytes the operation is to transfer
};

// A zero-filled record with room for `length` data bytes, or null when the length is out of
// range (negative or above MAX_IO_RECORD_LENGTH) or memory is short.
IoRecord* AllocIoRecord(int32_t length);
void FreeIoRecord(IoRecord* record);
// A new record with room for `length` bytes, the old record's fields and its first
// min(length, old capacity) data bytes. The old record stays; null on failure.
IoRecord* GrowIoRecord(const IoRecord* record, int32_t length);
// Records allocated and not yet freed, process-wide.
int64_t IoRecordsInUse();

}  // namespace qs
