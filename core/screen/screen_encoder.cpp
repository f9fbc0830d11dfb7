#include "core/screen/screen_encoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/codec/compression.h"
#include "core/diag/transfer_log.h"
#include "core/screen/tile_record.h"

namespace qs {
namespace {

constexpr int TILE_COPY_RETRIES = 50;
// Predicted sizes count as close (both forms are compressed) when they differ, but by at most an
// eighth of the larger.
constexpr size_t CLOSE_PREDICTION_SHARE = 8;

std::string_view View(const std::vector<uint8_t>& bytes, size_t count) {
  return {reinterpret_cast<const char*>(bytes.data()), count};
}

// Bytes deflate has to spend words on: those equal neither to the byte on their left nor to the
// byte above. Screen content compresses to about this count whatever its colours.
size_t NovelBytes(const uint8_t* bytes, size_t size, size_t row) {
  size_t novel = 0;
  for (size_t i = 1; i < row; ++i) novel += static_cast<size_t>(bytes[i] != bytes[i - 1]);
  for (size_t i = row; i < size; ++i) {
    novel += static_cast<size_t>(bytes[i] != bytes[i - 1]) & static_cast<size_t>(bytes[i] != bytes[i - row]);
  }
  return novel;
}

}  // namespace

ScreenEncoder::ScreenEncoder(const TileLayout& layout, const Palette& palette, TileGrid& grid,
                             CaptureImage& image, ScreenPort& screen,
                             ScreenUpdateSender& sender, const RunState& run,
                             CustomerBarCoverPort* bar_cover, const ScreenEncoderOptions& options)
    : layout_(layout),
      grid_(grid),
      image_(image),
      screen_(screen),
      sender_(sender),
      run_(run),
      bar_cover_(bar_cover),
      options_(options),
      reducer_(MakeTileColourTable(palette)),
      previous_(layout.TilePixels()),
      current_(2 * layout.TilePixels()),
      delta_(2 * layout.TilePixels()) {
  output_.reserve(SCREEN_UPDATE_SEND_AT + 2 * layout.TilePixels() + 1024);
}

bool ScreenEncoder::EncodePass() {
  bool sent = false;
  const int columns = layout_.columns() < TILE_GRID_SIDE ? layout_.columns() : TILE_GRID_SIDE;
  const int rows = layout_.rows() < TILE_GRID_SIDE ? layout_.rows() : TILE_GRID_SIDE;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int tile_number = layout_.TileNumber(column, row);
      if (tile_number > layout_.TileCount()) continue;  // beyond the tiles a screen may have
      const int32_t state = grid_.State(column, row);
      const bool hi_colour = run_.gHiColor.load();
      const TileRect rect = layout_.Position(tile_number);
      if (state == TILE_DIRTY && !hi_colour) {
        sent = EncodeLowTile(column, row, tile_number, rect) || sent;
      } else if (state != TILE_CLEAN && hi_colour) {
        sent = EncodeHighTile(column, row, tile_number, rect) || sent;
      }
    }
  }
  return sent;
}

void ScreenEncoder::CaptureTile(const TileRect& rect, int row) {
  const ScreenRect area{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  for (int attempt = 0; attempt <= TILE_COPY_RETRIES; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (screen_.CopyToImage(image_, area) != TileCopyResult::kRetry) break;
  }
  if (row == 0) {
    if (bar_cover_ == nullptr) return;
    if (auto bar = bar_cover_->CustomerBarRect()) bar_cover_->PaintBanner(image_, PlanBanner(*bar));
  }
}

bool ScreenEncoder::EncodeLowTile(int column, int row, int tile_number, const TileRect& rect) {
  if (!grid_.Transition(column, row, TILE_DIRTY, TILE_SENT_LOW)) return false;
  CaptureTile(rect, row);
  const size_t size = layout_.TilePixels();
  uint8_t* current = current_.data();
  ReduceTile(image_, rect, layout_, reducer_, current);
  const bool had_previous = previous_.HasLow(tile_number);
  uint8_t* previous = previous_.Low(tile_number);
  // Equal bytes still go out (as a zero delta) when the support side shows the 16-bit tile.
  if (std::memcmp(current, previous, size) == 0 && shown_[tile_number] != ShownDepth::kHigh) {
    return false;
  }

  bool compressed;
  bool whole = false;
  if (!had_previous) {
    // Against a zero tile the delta is the tile itself: one compression decides both.
    compressed = CompressBuffer(View(current_, size), compressed_, options_.compression_level);
  } else {
    for (size_t i = 0; i < size; ++i) delta_[i] = static_cast<uint8_t>(current[i] - previous[i]);
    compressed = CompressSmaller(whole);
  }
  const int tile_code = whole ? -tile_number : tile_number;
  if (!compressed) {
    WriteLog(LastCompressError());
    grid_.Transition(column, row, TILE_SENT_LOW, TILE_DIRTY);  // try again next pass
    return false;
  }
  SendRecord(tile_code, compressed_);
  std::memcpy(previous, current, size);
  shown_[tile_number] = ShownDepth::kLow;
  return true;
}

bool ScreenEncoder::CompressSmaller(bool& whole) {
  const size_t size = layout_.TilePixels();
  const int level = options_.compression_level;
  if (!options_.exact_choice) {
    const auto row = static_cast<size_t>(layout_.tile_width());
    const size_t novel_whole = NovelBytes(current_.data(), size, row);
    const size_t novel_delta = NovelBytes(delta_.data(), size, row);
    const size_t larger = std::max(novel_whole, novel_delta);
    const size_t smaller = std::min(novel_whole, novel_delta);
    // Equal counts mostly mean the previous tile was one colour: the delta is the tile with its
    // colours renamed and compresses alike, so the whole tile is taken.
    if (larger == smaller || larger - smaller > larger / CLOSE_PREDICTION_SHARE) {
      whole = novel_whole <= novel_delta;
      return CompressBuffer(View(whole ? current_ : delta_, size), compressed_, level);
    }
  }
  if (!CompressBuffer(View(delta_, size), compressed_, level) ||
      !CompressBuffer(View(current_, size), compressed_whole_, level)) {
    return false;
  }
  whole = compressed_whole_.size() < compressed_.size();
  if (whole) compressed_.swap(compressed_whole_);
  return true;
}

bool ScreenEncoder::EncodeHighTile(int column, int row, int tile_number, const TileRect& rect) {
  if (grid_.TakeForRefinement(column, row) == TILE_CLEAN) return false;
  CaptureTile(rect, row);
  const size_t bytes = 2 * layout_.TilePixels();
  uint8_t* current = current_.data();
  ConvertTile16(image_, rect, layout_, current);
  uint8_t* previous = previous_.High(tile_number);
  bool changed = false;
  for (size_t i = 0; i < bytes; i += 2) {
    const uint16_t word = static_cast<uint16_t>(LoadU16(current + i) - LoadU16(previous + i));
    StoreU16(delta_.data() + i, word);
    changed = changed || word != 0;
  }
  // A zero delta still makes the decoder show its 16-bit tile again, in place of the 8-bit one
  // sent since: the screen went back to what was last sent in 16 bits.
  if (!changed && shown_[tile_number] != ShownDepth::kLow) return false;
  if (!CompressBuffer(View(delta_, bytes), compressed_, options_.compression_level)) {
    WriteLog(LastCompressError());
    grid_.MarkTile(column, row);  // try again next pass
    return false;
  }
  SendRecord(-(tile_number + TILE_CODE_HICOLOR_BASE), compressed_);
  std::memcpy(previous, current, bytes);
  shown_[tile_number] = ShownDepth::kHigh;
  return true;
}

void ScreenEncoder::SendRecord(int tile_code, const Bytes& data) {
  const ScreenPoint pointer = screen_.PointerPosition();
  TileRecordHeader header;
  header.tile_code = static_cast<int16_t>(tile_code);
  header.data_length = static_cast<uint32_t>(data.size());
  header.cache_slot = 0;
  header.cursor_x = static_cast<int16_t>(pointer.x);
  header.cursor_y = static_cast<int16_t>(pointer.y);
  record_.resize(TILE_RECORD_HEADER_SIZE);
  WriteTileRecordHeader(header, record_.data());
  record_.append(data);
  AppendTileRecord(record_, false);
}

size_t ScreenEncoder::CacheRecord(Bytes& record) {
  const uint32_t length = LoadU32(record.data() + DATA_LENGTH_OFFSET);
  const std::string_view data(record.data() + TILE_RECORD_HEADER_SIZE, length);
  const RecordCache::Placement place = cache_.Place(data);
  StoreU16(record.data() + CACHE_SLOT_OFFSET, static_cast<uint16_t>(place.slot));
  if (!place.hit) return record.size();
  StoreU32(record.data() + DATA_LENGTH_OFFSET, 0);
  return TILE_RECORD_HEADER_SIZE;
}

bool ScreenEncoder::AppendTileRecord(Bytes& record, bool flush) {
  bool result = true;
  if (!record.empty()) {
    if (output_.size() + record.size() > OUTPUT_BUFFER_SIZE && !output_.empty()) {
      result = SendBuffered();
    }
    if (record.size() > OUTPUT_BUFFER_SIZE) {
      // Cannot happen within the tile size bounds; kept out of the cache so both sides agree.
      WriteLog("OUTPUT DATA BUFFER OVERFLOW");
      return false;
    }
    const size_t length = CacheRecord(record);
    output_.append(record.data(), length);
  }
  if (!output_.empty() && (flush || output_.size() > SCREEN_UPDATE_SEND_AT)) {
    result = SendBuffered() && result;
  }
  return result;
}

bool ScreenEncoder::FlushScreenUpdates() {
  Bytes none;
  return AppendTileRecord(none, true);
}

bool ScreenEncoder::SendBuffered() {
  const bool sent = sender_.SendScreenUpdate(output_);
  output_.clear();
  return sent;
}

void ScreenEncoder::ReleaseEncoder() {
  previous_.Clear();
  shown_.fill(ShownDepth::kNone);
  output_.clear();
}

}  // namespace qs
