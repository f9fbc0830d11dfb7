// TileRecord: one tile of a MSG_SCREEN_UPDATE body. A 12-byte little-endian header
// (TILE_RECORD_HEADER_SIZE), then DataLength bytes of CompressBuffer output; a body is a run of
// records ended by four zero bytes.
//   TileCode: -n whole 8-bit tile n, +n 8-bit delta to tile n, -(n + 2500) 16-bit delta to tile n.
//   CacheSlot: the RecordCache slot that holds or receives the data; DataLength 0 fetches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/byte_order.h"
#include "core/session/peer_message.h"

namespace qs {

constexpr size_t TILE_CODE_OFFSET = 0;     // 16-bit, signed
constexpr size_t DATA_LENGTH_OFFSET = 2;   // 32-bit
constexpr size_t CACHE_SLOT_OFFSET = 6;    // 16-bit, signed
constexpr size_t CURSOR_X_OFFSET = 8;      // 16-bit
constexpr size_t CURSOR_Y_OFFSET = 10;     // 16-bit
constexpr int TILE_CODE_HICOLOR_BASE = 2500;
constexpr int16_t NO_CACHE_SLOT = -1;
// The four zero bytes that end a MSG_SCREEN_UPDATE body.
constexpr size_t SCREEN_UPDATE_END_SIZE = 4;

struct TileRecordHeader {
  int16_t tile_code = 0;
  uint32_t data_length = 0;
  int16_t cache_slot = 0;
  int16_t cursor_x = 0;
  int16_t cursor_y = 0;
};

// Reads the header at the start of `record`; false when fewer than 12 bytes are there.
inline bool ReadTileRecordHeader(std::string_view record, TileRecordHeader& header) {
  const ByteReader reader(record);
  uint16_t code = 0, slot = 0, x = 0, y = 0;
  uint32_t length = 0;
  if (!reader.U16(TILE_CODE_OFFSET, code) || !reader.U32(DATA_LENGTH_OFFSET, length) ||
      !reader.U16(CACHE_SLOT_OFFSET, slot) || !reader.U16(CURSOR_X_OFFSET, x) ||
      !reader.U16(CURSOR_Y_OFFSET, y)) {
    return false;
  }
  header.tile_code = static_cast<int16_t>(code);
  header.data_length = length;
  header.cache_slot = static_cast<int16_t>(slot);
  header.cursor_x = static_cast<int16_t>(x);
  header.cursor_y = static_cast<int16_t>(y);
  return true;
}

// Writes the header into the first 12 bytes of `out`.
inline void WriteTileRecordHeader(const TileRecordHeader& header, void* out) {
  auto* p = static_cast<unsigned char*>(out);
  StoreU16(p + TILE_CODE_OFFSET, static_cast<uint16_t>(header.tile_code));
  StoreU32(p + DATA_LENGTH_OFFSET, header.data_length);
  StoreU16(p + CACHE_SLOT_OFFSET, static_cast<uint16_t>(header.cache_slot));
  StoreU16(p + CURSOR_X_OFFSET, static_cast<uint16_t>(header.cursor_x));
  StoreU16(p + CURSOR_Y_OFFSET, static_cast<uint16_t>(header.cursor_y));
}

}  // namespace qs
