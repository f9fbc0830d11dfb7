/*
 * Rebuilds the customer's screen, tile by tile, into the shared ViewerImage. SetScreenFormat fixes
 * the tile layout, the adapted palette and the image size. Each DecodeTileRecord then checks the
 * header, resolves the record's cache slot and decompresses the payload. That payload is either
 * added as a delta to the tile kept in PreviousTiles or, for a negative low-colour code, replaces
 * it, and the result is expanded into the picture under the image lock. The colour table is
 * rebuilt lazily after each format change. Every malformed input goes through Report, which counts
 * it and logs only the first DECODER_LOG_LIMIT of them.
 */
#include "core/viewer/tile_decoder.h"

#include <cstdlib>
#include <cstring>

#include "core/codec/compression.h"
#include "core/diag/transfer_log.h"

namespace qs {

TileDecoder::TileDecoder(ViewerImage& image, const RunState& run)
    : image_(image),
      run_(run),
      palette_(BasePalette()),
      previous_(layout_.TilePixels()) {}

bool TileDecoder::SetScreenFormat(int screen_width, int screen_height, int tile_width,
                                  int tile_height, const SystemColourSet& colours) {
  const auto layout = TileLayout::Make(screen_width, screen_height, tile_width, tile_height);
  if (!layout) {
    Report("BAD SCREEN FORMAT: " + std::to_string(screen_width) + " " +
           std::to_string(screen_height) + " " + std::to_string(tile_width) + " " +
           std::to_string(tile_height));
    return false;
  }
  // An unchanged layout keeps the stored tiles, so deltas still apply after a repeated format; a
  // new one changes tile sizes and must drop them.
  if (!(*layout == layout_)) {
    layout_ = *layout;
    previous_.Reset(layout_.TilePixels());
  }
  // Adapted from the base palette each time, so adaptations from earlier formats do not compound.
  palette_ = BasePalette();
  AdaptPalette(palette_, colours);
  table_ready_ = false;
  image_.Open(screen_width, screen_height);
  return true;
}

int TileDecoder::DecodeScreenUpdate(const PeerMessageView& message, DecodedTile* last) {
  const int32_t type = message.Type();
  int shown = 0;
  // Records decoded before an overrun still count; whole only reports whether the walk stayed
  // inside the message.
  const bool whole = WalkTileRecords(message, [&](std::string_view record) {
    if (const std::optional<DecodedTile> tile = DecodeTileRecord(record, type)) {
      ++shown;
      if (last != nullptr) *last = *tile;
    }
  });
  if (!whole) Report("TILE RECORDS PAST THE END OF THE MESSAGE");
  return shown;
}

std::string_view TileDecoder::ResolveCacheReference(const TileRecordHeader& header,
                                                    std::string_view data,
                                                    size_t& rebuilt_length,
                                                    int32_t message_type) {
  rebuilt_length = 0;
  const int slot = header.cache_slot;
  // No slot means plain data. Data with a valid slot is stored and used. An empty record with a
  // valid slot is rebuilt from the cache: a 300-byte cached payload gives rebuilt_length 12 + 300
  // = 312.
  if (slot == NO_CACHE_SLOT) return data;
  if (!RecordCache::ValidSlot(slot)) {
    // Data that comes with the record is still good; a reference to no slot has none.
    Report("BAD CACHE SLOT: " + std::to_string(slot));
    return header.data_length != 0 ? data : std::string_view();
  }
  if (header.data_length != 0) {
    cache_.StoreAt(slot, data);
    return data;
  }
  const Bytes* payload = cache_.Fetch(slot);
  if (payload == nullptr || payload->empty()) {
    Report("EMPTY CACHE REF #" + std::to_string(slot) + " " + std::to_string(cache_.high_water()) +
           " " + std::to_string(message_type));
    return {};
  }
  rebuilt_length = TILE_RECORD_HEADER_SIZE + payload->size();
  return *payload;
}

std::optional<DecodedTile> TileDecoder::DecodeTileRecord(std::string_view record,
                                                         int32_t message_type) {
  // A record arriving while the role is ending or switching is dropped silently and not counted as
  // a problem.
  if (run_.gLeaveRole.load() || run_.gSwitchRequested.load()) return std::nullopt;
  TileRecordHeader header;
  if (!ReadTileRecordHeader(record, header) ||
      record.size() - TILE_RECORD_HEADER_SIZE < header.data_length) {
    Report("TILE RECORD BEYOND MESSAGE");
    return std::nullopt;
  }
  // No tile compresses to more than this: a longer payload is not kept in the cache, so that
  // a peer cannot fill each of its slots with up to a whole message.
  const int code = header.tile_code;
  const bool high_colour = std::abs(code) > TILE_CODE_HICOLOR_BASE;
  const size_t tile_bytes = (high_colour ? 2 : 1) * layout_.TilePixels();
  // Checked before cache resolution, so an oversized payload is never stored in a slot. For
  // example, a 16x16 tile bounds the data at CompressedSizeBound(512) in high colour and
  // CompressedSizeBound(256) otherwise.
  if (header.data_length > CompressedSizeBound(tile_bytes)) {
    Report("TILE DATA TOO LONG: " + std::to_string(header.data_length) + " " +
           std::to_string(code) + " " + std::to_string(message_type));
    return std::nullopt;
  }
  size_t rebuilt_length = 0;
  const std::string_view data = ResolveCacheReference(
      header, record.substr(TILE_RECORD_HEADER_SIZE, header.data_length), rebuilt_length, message_type);
  // Built once per format, on the first record that gets this far, even if that record is then
  // rejected.
  if (!table_ready_) {
    table_ = MakeTileColourTable(palette_);
    table_ready_ = true;
  }

  // Tile numbers start at 1. A high-colour code is offset by the base and its sign is ignored. A
  // low-colour code -5 means tile 5 replaced, and 5 means tile 5 updated by delta.
  const int tile_number = high_colour ? std::abs(code) - TILE_CODE_HICOLOR_BASE : std::abs(code);
  if (tile_number < 1 || tile_number > layout_.TileCount()) {
    Report("BAD TILE CODE: " + std::to_string(code) + " " + std::to_string(message_type));
    return std::nullopt;
  }
  const TileRect rect = layout_.Position(tile_number);
  // A tile that does not decompress is skipped; a short one keeps zero for its missing bytes
  // (the sender's tile is always whole, so any other length is reported).
  if (!DecompressBuffer(data, decoded_, tile_bytes)) {
    // A payload that fails to decompress is logged with a decoded length of 0.
    ReportBadLength(0, header, message_type, rebuilt_length);
    return std::nullopt;
  }
  if (decoded_.size() != tile_bytes) {
    ReportBadLength(decoded_.size(), header, message_type, rebuilt_length);
  }
  const auto* delta = reinterpret_cast<const uint8_t*>(decoded_.data());
  const size_t decoded = decoded_.size();

  // One hold covers the size check and the copy, so the painter never sees half a tile and a
  // resize cannot slip between the check and the write.
  auto hold = image_.Lock();
  PixelImage& pixels = image_.pixels();
  if (pixels.width() != layout_.screen_width() || pixels.height() != layout_.screen_height()) {
    hold.unlock();
    Report("VIEWER IMAGE CLOSED");  // the picture was closed or resized under the decoder
    return std::nullopt;
  }
  if (high_colour) {
    uint8_t* tile = previous_.High(tile_number);
    // Sixteen-bit sums wrap, so 0xFFFF plus a delta of 2 gives 1. An odd trailing byte is ignored,
    // and entries past a short payload stay as they were.
    for (size_t i = 0; i + 1 < decoded; i += 2) {
      StoreU16(tile + i, static_cast<uint16_t>(LoadU16(tile + i) + LoadU16(delta + i)));
    }
    ExpandTile16(tile, rect, layout_, pixels);
  } else {
    uint8_t* tile = previous_.Low(tile_number);
    // A negative code replaces the stored tile, with its missing tail zeroed. A positive one adds
    // bytewise with wraparound, so 250 plus 10 gives 4.
    if (code < 0) {
      std::memcpy(tile, delta, decoded);
      std::memset(tile + decoded, 0, tile_bytes - decoded);
    } else {
      for (size_t i = 0; i < decoded; ++i) tile[i] = static_cast<uint8_t>(tile[i] + delta[i]);
    }
    ExpandTile(tile, table_, rect, layout_, pixels);
  }
  // The flag is set before the lock is released, so a repaint that clears it also sees this tile.
  image_.MarkDirty();
  hold.unlock();

  return DecodedTile{rect, header.cursor_x, header.cursor_y};
}

void TileDecoder::ReleaseDecoder() {
  // Only the stored tiles and the colour table are dropped; the layout, palette and record cache
  // stay as they are.
  previous_.Clear();
  table_ready_ = false;
}

void TileDecoder::Report(const std::string& text) {
  // The 100th problem writes its own line and then the notice; from the 101st on, problems are
  // only counted.
  ++problems_;
  if (problems_ <= DECODER_LOG_LIMIT) WriteLog(text);
  if (problems_ == DECODER_LOG_LIMIT) WriteLog("FURTHER SCREEN DECODING ERRORS NOT LOGGED");
}

void TileDecoder::ReportBadLength(size_t decoded, const TileRecordHeader& header,
                                  int32_t message_type, size_t rebuilt_length) {
  Report("BAD LENGTH: " + std::to_string(decoded) + " " + std::to_string(header.data_length) +
         " " + std::to_string(message_type) + " " + std::to_string(rebuilt_length));
}

}  // namespace qs
