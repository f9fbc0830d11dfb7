// ScreenEncoder: turns the tiles the TileGrid marks into TileRecords and sends them, many to a
// MSG_SCREEN_UPDATE. In 8-bit mode a dirty tile is reduced to the shared palette and sent whole
// or as a delta to the version the support side holds, whichever compresses smaller (predicted
// from a count over both, compressing both only when the count is close); in high
// colour every tile not clean is sent as a 16-bit delta. Payloads sent before travel as
// references into the RecordCache.
// Threading: every member runs on the capture thread; only the TileGrid (atomic) and gHiColor
// (read once per tile) are shared with the receive thread. One encoder per customer role run;
// the grid, image, screen, sender and run state must outlive it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/run_state.h"
#include "core/screen/colour_reducer.h"
#include "core/screen/customer_bar_cover_port.h"
#include "core/screen/palette.h"
#include "core/screen/pixel_image.h"
#include "core/screen/previous_tiles.h"
#include "core/screen/record_cache.h"
#include "core/screen/screen_port.h"
#include "core/screen/tile_grid.h"
#include "core/screen/tile_layout.h"

namespace qs {

// Records collect up to this many bytes; more than SCREEN_UPDATE_SEND_AT are sent at once.
constexpr size_t OUTPUT_BUFFER_SIZE = 2'000'000;
constexpr size_t SCREEN_UPDATE_SEND_AT = 8000;

// zlib level of tile data. On desktop screenshots levels 1 to 5 cost 1.2 to 1.9 times the bytes
// of level 6 (bench_screen's level table), so tiles keep zlib's default.
constexpr int TILE_COMPRESSION_LEVEL = 6;

struct ScreenEncoderOptions {
  int compression_level = TILE_COMPRESSION_LEVEL;
  // Compresses both the whole tile and its delta and sends the smaller, in place of compressing
  // only the form predicted smaller.
  bool exact_choice = false;
};

// Where finished screen updates go: the peer message layer wraps `records` into a
// MSG_SCREEN_UPDATE (adding the four zero bytes that end the list) and sends it to the peer.
class ScreenUpdateSender {
 public:
  virtual ~ScreenUpdateSender() = default;
  virtual bool SendScreenUpdate(std::string_view records) = 0;
};

class ScreenEncoder {
 public:
  // `palette` is the palette adapted to the customer's system colours.
  ScreenEncoder(const TileLayout& layout, const Palette& palette, TileGrid& grid,
                CaptureImage& image, ScreenPort& screen, ScreenUpdateSender& sender,
                const RunState& run, CustomerBarCoverPort* bar_cover = nullptr,
                const ScreenEncoderOptions& options = {});

  // One pass over every tile position; true when at least one tile was sent.
  bool EncodePass();
  // Puts a record (header and data) into the output buffer through the RecordCache, and sends
  // the buffer when it holds more than 8,000 bytes or `flush` is set. A record that would not
  // fit sends what is buffered first. Returns the send's result, or true when nothing was sent.
  bool AppendTileRecord(Bytes& record, bool flush);
  // Sends whatever is buffered.
  bool FlushScreenUpdates();
  // Forgets the tiles sent (end of the customer role).
  void ReleaseEncoder();

  const TileLayout& layout() const { return layout_; }
  const ColourReducer& reducer() const { return reducer_; }
  RecordCache& cache() { return cache_; }
  size_t buffered() const { return output_.size(); }

 private:
  bool EncodeLowTile(int column, int row, int tile_number, const TileRect& rect);
  // Compresses the whole tile (in current_) or its delta (in delta_), whichever is smaller or
  // predicted smaller, into compressed_ and sets `whole` when the whole tile won. False when
  // compression failed.
  bool CompressSmaller(bool& whole);
  bool EncodeHighTile(int column, int row, int tile_number, const TileRect& rect);
  void CaptureTile(const TileRect& rect, int row);
  // Header (tile code, pointer position) and data as one record, handed to AppendTileRecord.
  void SendRecord(int tile_code, const Bytes& data);
  size_t CacheRecord(Bytes& record);
  bool SendBuffered();

  const TileLayout layout_;
  TileGrid& grid_;
  CaptureImage& image_;
  ScreenPort& screen_;
  ScreenUpdateSender& sender_;
  const RunState& run_;
  CustomerBarCoverPort* const bar_cover_;  // null: no customer bar to cover
  const ScreenEncoderOptions options_;
  const ColourReducer reducer_;
  PreviousTiles previous_;
  // Per tile number, the depth the support side shows the tile in. A pass of the other depth
  // sends the tile even when its delta to the last version sent in that depth is zero.
  enum class ShownDepth : uint8_t { kNone, kLow, kHigh };
  std::array<ShownDepth, MAX_TILES + 1> shown_{};
  RecordCache cache_;
  Bytes output_;
  // Work buffers of one tile, kept between tiles.
  std::vector<uint8_t> current_;
  std::vector<uint8_t> delta_;
  Bytes compressed_;
  Bytes compressed_whole_;
  Bytes record_;
};

}  // namespace qs
